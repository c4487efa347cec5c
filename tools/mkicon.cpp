// Draws the program's icon from a few shapes: a handheld on a square tile,
// as PNG pictures for the hicolor theme and as SVG.
//
//   vantle-mkicon FOLDER NAME
//
// writes FOLDER/SIZExSIZE/apps/NAME.png for each size and
// FOLDER/scalable/apps/NAME.svg.
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/png.h"

namespace {

// The design is drawn on a 256 x 256 square.
const double kDesign = 256.0;

struct Shape {
    enum Kind { RECT, CIRCLE } kind;
    double x0, y0, x1, y1;  // a circle: centre x0, y0 and radius x1
    double radius;          // corner radius of a rectangle
    unsigned colour;        // 0xRRGGBB
};

const Shape kShapes[] = {
    {Shape::RECT, 0, 0, 256, 256, 0, 0x1d3b4a},      // tile
    {Shape::RECT, 56, 14, 200, 242, 20, 0xcfcdc4},   // body
    {Shape::RECT, 70, 30, 186, 132, 10, 0x4b4b5c},   // screen bezel
    {Shape::RECT, 88, 44, 168, 118, 2, 0x9bbc0f},    // screen
    {Shape::RECT, 100, 58, 116, 104, 0, 0x306230},   // "V", left stroke
    {Shape::RECT, 140, 58, 156, 104, 0, 0x306230},   // "V", right stroke
    {Shape::RECT, 112, 90, 144, 106, 0, 0x0f380f},   // "V", foot
    {Shape::RECT, 74, 168, 122, 184, 2, 0x2a2a2a},   // d-pad across
    {Shape::RECT, 90, 152, 106, 200, 2, 0x2a2a2a},   // d-pad down
    {Shape::CIRCLE, 146, 186, 12, 0, 0, 0xa3214e},   // B
    {Shape::CIRCLE, 174, 166, 12, 0, 0, 0xa3214e},   // A
    {Shape::RECT, 100, 218, 124, 226, 4, 0x8a8880},  // select
    {Shape::RECT, 132, 218, 156, 226, 4, 0x8a8880},  // start
};

bool inside(const Shape& s, double x, double y)
{
    if (s.kind == Shape::CIRCLE) {
        double dx = x - s.x0, dy = y - s.y0;
        return dx * dx + dy * dy <= s.x1 * s.x1;
    }
    if (x < s.x0 || x >= s.x1 || y < s.y0 || y >= s.y1)
        return false;
    double r = s.radius;
    // Distance into a corner square, where the rounding cuts.
    double cx = x < s.x0 + r ? s.x0 + r : (x > s.x1 - r ? s.x1 - r : x);
    double cy = y < s.y0 + r ? s.y0 + r : (y > s.y1 - r ? s.y1 - r : y);
    double dx = x - cx, dy = y - cy;
    return dx * dx + dy * dy <= r * r;
}

// Each pixel the average of 8 x 8 samples, every sample the colour of the last shape over it.
std::vector<uint8_t> draw(int size)
{
    const int kSub = 8;
    std::vector<uint8_t> rgb((size_t)size * size * 3);
    double scale = kDesign / size;
    for (int py = 0; py < size; py++) {
        for (int px = 0; px < size; px++) {
            double sum[3] = {0, 0, 0};
            for (int sy = 0; sy < kSub; sy++) {
                for (int sx = 0; sx < kSub; sx++) {
                    double x = (px + (sx + 0.5) / kSub) * scale;
                    double y = (py + (sy + 0.5) / kSub) * scale;
                    unsigned c = 0;
                    for (const Shape& s : kShapes)
                        if (inside(s, x, y))
                            c = s.colour;
                    sum[0] += (c >> 16) & 0xff;
                    sum[1] += (c >> 8) & 0xff;
                    sum[2] += c & 0xff;
                }
            }
            uint8_t* d = &rgb[((size_t)py * size + px) * 3];
            for (int i = 0; i < 3; i++)
                d[i] = (uint8_t)lround(sum[i] / (kSub * kSub));
        }
    }
    return rgb;
}

bool make_folders(const std::string& path)
{
    for (size_t at = 1; at <= path.size(); at++) {
        if (at == path.size() || path[at] == '/') {
            std::string part = path.substr(0, at);
            if (mkdir(part.c_str(), 0755) != 0) {
                struct stat st;
                if (stat(part.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                    return false;
            }
        }
    }
    return true;
}

bool write_svg(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "w");
    if (f == nullptr)
        return false;
    fprintf(f,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" viewBox=\"0 0 256 256\">\n");
    for (const Shape& s : kShapes) {
        if (s.kind == Shape::CIRCLE)
            fprintf(f, "  <circle cx=\"%g\" cy=\"%g\" r=\"%g\" fill=\"#%06x\"/>\n", s.x0, s.y0, s.x1, s.colour);
        else
            fprintf(f, "  <rect x=\"%g\" y=\"%g\" width=\"%g\" height=\"%g\" rx=\"%g\" fill=\"#%06x\"/>\n", s.x0, s.y0,
                    s.x1 - s.x0, s.y1 - s.y0, s.radius, s.colour);
    }
    fprintf(f, "</svg>\n");
    return fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        fprintf(stderr, "usage: vantle-mkicon FOLDER NAME\n");
        return 2;
    }
    std::string folder = argv[1], name = argv[2];
    static const int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
    for (int size : kSizes) {
        std::string dir = folder + "/" + std::to_string(size) + "x" + std::to_string(size) + "/apps";
        std::string path = dir + "/" + name + ".png";
        std::vector<uint8_t> rgb = draw(size);
        std::string error;
        if (!make_folders(dir) || !png_write_rgb(path.c_str(), size, size, rgb.data(), &error)) {
            fprintf(stderr, "vantle-mkicon: cannot write %s: %s\n", path.c_str(), error.c_str());
            return 1;
        }
    }
    std::string dir = folder + "/scalable/apps";
    if (!make_folders(dir) || !write_svg(dir + "/" + name + ".svg")) {
        fprintf(stderr, "vantle-mkicon: cannot write %s/%s.svg\n", dir.c_str(), name.c_str());
        return 1;
    }
    return 0;
}
