// Pictures drawn by small programs running on the whole machine: the program fills
// video RAM and sets the registers, the LCD timing calls the renderer.
#include <cstring>
#include <functional>

#include "common/png.h"
#include "core/cpu.h"
#include "core/instance.h"
#include "core/video.h"
#include "testutil.h"

namespace {

enum { W = 160, H = 144 };
typedef std::vector<u16> Picture;

const u16 kShades[4] = {0x7FFF, 0x56B5, 0x294A, 0x0000};

int pattern(int t, int r, int k)
{
    u32 h = (u32)(t * 131 + r * 31 + k * 7 + 11);
    h ^= h >> 3;
    h *= 2654435761u;
    return (int)((h >> 13) & 3);
}

int map_tile(int map, int row, int col) { return (row * 13 + col * 7 + map * 101) & 31; }

std::vector<uint8_t> tile_data(int tiles)
{
    std::vector<uint8_t> d;
    for (int t = 0; t < tiles; t++)
        for (int r = 0; r < 8; r++) {
            uint8_t lo = 0, hi = 0;
            for (int k = 0; k < 8; k++) {
                int c = pattern(t, r, k);
                lo |= (uint8_t)((c & 1) << (7 - k));
                hi |= (uint8_t)(((c >> 1) & 1) << (7 - k));
            }
            d.push_back(lo);
            d.push_back(hi);
        }
    return d;
}

std::vector<uint8_t> map_data(int map)
{
    std::vector<uint8_t> d;
    for (int i = 0; i < 1024; i++)
        d.push_back((uint8_t)map_tile(map, i / 32, i % 32));
    return d;
}

// ld a,value; ldh (reg),a
void set_reg(fx::Fixture& f, uint8_t reg, uint8_t value) { f.db({0x3E, value, 0xE0, reg}); }

// Loops until LY reads `line`.
void wait_line(fx::Fixture& f, int line)
{
    static int n;
    std::string l = "wait" + std::to_string(n++);
    f.label(l).db({0xF0, 0x44, 0xFE, line}).jr(fx::NZ, l);
}

// Copies `len` bytes from the label to a CPU address.
void copy(fx::Fixture& f, uint16_t dst, const std::string& src, uint16_t len)
{
    static int n;
    std::string l = "copy" + std::to_string(n++);
    f.db({0x21, dst & 0xFF, dst >> 8});
    f.ld16(0x11, src);
    f.db({0x01, len & 0xFF, len >> 8});
    f.label(l).db({0x1A, 0x22, 0x13, 0x0B, 0x78, 0xB1}).jr(fx::NZ, l);
}

// Start of every program: interrupts off, stack, LCD off in vertical blank.
void prologue(fx::Fixture& f)
{
    f.db({0xF3, 0x31, 0xFE, 0xFF});
    wait_line(f, 144);
    set_reg(f, 0x40, 0x00);
}

void put_data(fx::Fixture& f, uint32_t at, const std::string& name, const std::vector<uint8_t>& bytes)
{
    uint32_t pos = f.offset();
    f.org(at).label(name).db(bytes);
    f.org(pos);
}

std::string test_name(void)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "_" + info->name();
}

void expect_frame(const std::function<u16(int, int)>& want_at)
{
    std::vector<uint8_t> got;
    int w, h;
    gb_frame_rgb(gbm, &got, &w, &h);
    ASSERT_EQ(w, W);
    ASSERT_EQ(h, H);
    std::vector<u16> pixels((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            pixels[(size_t)y * W + x] = want_at(x, y);
    std::vector<uint8_t> want((size_t)W * H * 3);
    GB_FrameToRGB(pixels.data(), W, W, H, want.data());
    std::string base = tu_temp_dir("video_machine") + "/" + test_name();
    std::string report;
    int n = picture_compare(got.data(), want.data(), W, H, false, (base + "_diff.png").c_str(), &report);
    if (n != 0) {
        png_write_rgb((base + "_produced.png").c_str(), W, H, got.data());
        png_write_rgb((base + "_expected.png").c_str(), W, H, want.data());
    }
    EXPECT_EQ(n, 0) << report;
}

struct Sprite {
    int y, x, tile, info;
};

// Background, window and sprites set up by the program; nothing overlaps among the sprites.
TEST(VideoMachine, ProgramDrawnPicture)
{
    const int scx = 13, scy = 250, wx = 100, wy = 80;
    const Sprite sprites[] = {{16 + 5, 8 + 3, 4, 0x00},
                              {16 + 30, 8 + 60, 5, 0x20},
                              {16 + 100, 8 + 20, 6, 0x40},
                              {16 + 130, 8 + 150, 7, 0x70},
                              {16 + 90, 8 + 120, 8, 0x10}};
    std::vector<uint8_t> oam(160, 0);
    for (size_t i = 0; i < sizeof(sprites) / sizeof(sprites[0]); i++) {
        oam[i * 4 + 0] = (uint8_t)sprites[i].y;
        oam[i * 4 + 1] = (uint8_t)sprites[i].x;
        oam[i * 4 + 2] = (uint8_t)sprites[i].tile;
        oam[i * 4 + 3] = (uint8_t)sprites[i].info;
    }
    fx::Fixture f;
    prologue(f);
    put_data(f, 0x1000, "tiles", tile_data(32));
    put_data(f, 0x1400, "map0", map_data(0));
    put_data(f, 0x1800, "map1", map_data(1));
    put_data(f, 0x1C00, "oam", oam);
    copy(f, 0x8000, "tiles", 32 * 16);
    copy(f, 0x9800, "map0", 1024);
    copy(f, 0x9C00, "map1", 1024);
    copy(f, 0xFE00, "oam", 160);
    set_reg(f, 0x42, scy);
    set_reg(f, 0x43, scx);
    set_reg(f, 0x4A, wy);
    set_reg(f, 0x4B, wx);
    set_reg(f, 0x47, 0xE4);
    set_reg(f, 0x48, 0x1B);
    set_reg(f, 0x49, 0x6C);
    set_reg(f, 0x40, 0xF3);  // LCD, window map 0x9C00, window, tiles 0x8000, map 0x9800, sprites, background
    f.label("spin").jr("spin");
    ASSERT_TRUE(tu_load(f.build()));
    tu_run_frames(10);
    expect_frame([&](int x, int y) {
        for (const Sprite& s : sprites) {
            int k = x - (s.x - 8), l = y - (s.y - 16);
            if (k < 0 || k > 7 || l < 0 || l > 7)
                continue;
            int c = pattern(s.tile, (s.info & 0x40) ? 7 - l : l, (s.info & 0x20) ? 7 - k : k);
            if (c)
                return kShades[(((s.info & 0x10) ? 0x6C : 0x1B) >> (2 * c)) & 3];
        }
        int c;
        if (y >= wy && x >= wx - 7) {
            int px = x + 7 - wx, py = y - wy;
            c = pattern(map_tile(1, py / 8, px / 8), py % 8, px % 8);
        } else {
            int px = (x + scx) & 0xFF, py = (y + scy) & 0xFF;
            c = pattern(map_tile(0, py / 8, px / 8), py % 8, px % 8);
        }
        return kShades[c];
    });
    tu_unload();
}

// The window switched on at line 72 each frame after being off at line 0 starts at row -1
// (tile row 7 of the 32 bytes before its map), then row 0.
TEST(VideoMachine, WindowSwitchedOnMidFrame)
{
    fx::Fixture f;
    prologue(f);
    put_data(f, 0x1000, "tiles", tile_data(32));
    put_data(f, 0x1400, "map0", map_data(0));
    put_data(f, 0x1800, "map1", map_data(1));
    copy(f, 0x8000, "tiles", 32 * 16);
    copy(f, 0x9800, "map0", 1024);
    copy(f, 0x9C00, "map1", 1024);
    set_reg(f, 0x4A, 0);
    set_reg(f, 0x4B, 7);
    set_reg(f, 0x47, 0xE4);
    set_reg(f, 0x40, 0xD1);  // window off
    f.label("frame");
    wait_line(f, 72);
    set_reg(f, 0x40, 0xF1);  // window on, map 0x9C00
    wait_line(f, 144);
    set_reg(f, 0x40, 0xD1);
    f.jp("frame");
    ASSERT_TRUE(tu_load(f.build()));
    tu_run_frames(10);
    expect_frame([&](int x, int y) {
        if (y < 72)
            return kShades[pattern(map_tile(0, y / 8, x / 8), y % 8, x % 8)];
        if (y == 72)  // map 0x9C00 - 32 is the last row of map 0x9800
            return kShades[pattern(map_tile(0, 31, x / 8), 7, x % 8)];
        int line = y - 73;
        return kShades[pattern(map_tile(1, line / 8, x / 8), line % 8, x % 8)];
    });
    tu_unload();
}

// A colour game switching the LCD off and on every frame never has line 0 drawn; the
// window reads stay inside video RAM, and the counter restarts when the LCD comes on.
TEST(VideoMachine, LcdToggledEveryFrameKeepsTheWindowInTheMap)
{
    fx::Options opt;
    opt.cgb_flag = 0x80;
    fx::Fixture f(opt);
    prologue(f);
    put_data(f, 0x1000, "tiles", tile_data(32));
    put_data(f, 0x1800, "map1", map_data(1));
    copy(f, 0x8000, "tiles", 32 * 16);
    copy(f, 0x9C00, "map1", 1024);
    // Background palette 0: four greys through BCPS/BCPD with auto-increment.
    set_reg(f, 0x68, 0x80);
    for (u16 c : kShades) {
        set_reg(f, 0x69, c & 0xFF);
        set_reg(f, 0x69, c >> 8);
    }
    set_reg(f, 0x4A, 0);
    set_reg(f, 0x4B, 7);
    f.label("frame");
    set_reg(f, 0x40, 0xF1);
    wait_line(f, 144);
    set_reg(f, 0x40, 0x71);
    f.jp("frame");
    ASSERT_TRUE(tu_load(f.build()));
    ASSERT_EQ(gbm->gb.Emulator.CGBEnabled, 1u);
    // No frame completes (LY never wraps): count buffer toggles instead.
    int toggles = 0;
    u32 highest = 0;
    for (int i = 0; i < 4000000 && toggles < 40; i++) {
        u32 before = gbm->video.cur_fb;
        GB_MachineStep(gbm);
        toggles += gbm->video.cur_fb != before;
        if (gbm->gb.Emulator.LCD.window_line != 0xFFFFFFFFu && gbm->gb.Emulator.LCD.window_line > highest)
            highest = gbm->gb.Emulator.LCD.window_line;
    }
    ASSERT_EQ(toggles, 40);
    // Switching the LCD on restarts the counter, so it never runs past the picture.
    EXPECT_LE(highest, 144u);
    // The first line after switching on is drawn too: line y shows window row y.
    expect_frame([&](int x, int y) { return kShades[pattern(map_tile(1, y / 8, x / 8), y % 8, x % 8)]; });
    tu_unload();
}

}  // namespace
