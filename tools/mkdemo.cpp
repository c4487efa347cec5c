// vantle-mkdemo OUT.gb: writes the demo cartridge.
//
// A small game of our own, so that a fresh install shows something working:
// a title screen whose text is drawn by this program (a 5x7 font and a
// double-size "VANTLE"), a ball the d-pad moves, a short tune on Start
// (sound channel 2), and a counter kept in battery RAM (MBC1+RAM+BATTERY)
// that goes up once per boot and once per press of A.
//
// After a short scroll-in the picture only changes on input, so two runs
// show the same frame.
#include <cstdio>
#include <string>
#include <vector>

#include "fixture/fixture.h"

namespace {

// Characters of the small font; a character's tile number is its position.
const std::string kCharset = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-:!.+";

// 5x7 glyphs, rows top to bottom, '#' = ink. Order of kCharset, space excluded.
const char* const kGlyphs[][7] = {
    {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."},  // 0
    {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."},  // 1
    {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"},  // 2
    {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."},  // 3
    {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."},  // 4
    {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."},  // 5
    {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."},  // 6
    {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."},  // 7
    {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."},  // 8
    {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."},  // 9
    {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // A
    {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."},  // B
    {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."},  // C
    {"###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###.."},  // D
    {"#####", "#....", "#....", "####.", "#....", "#....", "#####"},  // E
    {"#####", "#....", "#....", "####.", "#....", "#....", "#...."},  // F
    {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"},  // G
    {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"},  // H
    {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."},  // I
    {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."},  // J
    {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"},  // K
    {"#....", "#....", "#....", "#....", "#....", "#....", "#####"},  // L
    {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"},  // M
    {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"},  // N
    {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // O
    {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."},  // P
    {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"},  // Q
    {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"},  // R
    {".####", "#....", "#....", ".###.", "....#", "....#", "####."},  // S
    {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."},  // T
    {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."},  // U
    {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."},  // V
    {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."},  // W
    {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"},  // X
    {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."},  // Y
    {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"},  // Z
    {".....", ".....", ".....", "#####", ".....", ".....", "....."},  // -
    {".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."},  // :
    {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."},  // !
    {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."},  // .
    {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."},  // +
};

// An 8x8 picture as rows of colour numbers '0'-'3' ('.' = 0).
typedef std::vector<std::string> Picture;

void put_tile(std::vector<uint8_t>& out, const Picture& pic)
{
    for (int y = 0; y < 8; y++) {
        uint8_t lo = 0, hi = 0;
        for (int x = 0; x < 8; x++) {
            char c = pic[y][x];
            int v = (c >= '0' && c <= '3') ? c - '0' : 0;
            if (v & 1)
                lo |= uint8_t(0x80 >> x);
            if (v & 2)
                hi |= uint8_t(0x80 >> x);
        }
        out.push_back(lo);
        out.push_back(hi);
    }
}

bool ink(int glyph, int x, int y)
{
    if (glyph < 0 || x < 0 || x >= 5 || y < 0 || y >= 7)
        return false;
    return kGlyphs[glyph][y][x] == '#';
}

// Tile numbers.
const int kBigBase = int(kCharset.size());  // 4 tiles per big letter
const std::string kBigWord = "VANTLE";
const int kBallTile = kBigBase + 4 * int(kBigWord.size());
const int kHLineTile = kBallTile + 1;
const int kVLineTile = kBallTile + 2;
const int kCornerTile = kBallTile + 3;
const int kTileCount = kBallTile + 4;

std::vector<uint8_t> build_tiles()
{
    std::vector<uint8_t> out;
    put_tile(out, Picture(8, "........"));  // space
    for (size_t g = 0; g < kCharset.size() - 1; g++) {
        Picture pic(8, "........");
        for (int y = 0; y < 7; y++)
            for (int x = 0; x < 5; x++)
                if (ink(int(g), x, y))
                    pic[y][x + 1] = '3';
        put_tile(out, pic);
    }
    // Double-size letters, 16x16 each, with a light shadow one pixel down-right.
    for (char ch : kBigWord) {
        int g = int(kCharset.find(ch)) - 1;
        Picture big(16, std::string(16, '.'));
        for (int y = 0; y < 16; y++) {
            for (int x = 0; x < 16; x++) {
                int gx = (x - 3) >> 1, gy = (y - 1) >> 1;
                int sx = (x - 4) >> 1, sy = (y - 2) >> 1;
                if (x >= 3 && y >= 1 && ink(g, gx, gy))
                    big[y][x] = '3';
                else if (x >= 4 && y >= 2 && ink(g, sx, sy))
                    big[y][x] = '1';
            }
        }
        for (int part = 0; part < 4; part++) {
            int ox = (part & 1) * 8, oy = (part >> 1) * 8;
            Picture pic;
            for (int y = 0; y < 8; y++)
                pic.push_back(big[oy + y].substr(ox, 8));
            put_tile(out, pic);
        }
    }
    put_tile(out, {"..3333..", ".311113.", "31122113", "31222213", "31222213", "31122113", ".311113.", "..3333.."});
    put_tile(out, {"........", "........", "22222222", "33333333", "33333333", "22222222", "........", "........"});
    put_tile(out, {"..2332..", "..2332..", "..2332..", "..2332..", "..2332..", "..2332..", "..2332..", "..2332.."});
    put_tile(out, {"........", "........", "..3333..", "..3333..", "..3333..", "..3333..", "........", "........"});
    return out;
}

uint16_t map_address(int row, int col) { return uint16_t(0x9800 + row * 32 + col); }

// Map runs: address (2 bytes), length, tile numbers; ended by a zero high byte.
void add_run(std::vector<uint8_t>& out, int row, int col, const std::vector<uint8_t>& tiles)
{
    uint16_t a = map_address(row, col);
    out.push_back(uint8_t(a & 0xFF));
    out.push_back(uint8_t(a >> 8));
    out.push_back(uint8_t(tiles.size()));
    out.insert(out.end(), tiles.begin(), tiles.end());
}

void add_text(std::vector<uint8_t>& out, int row, int col, const std::string& text)
{
    std::vector<uint8_t> tiles;
    for (char ch : text) {
        size_t i = kCharset.find(ch);
        tiles.push_back(uint8_t(i == std::string::npos ? 0 : i));
    }
    add_run(out, row, col, tiles);
}

const int kCountRow = 12, kCountCol = 15;

std::vector<uint8_t> build_screen()
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> h(18, uint8_t(kHLineTile));
    std::vector<uint8_t> v1(1, uint8_t(kVLineTile));
    std::vector<uint8_t> corner(1, uint8_t(kCornerTile));
    for (int row : {0, 17}) {
        add_run(out, row, 0, corner);
        add_run(out, row, 1, h);
        add_run(out, row, 19, corner);
    }
    for (int row = 1; row < 17; row++) {
        add_run(out, row, 0, v1);
        add_run(out, row, 19, v1);
    }
    std::vector<uint8_t> top, bottom;
    for (size_t i = 0; i < kBigWord.size(); i++) {
        int base = kBigBase + 4 * int(i);
        top.push_back(uint8_t(base));
        top.push_back(uint8_t(base + 1));
        bottom.push_back(uint8_t(base + 2));
        bottom.push_back(uint8_t(base + 3));
    }
    add_run(out, 2, 4, top);
    add_run(out, 3, 4, bottom);
    add_text(out, 5, 3, "DEMO CARTRIDGE");
    add_text(out, 8, 3, "D-PAD   MOVE");
    add_text(out, 9, 3, "START   MUSIC");
    add_text(out, 10, 3, "A       COUNT+1");
    add_text(out, kCountRow, 3, "SAVED COUNT");
    out.push_back(0);
    out.push_back(0);
    return out;
}

// Channel 2 frequency values (131072 / (2048 - x) Hz): C5 E5 G5 C6 G5 E5 C5, then the end mark.
const uint16_t kTune[] = {1797, 1849, 1881, 1923, 1881, 1849, 1797, 0};
const int kNoteFrames = 10;

// High RAM variables.
enum { V_Y = 0x80, V_X = 0x81, V_LAST = 0x82, V_NOTE = 0x83, V_LEFT = 0x84, V_SCROLL = 0x85 };

std::vector<uint8_t> build_demo()
{
    fx::Options o;
    o.cart_type = 0x03;      // MBC1+RAM+BATTERY
    o.rom_size_code = 0x00;  // 32 KB
    o.ram_size_code = 0x02;  // 8 KB
    o.title = "VANTLE DEMO";
    fx::Fixture f(o);

    std::vector<uint8_t> tiles = build_tiles();
    std::vector<uint8_t> screen = build_screen();
    uint16_t tile_bytes = uint16_t(tiles.size());
    uint16_t count_at = map_address(kCountRow, kCountCol);

    f.org(0x40).db({0xD9});  // VBlank: reti (the main loop wakes from halt)

    f.org(0x150).label("start");
    f.db({0xF3, 0x31, 0xFE, 0xFF});                                          // di; ld sp,0xFFFE
    f.label("wait_vbl").db({0xF0, 0x44, 0xFE, 0x90}).jr(fx::C, "wait_vbl");  // until LY >= 144
    f.db({0xAF, 0xE0, 0x40});                                                // LCD off

    // Tiles to 0x8000.
    f.ld16(0x21, "tiles").db({0x11, 0x00, 0x80, 0x01, uint8_t(tile_bytes & 0xFF), uint8_t(tile_bytes >> 8)});
    f.label("copy").db({0x2A, 0x12, 0x13, 0x0B, 0x78, 0xB1}).jr(fx::NZ, "copy");
    // Clear the background map.
    f.db({0x21, 0x00, 0x98, 0x01, 0x00, 0x04});
    f.label("clear").db({0xAF, 0x22, 0x0B, 0x78, 0xB1}).jr(fx::NZ, "clear");
    // Map runs.
    f.ld16(0x21, "screen");
    f.label("run").db({0x2A, 0x5F, 0x2A, 0x57, 0xB7}).jr(fx::Z, "runs_done");  // e = lo, d = hi, end at hi 0
    f.db({0x2A, 0x47});                                                        // b = length
    f.label("run_copy").db({0x2A, 0x12, 0x13, 0x05}).jr(fx::NZ, "run_copy");
    f.jr("run");
    f.label("runs_done");
    // Clear OAM.
    f.db({0x21, 0x00, 0xFE, 0x06, 0xA0});
    f.label("oam").db({0xAF, 0x22, 0x05}).jr(fx::NZ, "oam");
    // Ball position, inputs, tune, scroll.
    f.db({0x3E, 132, 0xE0, V_Y, 0x3E, 84, 0xE0, V_X});
    f.db({0xAF, 0xE0, V_LAST, 0xE0, V_NOTE, 0xE0, V_LEFT});
    f.db({0x3E, 0x90, 0xE0, V_SCROLL, 0xE0, 0x42, 0xAF, 0xE0, 0x43});  // SCY = 0x90, SCX = 0
    f.db({0x3E, uint8_t(kBallTile), 0xEA, 0x02, 0xFE, 0xAF, 0xEA, 0x03, 0xFE});
    f.call("put_ball");

    // Battery RAM: "VNTL" then a 4-digit BCD counter (low byte first).
    f.db({0x3E, 0x0A, 0xEA, 0x00, 0x00});  // RAM on
    f.db({0x21, 0x00, 0xA0});
    f.db({0x2A, 0xFE, 'V'}).jr(fx::NZ, "fresh");
    f.db({0x2A, 0xFE, 'N'}).jr(fx::NZ, "fresh");
    f.db({0x2A, 0xFE, 'T'}).jr(fx::NZ, "fresh");
    f.db({0x2A, 0xFE, 'L'}).jr(fx::Z, "have_sig");
    f.label("fresh").db({0x21, 0x00, 0xA0, 0x36, 'V',  0x23, 0x36, 'N',  0x23, 0x36,
                         'T',  0x23, 0x36, 'L',  0x23, 0x36, 0x00, 0x23, 0x36, 0x00});
    f.label("have_sig").call("count_up");

    // Palettes, sound, interrupts, LCD on.
    f.db({0x3E, 0xE4, 0xE0, 0x47, 0xE0, 0x48, 0xE0, 0x49});
    f.db({0xAF, 0xE0, 0x26, 0x3E, 0x80, 0xE0, 0x26});  // sound off and on: every channel silent
    f.db({0x3E, 0x77, 0xE0, 0x24, 0x3E, 0x22, 0xE0, 0x25});
    f.db({0x3E, 0x01, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F});
    f.db({0x3E, 0x93, 0xE0, 0x40, 0xFB});  // LCD, BG, sprites, tiles at 0x8000; ei

    // Once per frame, in VBlank.
    f.label("main").db({0x76, 0x00});  // halt; nop
    f.db({0xF0, V_SCROLL, 0xB7}).jr(fx::Z, "no_scroll");
    f.db({0xD6, 0x04, 0xE0, V_SCROLL, 0xE0, 0x42});
    f.label("no_scroll").call("read_pad");  // c = held (dirs high, buttons low), b = newly pressed
    f.db({0xF0, V_X});
    f.db({0xCB, 0x61}).jr(fx::Z, "no_right").db({0xFE, 160}).jr(fx::NC, "no_right").db({0x3C});
    f.label("no_right").db({0xCB, 0x69}).jr(fx::Z, "no_left").db({0xFE, 9}).jr(fx::C, "no_left").db({0x3D});
    f.label("no_left").db({0xE0, V_X, 0xF0, V_Y});
    f.db({0xCB, 0x71}).jr(fx::Z, "no_up").db({0xFE, 17}).jr(fx::C, "no_up").db({0x3D});
    f.label("no_up").db({0xCB, 0x79}).jr(fx::Z, "no_down").db({0xFE, 152}).jr(fx::NC, "no_down").db({0x3C});
    f.label("no_down").db({0xE0, V_Y});
    f.call("put_ball");
    f.db({0xCB, 0x40}).call(fx::NZ, "count_up");  // A
    f.db({0xCB, 0x58}).jr(fx::Z, "no_start");     // Start
    f.db({0x3E, 0x01, 0xE0, V_NOTE, 0xE0, V_LEFT});
    f.label("no_start").call("tune_step");
    f.jr("main");

    f.label("put_ball").db({0xF0, V_Y, 0xEA, 0x00, 0xFE, 0xF0, V_X, 0xEA, 0x01, 0xFE, 0xC9});

    f.label("read_pad");
    f.db({0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x00});                          // directions
    f.db({0x2F, 0xE6, 0x0F, 0xCB, 0x37, 0x4F});                                      // cpl; and 0x0F; swap a; ld c,a
    f.db({0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00, 0xF0, 0x00});  // buttons
    f.db({0x2F, 0xE6, 0x0F, 0xB1, 0x4F});                                            // cpl; and 0x0F; or c; ld c,a
    f.db({0x3E, 0x30, 0xE0, 0x00});
    f.db({0xF0, V_LAST, 0x2F, 0xA1, 0x47, 0x79, 0xE0, V_LAST, 0xC9});  // b = c & ~last; last = c

    f.label("count_up");
    f.db({0xFA, 0x04, 0xA0, 0xC6, 0x01, 0x27, 0xEA, 0x04, 0xA0});  // low byte + 1, BCD
    f.db({0xFA, 0x05, 0xA0, 0xCE, 0x00, 0x27, 0xEA, 0x05, 0xA0});  // high byte + carry
    f.db({0x21, uint8_t(count_at & 0xFF), uint8_t(count_at >> 8)});
    f.db({0xFA, 0x05, 0xA0}).call("put_bcd");
    f.db({0xFA, 0x04, 0xA0}).call("put_bcd");
    f.db({0xC9});
    f.label("put_bcd");                                      // two digits of a to (hl+)
    f.db({0xF5, 0xCB, 0x37, 0xE6, 0x0F, 0xC6, 0x01, 0x22});  // digit tiles are 1-10
    f.db({0xF1, 0xE6, 0x0F, 0xC6, 0x01, 0x22, 0xC9});

    f.label("tune_step");
    f.db({0xF0, V_NOTE, 0xB7, 0xC8});                        // idle: ret z
    f.db({0xF0, V_LEFT, 0x3D, 0xE0, V_LEFT, 0xC0});          // frames left: ret nz
    f.db({0xF0, V_NOTE, 0x5F, 0x3C, 0xE0, V_NOTE, 0x1D});    // e = note index, advance
    f.db({0x16, 0x00}).ld16(0x21, "tune").db({0x19, 0x19});  // hl = tune + 2e
    f.db({0x2A, 0x4F, 0x7E, 0x47, 0xB1}).jr(fx::Z, "tune_end");
    f.db({0x3E, 0x80, 0xE0, 0x16, 0x3E, 0xF1, 0xE0, 0x17});  // NR21 duty 50%, NR22 full volume fading
    f.db({0x79, 0xE0, 0x18, 0x78, 0xF6, 0x80, 0xE0, 0x19});  // NR23, NR24 with trigger
    f.db({0x3E, uint8_t(kNoteFrames), 0xE0, V_LEFT, 0xC9});
    f.label("tune_end").db({0xAF, 0xE0, V_NOTE, 0xE0, 0x17, 0xC9});  // channel DAC off

    f.label("tune");
    for (uint16_t n : kTune)
        f.dw(n);
    f.label("screen").db(screen);
    f.label("tiles").db(tiles);
    return f.build();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: vantle-mkdemo OUT.gb\n");
        return 2;
    }
    if (kTileCount > 256) {
        fprintf(stderr, "vantle-mkdemo: %d tiles do not fit one byte\n", kTileCount);
        return 1;
    }
    std::vector<uint8_t> rom = build_demo();
    FILE* out = fopen(argv[1], "wb");
    if (!out) {
        perror(argv[1]);
        return 1;
    }
    bool ok = fwrite(rom.data(), 1, rom.size(), out) == rom.size();
    if (fclose(out) != 0 || !ok) {
        fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
