// vantle-pngcmp A.png B.png [DIFF.png]: exit 0 when the pictures are equal,
// 1 when they differ (count and first place on stdout), 2 when unreadable.
// vantle-pngcmp --pixel X Y A.png: prints the pixel's colour as RRGGBB.
// vantle-pngcmp --scaled N A.png B.png: exit 0 when B is A scaled N times with every
// pixel a sharp N x N square, 1 when not (how many pixels differ), 2 when unreadable.
// vantle-pngcmp --find PART.png A.png: prints "X Y", the first place where A holds
// PART pixel for pixel (exit 1 when nowhere, 2 when unreadable).
// vantle-pngcmp --crop X Y W H A.png OUT.png: writes the W x H part of A at X, Y.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/png.h"
#include "runner/console_host.h"

int main(int argc, char** argv)
{
    console_set_quiet(true);  // the picture code reports through the console host
    if (argc == 5 && strcmp(argv[1], "--pixel") == 0) {
        int x = atoi(argv[2]), y = atoi(argv[3]), w, h;
        std::vector<uint8_t> rgb;
        if (!png_read_rgb(argv[4], &w, &h, &rgb) || x < 0 || y < 0 || x >= w || y >= h) {
            printf("cannot read pixel %d,%d of %s\n", x, y, argv[4]);
            return 2;
        }
        const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
        printf("%02X%02X%02X\n", p[0], p[1], p[2]);
        return 0;
    }
    if (argc == 8 && strcmp(argv[1], "--crop") == 0) {
        int x = atoi(argv[2]), y = atoi(argv[3]), cw = atoi(argv[4]), ch = atoi(argv[5]), w, h;
        std::vector<uint8_t> rgb;
        if (!png_read_rgb(argv[6], &w, &h, &rgb) || x < 0 || y < 0 || cw <= 0 || ch <= 0 || x + cw > w || y + ch > h) {
            printf("cannot crop %dx%d at %d,%d of %s\n", cw, ch, x, y, argv[6]);
            return 2;
        }
        std::vector<uint8_t> part((size_t)cw * ch * 3);
        for (int r = 0; r < ch; r++)
            memcpy(&part[(size_t)r * cw * 3], &rgb[((size_t)(y + r) * w + x) * 3], (size_t)cw * 3);
        return png_write_rgb(argv[7], cw, ch, part.data()) ? 0 : 2;
    }
    if (argc == 5 && strcmp(argv[1], "--scaled") == 0) {
        int n = atoi(argv[2]), aw, ah, bw, bh;
        std::vector<uint8_t> a, b;
        if (n < 1 || !png_read_rgb(argv[3], &aw, &ah, &a) || !png_read_rgb(argv[4], &bw, &bh, &b)) {
            printf("cannot read the pictures\n");
            return 2;
        }
        if (bw != aw * n || bh != ah * n) {
            printf("%dx%d is not %dx%d times %d\n", bw, bh, aw, ah, n);
            return 1;
        }
        long differ = 0;
        for (int y = 0; y < bh; y++)
            for (int x = 0; x < bw; x++)
                differ += memcmp(&b[((size_t)y * bw + x) * 3], &a[((size_t)(y / n) * aw + x / n) * 3], 3) != 0;
        printf(differ ? "%ld pixels differ\n" : "equal\n", differ);
        return differ ? 1 : 0;
    }
    if (argc == 4 && strcmp(argv[1], "--find") == 0) {
        int pw, ph, w, h;
        std::vector<uint8_t> part, rgb;
        if (!png_read_rgb(argv[2], &pw, &ph, &part) || !png_read_rgb(argv[3], &w, &h, &rgb)) {
            printf("cannot read %s or %s\n", argv[2], argv[3]);
            return 2;
        }
        const size_t row = (size_t)pw * 3;
        for (int y = 0; y + ph <= h; y++)
            for (int x = 0; x + pw <= w; x++) {
                int r = 0;
                while (r < ph && memcmp(&rgb[((size_t)(y + r) * w + x) * 3], &part[(size_t)r * row], row) == 0)
                    r++;
                if (r == ph) {
                    printf("%d %d\n", x, y);
                    return 0;
                }
            }
        printf("nowhere\n");
        return 1;
    }
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: vantle-pngcmp A.png B.png [DIFF.png]\n");
        return 2;
    }
    std::string report;
    int n = png_compare(argv[1], argv[2], argc == 4 ? argv[3] : nullptr, &report);
    if (n < 0) {
        printf("%s\n", report.c_str());
        return 2;
    }
    if (n > 0) {
        printf("%s\n", report.c_str());
        return 1;
    }
    printf("equal\n");
    return 0;
}
