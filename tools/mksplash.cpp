// Draws the splash picture orvane.bin (PNG, 600x400): a handheld and the name
// "Vantle" in a blocky font, all from simple shapes.
//
//   vantle-mksplash OUTPUT
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

const int W = 600;
const int H = 400;

// Channels run from 0 to 255 but stay fractional, so overlapping translucent shapes blend without
// rounding until main() turns them into bytes.
struct Colour {
    float r, g, b;
};

// Row by row, with pixel (x, y) at y * W + x. Later shapes paint over earlier ones, so the order
// of calls in draw() decides what ends up in front.
std::vector<Colour> canvas(W* H);

// Blends `c` over every pixel by the share of its 4x4 sub-samples inside the shape.
void fill(int x0, int y0, int x1, int y1, Colour c, float alpha, const std::function<bool(float, float)>& inside)
{
    // Clip the box to the canvas, since the loops index it unchecked. The lowest background circle
    // needs this: centre 420 plus radius 140 reaches far below row 399.
    if (x0 < 0)
        x0 = 0;
    if (y0 < 0)
        y0 = 0;
    if (x1 > W)
        x1 = W;
    if (y1 > H)
        y1 = H;
    // x1 and y1 are exclusive. A box entirely off the canvas has its start at or past its end
    // after clipping and draws nothing.
    for (int y = y0; y < y1; y++) {
        for (int x = x0; x < x1; x++) {
            int hits = 0;
            // Samples sit at 1/8, 3/8, 5/8 and 7/8 of the pixel in each direction, which gives 17
            // possible coverage levels and smooths the edges.
            for (int sy = 0; sy < 4; sy++)
                for (int sx = 0; sx < 4; sx++)
                    if (inside(x + (sx + 0.5f) / 4.0f, y + (sy + 0.5f) / 4.0f))
                        hits++;
            if (hits == 0)
                continue;
            // With alpha 0.6 and 4 hits, a is 0.15, so a channel at 200 blended towards 20 becomes
            // 173.
            float a = alpha * hits / 16.0f;
            Colour& p = canvas[y * W + x];
            p.r += (c.r - p.r) * a;
            p.g += (c.g - p.g) * a;
            p.b += (c.b - p.b) * a;
        }
    }
}

// Rounded rectangle; `big` is the radius of the lower right corner, `r` of the others.
void rounded_rect(float x0, float y0, float x1, float y1, float r, float big, Colour c, float alpha = 1.0f)
{
    // The box only has to enclose the shape, as the test decides each sample. The margins make up
    // for the casts dropping fractions and for the exclusive end.
    fill((int)x0 - 1, (int)y0 - 1, (int)x1 + 2, (int)y1 + 2, c, alpha, [=](float x, float y) {
        if (x < x0 || x > x1 || y < y0 || y > y1)
            return false;
        // The larger radius applies only in the lower right quarter, measured from the rectangle's
        // centre.
        float rad = (x > (x0 + x1) / 2 && y > (y0 + y1) / 2) ? big : r;
        // (cx, cy) is the sample pulled into the rectangle shrunk by rad. Away from the corners at
        // least one distance is zero, so the sample passes; in a corner this becomes a circle
        // test. For 60,48 to 250,358 with big 48, the sample (240, 350) gives (202, 310), and 38²
        // + 40² = 3044 exceeds 2304, so it is outside. A radius of 0 gives plain square corners.
        float cx = x < x0 + rad ? x0 + rad : (x > x1 - rad ? x1 - rad : x);
        float cy = y < y0 + rad ? y0 + rad : (y > y1 - rad ? y1 - rad : y);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= rad * rad;
    });
}

void circle(float cx, float cy, float r, Colour c, float alpha = 1.0f)
{
    fill((int)(cx - r) - 1, (int)(cy - r) - 1, (int)(cx + r) + 2, (int)(cy + r) + 2, c, alpha,
         [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; });
}

// A slanted bar from (x, y) of the given length and thickness, leaning by `lean` per pixel of height.
void slanted_bar(float x, float y, float length, float thick, float lean, Colour c)
{
    // The box is widened only to the left, so lean must not be negative. A bar at x 196 with
    // length 34 and lean 0.5 has its lower left end at 179, and the box starts at 177.
    fill((int)(x - length * lean) - 2, (int)y - 1, (int)(x + thick) + 2, (int)(y + length) + 2, c, 1.0f,
         [=](float px, float py) {
             if (py < y || py > y + length)
                 return false;
             float left = x - (py - y) * lean;
             // The thickness is measured horizontally, not at right angles to the slant.
             return px >= left && px <= left + thick;
         });
}

// ---- blocky font, 5x7 ----

struct Glyph {
    char ch;
    // Top row first. Each string needs at least five characters, because text() reads columns 0 to
    // 4 without checking the length.
    const char* rows[7];
};

// Holds just the letters draw() uses. A new text with other letters needs new entries, or they
// come out as gaps.
const Glyph font[] = {
    {'V', {"#...#", "#...#", "#...#", "#...#", ".#.#.", ".#.#.", "..#.."}},
    {'a', {".....", ".....", ".###.", "....#", ".####", "#...#", ".####"}},
    {'n', {".....", ".....", "####.", "#...#", "#...#", "#...#", "#...#"}},
    {'t', {".#...", ".#...", "####.", ".#...", ".#...", ".#..#", "..##."}},
    {'l', {".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."}},
    {'e', {".....", ".....", ".###.", "#...#", "#####", "#....", ".###."}},
    {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
    {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
    {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
};

const Glyph* glyph(char ch)
{
    for (const Glyph& g : font)
        if (g.ch == ch)
            return &g;
    return nullptr;
}

// Text of blocks `block` pixels wide, each a slightly rounded square, over a shadow below right.
void text(const char* s, float x, float y, float block, Colour c, Colour shadow)
{
    for (int pass = 0; pass < 2; pass++) {
        float cx = x;
        for (const char* p = s; *p; p++) {
            const Glyph* g = glyph(*p);
            if (g) {
                for (int row = 0; row < 7; row++)
                    for (int col = 0; col < 5; col++) {
                        if (g->rows[row][col] != '#')
                            continue;
                        float bx = cx + col * block, by = y + row * block;
                        float off = pass == 0 ? block * 0.3f : 0.0f;
                        rounded_rect(bx + off, by + off, bx + block + off, by + block + off, block * 0.12f,
                                     block * 0.12f, pass == 0 ? shadow : c, pass == 0 ? 0.6f : 1.0f);
                    }
            }
            cx += 6 * block;
        }
    }
}

// The last letter has no spacing after it, hence the minus one. "Vantle" at block 8 is (36 - 1) *
// 8 = 280 pixels wide; the shadow's overhang is not counted.
float text_width(const char* s, float block) { return (6.0f * (float)strlen(s) - 1.0f) * block; }

void draw(void)
{
    // Night-blue to plum, with a few faint rings.
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            float t = (float)y / (H - 1);
            float s = (float)x / (W - 1);
            canvas[y * W + x] = {24 + 60 * t + 10 * s, 30 + 12 * t, 70 + 30 * t + 20 * s};
        }
    circle(470, 330, 190, {255, 255, 255}, 0.03f);
    circle(520, 60, 120, {255, 255, 255}, 0.03f);
    circle(150, 420, 140, {255, 200, 120}, 0.04f);

    // The handheld: shadow, body, bezel, screen.
    const Colour body = {206, 204, 196}, edge = {170, 168, 160}, bezel = {72, 74, 96};
    rounded_rect(74, 62, 264, 372, 16, 48, {0, 0, 0}, 0.35f);
    rounded_rect(60, 48, 250, 358, 16, 48, edge);
    rounded_rect(62, 48, 248, 354, 15, 46, body);
    rounded_rect(62, 60, 248, 62, 0, 0, edge);  // seam under the top edge
    rounded_rect(80, 76, 230, 198, 8, 30, bezel);
    circle(92, 122, 3.5f, {230, 40, 50});

    // Screen: four greens and a little scene.
    const Colour lcd[4] = {{196, 207, 161}, {139, 149, 109}, {77, 83, 60}, {31, 31, 31}};
    const float sx = 105, sy = 92;  // 100 x 90, the screen's own shape
    rounded_rect(sx, sy, sx + 100, sy + 90, 2, 2, lcd[0]);
    // Hills and ground.
    fill((int)sx, (int)sy, (int)sx + 100, (int)sy + 90, lcd[1], 1.0f,
         [=](float x, float y) { return y > sy + 62 + 6 * std::sin((x - sx) / 9.0f); });
    rounded_rect(sx, sy + 76, sx + 100, sy + 90, 0, 0, lcd[2]);
    // A tiny V on the screen, drawn with the font at 4 pixels a block.
    text("V", sx + 40, sy + 18, 4, lcd[3], lcd[1]);
    circle(sx + 78, sy + 20, 7, lcd[1]);

    // Controls: d-pad, A and B, select and start, speaker slots.
    const Colour dark = {52, 52, 60}, button = {158, 28, 84};
    rounded_rect(88, 250, 136, 266, 3, 3, dark);
    rounded_rect(104, 234, 120, 282, 3, 3, dark);
    circle(112, 258, 4, {70, 70, 80});
    circle(176, 268, 14, {120, 20, 60});
    circle(176, 266, 13, button);
    circle(214, 248, 14, {120, 20, 60});
    circle(214, 246, 13, button);
    rounded_rect(124, 306, 148, 313, 3.5f, 3.5f, {120, 120, 128});
    rounded_rect(156, 306, 180, 313, 3.5f, 3.5f, {120, 120, 128});
    for (int i = 0; i < 5; i++)
        slanted_bar(196 + i * 10, 310, 34, 4, 0.5f, {150, 148, 140});

    // The name and a line under it.
    const char* name = "Vantle";
    float block = 8;
    float tx = 285 + (310 - text_width(name, block)) / 2;
    text(name, tx, 110, block, {250, 214, 92}, {20, 10, 40});
    rounded_rect(300, 190, 580, 193, 1.5f, 1.5f, {250, 214, 92}, 0.8f);
    const char* line = "GAME BOY EMULATOR";
    float small = 3;
    text(line, 285 + (310 - text_width(line, small)) / 2, 210, small, {222, 230, 240}, {20, 10, 40});
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    draw();

    GdkPixbuf* picture = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, W, H);
    if (picture == nullptr) {
        fprintf(stderr, "mksplash: out of memory\n");
        return 1;
    }
    guchar* pixels = gdk_pixbuf_get_pixels(picture);
    // Rows may be padded, so each one is found through the stride instead of W * 3.
    int stride = gdk_pixbuf_get_rowstride(picture);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const Colour& c = canvas[y * W + x];
            guchar* p = pixels + y * stride + x * 3;
            // Clamped before the cast, because a value outside 0 to 255 would wrap around in a
            // byte.
            p[0] = (guchar)std::lround(std::fmin(255.0f, std::fmax(0.0f, c.r)));
            p[1] = (guchar)std::lround(std::fmin(255.0f, std::fmax(0.0f, c.g)));
            p[2] = (guchar)std::lround(std::fmin(255.0f, std::fmax(0.0f, c.b)));
        }

    GError* error = nullptr;
    // The format is PNG whatever the output name's extension. The last nullptr ends the variable
    // list of save options, which is empty here.
    if (!gdk_pixbuf_save(picture, argv[1], "png", &error, nullptr)) {
        fprintf(stderr, "mksplash: %s: %s\n", argv[1], error ? error->message : "cannot save");
        g_object_unref(picture);
        return 1;
    }
    g_object_unref(picture);
    return 0;
}
