// vantle-mkdevices OUTDIR: the cartridges of the camera and printer tests of the desktop program.
//   camera.gb        takes and shows new pictures for ever
//   printer.gb       sends a print job of four bands each time A is pressed
//   printer-auto.gb  sends the same job once, at once (for the runner's --printer)
//   debugger.gb      known registers, stack, memory, I/O registers, tiles and sprite 0 (at
//                    X 40, Y 50, tile 19, mirrored; the other sprites all zero), then a loop at
//                    0x0400 (debugger.sym names it BreakHere); debugger-tiles.png is the
//                    VRAM viewer's picture of its bank 0 tiles, debugger-tile19.png
//                    its enlarged tile 19, debugger-map.png its map (tile 0 in every cell),
//                    debugger-bgpal.png its background palettes (BGP 0xE4)
//   misuse.gb        misuses the hardware once of each kind (tools/fixture/misuse.h), the first
//                    a VRAM write in mode 3
//   lcd_toggle.gb    writes "LCDT" and a boot count to battery RAM, then switches the
//                    LCD off at line 143 and on again, for ever: no frame ever ends
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/png.h"
#include "fixture/devices.h"
#include "fixture/fixture.h"
#include "fixture/misuse.h"
#include "runner/console_host.h"

// Tiles 0-2 in colours 3, 1 and 2; tile 19 a checkerboard of colours 3 and 0.
static std::vector<uint8_t> tile_bytes(int tile)
{
    std::vector<uint8_t> t(16, 0);
    for (int row = 0; row < 8; row++) {
        uint8_t lo = 0, hi = 0;
        if (tile == 0)
            lo = hi = 0xFF;
        else if (tile == 1)
            lo = 0xFF;
        else if (tile == 2)
            hi = 0xFF;
        else if (tile == 19)
            lo = hi = (row & 1) ? 0x55 : 0xAA;
        t[size_t(row * 2)] = lo;
        t[size_t(row * 2 + 1)] = hi;
    }
    return t;
}

static std::vector<uint8_t> debugger_cartridge(void)
{
    fx::Options opt;
    opt.title = "DEBUGGER";
    fx::Fixture f(opt);
    auto reg = [&](uint8_t r, uint8_t v) { f.db({0x3E, v, 0xE0, r}); };  // ld a,v; ldh (r),a
    f.db({0xF3, 0x31, 0xF0, 0xDF});                                      // di; ld sp,DFF0
    f.label("vblank").db({0xF0, 0x44, 0xFE, 0x90}).jr(fx::C, "vblank");  // until LY >= 144
    reg(0x40, 0x00);                                                     // LCD off
    f.db({0x21, 0x00, 0x80});                                            // ld hl,8000
    f.label("clear").db({0xAF, 0x22, 0x7C, 0xFE, 0xA0}).jr(fx::NZ, "clear");
    for (int tile : {0, 1, 2, 19}) {
        uint16_t at = uint16_t(0x8000 + tile * 16);
        f.db({0x21, at & 0xFF, at >> 8});  // ld hl,tile
        for (uint8_t b : tile_bytes(tile))
            f.db({0x36, b, 0x23});  // ld (hl),b; inc hl
    }
    f.db({0x21, 0x00, 0xFE});                                                              // ld hl,FE00
    f.label("oam").db({0xAF, 0x22, 0x7D, 0xFE, 0xA0}).jr(fx::NZ, "oam");                   // OAM cleared
    f.db({0x21, 0x00, 0xFE, 0x36, 50, 0x23, 0x36, 40, 0x23, 0x36, 19, 0x23, 0x36, 0x20});  // sprite 0
    f.db({0x21, 0x00, 0xC0, 0xAF});                                                        // ld hl,C000; xor a
    f.label("count").db({0x22, 0x3C, 0xFE, 0x10}).jr(fx::NZ, "count");                     // C000-C00F: 00-0F
    reg(0x42, 0x12);                                                                       // SCY
    reg(0x43, 0x34);                                                                       // SCX
    reg(0x45, 0x42);                                                                       // LYC
    reg(0x47, 0xE4);                                                                       // BGP
    reg(0x48, 0xD2);                                                                       // OBP0
    reg(0x49, 0x1B);                                                                       // OBP1
    reg(0x4A, 0x56);                                                                       // WY
    reg(0x4B, 0x78);                                                                       // WX
    reg(0x06, 0xAB);                                                                       // TMA
    reg(0x40, 0x91);                                                                       // LCD on
    f.db({0x01, 0x34, 0x12, 0x11, 0x78, 0x56, 0x21, 0xBC, 0x9A});                          // bc, de, hl
    f.db({0xC5, 0xD5});                                                                    // push bc; push de
    f.db({0x3E, 0x3C, 0xA7});                                                              // ld a,3C; and a: F = 20
    f.jp("BreakHere");
    if (f.offset() > 0x400) {
        fprintf(stderr, "vantle-mkdevices: the debugger cartridge's set-up runs into 0x0400\n");
        exit(1);
    }
    f.org(0x400).label("BreakHere").db({0x00, 0x00}).jp("BreakHere");
    return f.build();
}

static std::vector<uint8_t> lcd_toggle(void)
{
    fx::Options o;
    o.title = "LCD TOGGLE";
    o.cart_type = 0x03;  // MBC1+RAM+BATTERY
    o.ram_size_code = 2;
    fx::Fixture f(o);
    f.db({0x31, 0xFE, 0xFF});              // ld sp,0xFFFE
    f.db({0x3E, 0x0A, 0xEA, 0x00, 0x00});  // RAM on
    for (int i = 0; i < 4; i++)
        f.db({0x3E, (uint8_t) "LCDT"[i], 0xEA, (uint8_t)i, 0xA0});
    f.db({0xFA, 0x04, 0xA0, 0x3C, 0xEA, 0x04, 0xA0});  // the boot count at 0xA004
    f.label("loop").db({0x3E, 0x91, 0xE0, 0x40});      // LCD on
    f.label("wait").db({0xF0, 0x44, 0xFE, 143}).jr(fx::NZ, "wait");
    f.db({0xAF, 0xE0, 0x40});  // LCD off at line 143
    f.jr("loop");
    return f.build();
}

int main(int argc, char** argv)
{
    console_set_quiet(true);  // the picture writer reports through the console host
    if (argc != 2) {
        fprintf(stderr, "Usage: vantle-mkdevices OUTDIR\n");
        return 2;
    }
    std::string dir = argv[1];
    std::vector<std::vector<uint8_t>> bands;
    for (int n = 0; n < 4; n++) {
        std::vector<uint8_t> band(640);
        for (int i = 0; i < 640; i++)
            band[size_t(i)] = uint8_t((i * (n + 3)) ^ (i >> 4) * 0x5B);
        bands.push_back(band);
    }
    std::vector<uint8_t> job = fx::printer_job(bands, true);
    // The viewer's picture of bank 0: 16 tiles a row, grey levels of the colour numbers.
    static const uint8_t grey[4] = {255, 168, 80, 0};
    std::vector<uint8_t> tiles(128 * 192 * 3, 255);
    for (int tile : {0, 1, 2, 19}) {
        std::vector<uint8_t> t = tile_bytes(tile);
        for (int y = 0; y < 8; y++)
            for (int x = 0; x < 8; x++) {
                int c = ((t[size_t(y * 2)] >> (7 - x)) & 1) | (((t[size_t(y * 2 + 1)] >> (7 - x)) & 1) << 1);
                int px = (tile % 16) * 8 + x, py = (tile / 16) * 8 + y;
                for (int k = 0; k < 3; k++)
                    tiles[size_t((py * 128 + px) * 3 + k)] = grey[c];
            }
    }
    std::vector<uint8_t> zoom(64 * 64 * 3);
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            for (int k = 0; k < 3; k++)
                zoom[size_t((y * 64 + x) * 3 + k)] = tiles[size_t(((8 + y / 8) * 128 + 24 + x / 8) * 3 + k)];
    std::vector<uint8_t> bgpal(112 * 224 * 3, 0);
    for (int y = 0; y < 28; y++)
        for (int x = 0; x < 112; x++)
            for (int k = 0; k < 3; k++)
                bgpal[size_t((y * 112 + x) * 3 + k)] = grey[x / 28];
    FILE* sym = fopen((dir + "/debugger.sym").c_str(), "w");
    bool sym_ok = sym && fputs("; debugger.gb\n00:0150 Start\n00:0400 BreakHere\n", sym) >= 0;
    sym_ok = sym && fclose(sym) == 0 && sym_ok;
    bool ok = sym_ok && fx::write_image(dir + "/debugger.gb", debugger_cartridge()) &&
              png_write_rgb((dir + "/debugger-tiles.png").c_str(), 128, 192, tiles.data()) &&
              png_write_rgb((dir + "/debugger-tile19.png").c_str(), 64, 64, zoom.data()) &&
              png_write_rgb((dir + "/debugger-bgpal.png").c_str(), 112, 224, bgpal.data()) &&
              png_write_rgb((dir + "/debugger-map.png").c_str(), 256, 256,
                            std::vector<uint8_t>(256 * 256 * 3, 0).data()) &&
              fx::write_image(dir + "/camera.gb", fx::camera_viewer(0x8000, true)) &&
              fx::write_image(dir + "/printer.gb", fx::serial_sender(job, true, nullptr)) &&
              fx::write_image(dir + "/printer-auto.gb", fx::serial_sender(job, false, nullptr)) &&
              fx::write_image(dir + "/lcd_toggle.gb", lcd_toggle()) &&
              fx::write_image(dir + "/misuse.gb", fx::misuse_cartridge(fx::kEndHalt, nullptr));
    if (!ok) {
        fprintf(stderr, "vantle-mkdevices: cannot write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
