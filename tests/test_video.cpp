// Renderers drawn directly on a hand-set machine: whole frames compared with
// pictures computed here from the same tiles and maps.
#include <cstring>
#include <functional>

#include "common/png.h"
#include "common/screen_filters.h"
#include "core/instance.h"
#include "core/sgb.h"
#include "core/sound.h"
#include "core/video.h"
#include "testutil.h"

namespace {

enum { W = 160, H = 144 };
typedef std::vector<u16> Picture;

const u16 kDefaultShades[4] = {0x7FFF, 0x56B5, 0x294A, 0x0000};

// Colour number of pixel k of row r of tile t; bank 1 tiles get another pattern.
int pattern(int bank, int t, int r, int k)
{
    u32 h = (u32)(t * 131 + r * 31 + k * 7 + bank * 57 + 11);
    h ^= h >> 3;
    h *= 2654435761u;
    return (int)((h >> 13) & 3);
}

void put_tile_row(u32 offset, const int* colours)
{
    u8 lo = 0, hi = 0;
    for (int k = 0; k < 8; k++) {
        lo |= (u8)((colours[k] & 1) << (7 - k));
        hi |= (u8)(((colours[k] >> 1) & 1) << (7 - k));
    }
    gbm->gb.Memory.VideoRAM[offset] = lo;
    gbm->gb.Memory.VideoRAM[offset + 1] = hi;
}

void put_pattern_tile(u32 offset, int bank, int t)
{
    for (int r = 0; r < 8; r++) {
        int c[8];
        for (int k = 0; k < 8; k++)
            c[k] = pattern(bank, t, r, k);
        put_tile_row(offset + r * 2, c);
    }
}

void put_solid_tile(u32 offset, int colour)
{
    int c[8] = {colour, colour, colour, colour, colour, colour, colour, colour};
    for (int r = 0; r < 8; r++)
        put_tile_row(offset + r * 2, c);
}

// VRAM offset of tile t in either addressing mode.
u32 tile_address(int t, bool unsigned_data) { return unsigned_data ? (u32)t * 16 : (u32)(0x1000 + (s8)t * 16); }

// Map byte at row, column of map 0 (0x1800) or 1 (0x1C00).
int map_tile(int map, int row, int col) { return (row * 13 + col * 7 + map * 101) & 0xFF; }

void fill_maps(void)
{
    for (int map = 0; map < 2; map++)
        for (int row = 0; row < 32; row++)
            for (int col = 0; col < 32; col++)
                gbm->gb.Memory.VideoRAM[0x1800 + map * 0x400 + row * 32 + col] = (u8)map_tile(map, row, col);
}

// All 256 tiles of one addressing mode hold their patterns (bank 0).
void fill_tiles(bool unsigned_data)
{
    for (int t = 0; t < 256; t++)
        put_pattern_tile(tile_address(t, unsigned_data), 0, t);
}

u8& io(int reg) { return gbm->gb.Memory.IO_Ports[reg]; }

void reset_machine(void)
{
    memset(gbm->gb.Memory.VideoRAM, 0, sizeof(gbm->gb.Memory.VideoRAM));
    memset(gbm->gb.Memory.ObjAttrMem, 0, sizeof(gbm->gb.Memory.ObjAttrMem));
    memset(gbm->gb.Memory.IO_Ports, 0, sizeof(gbm->gb.Memory.IO_Ports));
    memset(gbm->gb.Emulator.bg_pal, 0, sizeof(gbm->gb.Emulator.bg_pal));
    memset(gbm->gb.Emulator.spr_pal, 0, sizeof(gbm->gb.Emulator.spr_pal));
    gbm->gb.Emulator.lcd_on = 1;
    gbm->gb.Emulator.cpu_state = CPU_RUNNING;
    gbm->gb.Emulator.CGBEnabled = 0;
    gbm->gb.Emulator.SGBEnabled = 0;
    memcpy(gbm->video.mono_palette, kDefaultShades, sizeof(gbm->video.mono_palette));
    Video_Frameskip(gbm, 0);
    GB_ClearFrameBuffers(gbm);
    gbm->video.cur_fb = 0;
    io(LCDC_REG) = 0x91;
    io(BGP_REG) = 0xE4;
    io(OBP0_REG) = 0xE4;
    io(OBP1_REG) = 0xE4;
}

// Lines 0-153 through a renderer, as the LCD timing calls it; `before` may change registers.
void draw_frame(draw_scanline_fn_ptr fn, const std::function<void(int)>& before = {})
{
    for (int y = 0; y < 154; y++) {
        if (before)
            before(y);
        fn(gbm, y);
    }
}

Picture completed(int x0 = 0, int y0 = 0)
{
    Picture p(W * H);
    const u16* fb = gbm->video.framebuffer[gbm->video.cur_fb ^ 1];
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            p[y * W + x] = fb[(y + y0) * FB_WIDTH + x + x0];
    return p;
}

std::vector<uint8_t> to_rgb(const Picture& p)
{
    std::vector<uint8_t> rgb(p.size() * 3);
    GB_FrameToRGB(p.data(), W, W, (int)(p.size() / W), rgb.data());
    return rgb;
}

std::string test_name(void)
{
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name();
    for (char& c : name)
        if (c == '/')
            c = '_';
    return name;
}

// The completed frame against the expected picture; on a mismatch the three pictures are written.
void expect_frame(const Picture& want, int x0 = 0, int y0 = 0)
{
    Picture got = completed(x0, y0);
    std::vector<uint8_t> a = to_rgb(got), b = to_rgb(want);
    std::string dir = tu_temp_dir("video"), base = dir + "/" + test_name();
    std::string report;
    int n = picture_compare(a.data(), b.data(), W, H, false, (base + "_diff.png").c_str(), &report);
    if (n != 0) {
        png_write_rgb((base + "_produced.png").c_str(), W, H, a.data());
        png_write_rgb((base + "_expected.png").c_str(), W, H, b.data());
    }
    EXPECT_EQ(n, 0) << report;
}

Picture make_picture(const std::function<u16(int, int)>& f)
{
    Picture p(W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++)
            p[y * W + x] = f(x, y);
    return p;
}

u16 shade(u8 palette_reg, int c) { return kDefaultShades[(palette_reg >> (2 * c)) & 3]; }

// Colour number of the background at screen (x, y) from the generated maps and tiles.
int bg_colour(int map, int scx, int scy, int x, int y)
{
    int bx = (x + scx) & 0xFF, by = (y + scy) & 0xFF;
    return pattern(0, map_tile(map, by / 8, bx / 8), by % 8, bx % 8);
}

class Video : public ::testing::Test {
protected:
    void SetUp() override { reset_machine(); }
    void TearDown() override { reset_machine(); }
};

//----------------------------------------------------------------------------

TEST_F(Video, SetPaletteBuildsFourShades)
{
    struct Case {
        u32 r, g, b;
        u16 s0, s1, s2;
    } cases[] = {
        {255, 255, 255, 0x7FFF, 0x56B5, 0x294A},
        {0, 255, 0, 0x03E0, 0x02A0, 0x0140},
        {8, 24, 96, 0x3061, 0x2040, 0x1020},
        {0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GB_SetPalette(gbm, c.r, c.g, c.b);
        EXPECT_EQ(gbm->video.mono_palette[0], c.s0) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(gbm->video.mono_palette[1], c.s1) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(gbm->video.mono_palette[2], c.s2) << c.r << "," << c.g << "," << c.b;
        EXPECT_EQ(gbm->video.mono_palette[3], 0x0000);
    }
    GB_SetPalette(gbm, 0, 255, 0);
    EXPECT_EQ(GB_GameBoyGetGray(gbm, 7), 0x0000u);
    EXPECT_EQ(GB_GameBoyGetGray(gbm, 5), 0x02A0u);
}

TEST_F(Video, ShadeTableAndBgpColourTheMonochromePicture)
{
    fill_maps();
    fill_tiles(true);
    GB_SetPalette(gbm, 0, 255, 0);
    io(BGP_REG) = 0x1B;
    const u16 green[4] = {0x03E0, 0x02A0, 0x0140, 0x0000};
    draw_frame(GB_ScreenDrawScanline);
    expect_frame(make_picture([&](int x, int y) { return green[(0x1B >> (2 * bg_colour(0, 0, 0, x, y))) & 3]; }));
}

TEST_F(Video, PaletteMemoryColours)
{
    gbm->gb.Emulator.bg_pal[(3 * 4 + 2) * 2] = 0x34;
    gbm->gb.Emulator.bg_pal[(3 * 4 + 2) * 2 + 1] = 0x92;
    gbm->gb.Emulator.spr_pal[(7 * 4 + 3) * 2] = 0xCD;
    gbm->gb.Emulator.spr_pal[(7 * 4 + 3) * 2 + 1] = 0x2B;
    EXPECT_EQ(gbc_getbgpalcolor(gbm, 3, 2), 0x9234u);
    EXPECT_EQ(gbc_getsprpalcolor(gbm, 7, 3), 0x2BCDu);
    EXPECT_EQ(gbc_getbgpalcolor(gbm, 0, 0), 0u);
}

TEST_F(Video, SwitchesAreStored)
{
    Video_EnableBlur(true);
    Video_EnableRealColors(true);
    EXPECT_EQ(blur, 1u);
    EXPECT_EQ(realcolors, 1u);
    Video_EnableBlur(false);
    Video_EnableRealColors(false);
    EXPECT_EQ(blur, 0u);
    EXPECT_EQ(realcolors, 0u);
}

// The driver's protocol: draw a frame, present it unless skipping, then update the phase.
TEST_F(Video, FrameSkippingDrawsOneFrameInN)
{
    struct Case {
        int n, frames, drawn;
    } cases[] = {{100, 300, 3}, {3, 30, 10}, {1, 20, 20}, {0, 20, 20}};
    const draw_scanline_fn_ptr renderers[] = {GB_ScreenDrawScanline, GBC_ScreenDrawScanline, GBC_GB_ScreenDrawScanline,
                                              SGB_ScreenDrawScanline};
    for (draw_scanline_fn_ptr fn : renderers) {
        int mark = fn == SGB_ScreenDrawScanline ? 40 * FB_WIDTH + 48 : 0;
        for (const Case& c : cases) {
            reset_machine();
            io(LCDC_REG) = 0x80;  // background off: the line shows shade 0
            Video_Frameskip(gbm, c.n);
            int drawn = 0, toggles = 0;
            for (int f = 0; f < c.frames; f++) {
                u32 before = gbm->video.cur_fb;
                bool skipping = Video_HaveToFrameskip(gbm) != 0;
                // Mark the buffer being drawn: a skipped frame must leave it alone.
                gbm->video.framebuffer[gbm->video.cur_fb][mark] = 0x1234;
                draw_frame(fn);
                toggles += (gbm->video.cur_fb != before);
                if (!skipping) {
                    drawn++;
                    EXPECT_NE(gbm->video.framebuffer[gbm->video.cur_fb ^ 1][mark], 0x1234)
                        << "n=" << c.n << " frame " << f;
                } else {
                    EXPECT_EQ(gbm->video.framebuffer[gbm->video.cur_fb][mark], 0x1234) << "n=" << c.n << " frame " << f;
                }
                Video_FrameskipUpdate(gbm);
            }
            EXPECT_EQ(drawn, c.drawn) << "n=" << c.n;
            EXPECT_EQ(toggles, c.drawn) << "n=" << c.n;
        }
    }
}

TEST_F(Video, SkippedFrameAndLinesPastTheScreenChangeNothing)
{
    gbm->gb.Emulator.LCD.window_line = 55;
    gbm->video.frames_skipped = 1;
    gbm->video.framebuffer[0][0] = 0x1234;
    GB_ScreenDrawScanline(gbm, 0);
    GBC_ScreenDrawScanline(gbm, 143);
    EXPECT_EQ(gbm->gb.Emulator.LCD.window_line, 55u);
    EXPECT_EQ(gbm->video.cur_fb, 0u);
    EXPECT_EQ(gbm->video.framebuffer[0][0], 0x1234);
    gbm->video.frames_skipped = 0;
    for (int y = 144; y < 160; y++) {
        GB_ScreenDrawScanline(gbm, y);
        GBC_ScreenDrawScanline(gbm, y);
        GBC_GB_ScreenDrawScanline(gbm, y);
        SGB_ScreenDrawScanline(gbm, y);
    }
    EXPECT_EQ(gbm->video.cur_fb, 0u);
    EXPECT_EQ(gbm->video.framebuffer[0][0], 0x1234);
}

//----------------------------------------------------------------------------
// Background

struct BgCase {
    int scx, scy;
    u8 lcdc, bgp;
};

class VideoBackground : public Video, public ::testing::WithParamInterface<BgCase> {};

TEST_P(VideoBackground, ScrollsAndWrapsOverTheMap)
{
    const BgCase& c = GetParam();
    bool unsigned_data = (c.lcdc & 0x10) != 0;
    int map = (c.lcdc & 0x08) ? 1 : 0;
    fill_maps();
    fill_tiles(unsigned_data);
    io(LCDC_REG) = c.lcdc;
    io(SCX_REG) = (u8)c.scx;
    io(SCY_REG) = (u8)c.scy;
    io(BGP_REG) = c.bgp;
    draw_frame(GB_ScreenDrawScanline);
    expect_frame(make_picture([&](int x, int y) { return shade(c.bgp, bg_colour(map, c.scx, c.scy, x, y)); }));
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoBackground,
                         ::testing::Values(BgCase{0, 0, 0x91, 0xE4},      // unsigned tiles, map 0x1800
                                           BgCase{250, 200, 0x91, 0x1B},  // wraps both ways
                                           BgCase{3, 5, 0x81, 0xE4},      // signed tiles
                                           BgCase{129, 77, 0x89, 0x6C},   // signed tiles, map 0x1C00
                                           BgCase{255, 255, 0x99, 0xD2}));

TEST_F(Video, SignedTileNumbersReachBothSidesOfTheBase)
{
    // Tile 0x00 at 0x1000, 0x7F at 0x17F0, 0x80 at 0x0800, 0xFF at 0x0FF0; everything else colour 0.
    const struct {
        int tile;
        u32 address;
        int colour;
    } tiles[] = {{0x00, 0x1000, 1}, {0x7F, 0x17F0, 2}, {0x80, 0x0800, 3}, {0xFF, 0x0FF0, 2}};
    for (int col = 0; col < 32; col++)
        for (int row = 0; row < 32; row++)
            gbm->gb.Memory.VideoRAM[0x1800 + row * 32 + col] = (u8)tiles[col % 4].tile;
    for (const auto& t : tiles)
        put_solid_tile(t.address, t.colour);
    io(LCDC_REG) = 0x81;
    draw_frame(GB_ScreenDrawScanline);
    expect_frame(make_picture([&](int x, int) { return shade(0xE4, tiles[(x / 8) % 4].colour); }));
}

//----------------------------------------------------------------------------
// Window

// Expected picture of background map 0 with the window (map 1) laid over it, the window
// counter advancing on every line that shows it.
Picture window_picture(u8 lcdc, int wx, int wy, const std::function<bool(int)>& shown_on_line = {})
{
    Picture p(W * H);
    int counter = 0;
    for (int y = 0; y < H; y++) {
        bool any = false;
        for (int x = 0; x < W; x++) {
            bool win = (lcdc & 0x20) && y >= wy && (wx <= 7 || x >= wx - 7) && (!shown_on_line || shown_on_line(y));
            int c;
            if (win) {
                int wxp = x + 7 - wx;
                c = pattern(0, map_tile(1, counter / 8, wxp / 8), counter % 8, wxp % 8);
                any = true;
            } else if (lcdc & 0x01) {
                c = bg_colour(0, 0, 0, x, y);
            } else {
                p[y * W + x] = kDefaultShades[0];
                continue;
            }
            p[y * W + x] = shade(0xE4, c);
        }
        if (any)
            counter++;
    }
    return p;
}

struct WinCase {
    int wx, wy;
    u8 lcdc;
};

class VideoWindow : public Video, public ::testing::WithParamInterface<WinCase> {};

TEST_P(VideoWindow, PositionAndOwnLineCounter)
{
    const WinCase& c = GetParam();
    fill_maps();
    fill_tiles(true);
    io(LCDC_REG) = c.lcdc;
    io(WX_REG) = (u8)c.wx;
    io(WY_REG) = (u8)c.wy;
    draw_frame(GB_ScreenDrawScanline);
    expect_frame(window_picture(c.lcdc, c.wx, c.wy));
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoWindow,
                         ::testing::Values(WinCase{7, 0, 0xF1},      // whole screen
                                           WinCase{3, 0, 0xF1},      // first four columns cut off
                                           WinCase{0, 20, 0xF1},     // first seven columns cut off
                                           WinCase{166, 10, 0xF1},   // one column at x 159
                                           WinCase{167, 0, 0xF1},    // off to the right
                                           WinCase{80, 60, 0xF1},    // lower right quarter
                                           WinCase{7, 143, 0xF1},    // last line only
                                           WinCase{40, 30, 0xF0},    // background off: window still drawn
                                           WinCase{40, 30, 0xD1}));  // window off

TEST_F(Video, WindowCounterHoldsOnLinesWithoutWindow)
{
    fill_maps();
    fill_tiles(true);
    io(LCDC_REG) = 0xF1;
    io(WX_REG) = 30;
    io(WY_REG) = 10;
    auto hidden = [](int y) { return y >= 40 && y < 70; };
    draw_frame(GB_ScreenDrawScanline, [&](int y) { io(WX_REG) = hidden(y) ? 200 : 30; });
    expect_frame(window_picture(0xF1, 30, 10, [&](int y) { return !hidden(y); }));
}

// The window switched on halfway down after being off at line 0 starts at row -1:
// tile row 7 of the 32 map bytes before the window map, then row 0.
TEST_F(Video, WindowEnabledLateStartsAtRowMinusOne)
{
    struct Case {
        u8 lcdc_at_0;
        int wx_at_0, wy_at_0;
        bool row_minus_one;
    } cases[] = {
        {0xD1, 7, 0, true},      // window off at line 0
        {0xF1, 170, 150, true},  // on, but WX > 166 and WY > 143 at line 0
        {0xF1, 170, 0, false},   // only WX out of reach: row 0
        {0xF1, 7, 150, false},   // only WY out of reach: row 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wx_at_0);
        reset_machine();
        fill_maps();
        fill_tiles(true);
        const int start = 50;
        draw_frame(GB_ScreenDrawScanline, [&](int y) {
            if (y == 0) {
                io(LCDC_REG) = c.lcdc_at_0;
                io(WX_REG) = (u8)c.wx_at_0;
                io(WY_REG) = (u8)c.wy_at_0;
            } else if (y == start) {
                io(LCDC_REG) = 0xF1;  // window map 0x1C00: the row before it is map 0x1800 row 31
                io(WX_REG) = 7;
                io(WY_REG) = 0;
            }
        });
        expect_frame(make_picture([&](int x, int y) {
            if (y < start)
                return shade(0xE4, bg_colour(0, 0, 0, x, y));
            if (y == start && c.row_minus_one)
                return shade(0xE4, pattern(0, map_tile(0, 31, x / 8), 7, x % 8));
            int line = y - start - (c.row_minus_one ? 1 : 0);
            return shade(0xE4, pattern(0, map_tile(1, line / 8, x / 8), line % 8, x % 8));
        }));
    }
}

// With the window map at 0x1800 row -1 lies in the tile data; with colour attributes it is
// read from bank 1 at the same place. Neither leaves video RAM.
TEST_F(Video, WindowRowMinusOneInColourMode)
{
    for (int i = 0; i < 32; i++) {
        gbm->gb.Memory.VideoRAM[0x17E0 + i] = (u8)(i + 1);           // tile numbers
        gbm->gb.Memory.VideoRAM[0x2000 + 0x17E0 + i] = (u8)(i & 7);  // palettes
    }
    for (int t = 0; t < 256; t++)
        put_pattern_tile((u32)t * 16, 0, t);
    for (int i = 0; i < 64; i++)
        gbm->gb.Emulator.bg_pal[i] = (u8)(i * 37 + 5);
    io(LCDC_REG) = 0x91;  // window off at line 0
    draw_frame(GBC_ScreenDrawScanline, [&](int y) {
        if (y == 1) {
            io(LCDC_REG) = 0xB1;  // window on, map 0x1800
            io(WX_REG) = 7;
            io(WY_REG) = 0;
        }
    });
    Picture got = completed();
    for (int x = 0; x < W; x++) {
        int col = x / 8, c = pattern(0, col + 1, 7, x % 8);
        EXPECT_EQ(got[1 * W + x], gbc_getbgpalcolor(gbm, col & 7, c)) << "x " << x;
    }
    EXPECT_EQ(gbm->gb.Emulator.LCD.window_line, 142u);  // row -1 on line 1, rows 0-141 on lines 2-143
}

// A window counter left far past the map (a game switching the LCD off and on, so that
// line 0 is never drawn) wraps inside the map instead of walking out of video RAM.
TEST_F(Video, WindowRowWrapsInsideTheMap)
{
    const draw_scanline_fn_ptr renderers[] = {GB_ScreenDrawScanline, GBC_ScreenDrawScanline};
    for (draw_scanline_fn_ptr fn : renderers) {
        for (u32 counter : {256u + 8 * 5 + 3, 0x7FFFFFF0u, 0xFFFFFFF0u}) {
            reset_machine();
            fill_maps();
            fill_tiles(true);
            for (int i = 0; i < 64; i++)
                gbm->gb.Emulator.bg_pal[i] = (u8)(i * 37 + 5);
            io(LCDC_REG) = 0xF1;
            io(WX_REG) = 7;
            gbm->gb.Emulator.LCD.window_line = counter;
            fn(gbm, 10);
            u32 row = (counter >> 3) & 31, r = counter & 7;
            for (int x = 0; x < W; x++) {
                int c = pattern(0, map_tile(1, (int)row, x / 8), (int)r, x % 8);
                u16 want = fn == GB_ScreenDrawScanline ? shade(0xE4, c) : (u16)gbc_getbgpalcolor(gbm, 0, c);
                ASSERT_EQ(gbm->video.framebuffer[gbm->video.cur_fb][10 * FB_WIDTH + x], want)
                    << "counter " << counter << " x " << x;
            }
            EXPECT_EQ(gbm->gb.Emulator.LCD.window_line, counter + 1);
        }
    }
}

TEST_F(Video, LcdSwitchedOnRestartsTheWindowCounter)
{
    fill_maps();
    fill_tiles(true);
    io(LCDC_REG) = 0xF1;
    io(WX_REG) = 7;
    gbm->gb.Emulator.LCD.window_line = 1000;
    GB_VideoLCDSwitchedOn(gbm);
    // After the switch the first line drawn is line 1.
    for (int y = 1; y < 144; y++)
        GB_ScreenDrawScanline(gbm, y);
    expect_frame(make_picture([&](int x, int y) {
        if (y == 0)
            return (u16)0;  // never drawn since the buffers were cleared
        int line = y - 1;
        return shade(0xE4, pattern(0, map_tile(1, line / 8, x / 8), line % 8, x % 8));
    }));
}

//----------------------------------------------------------------------------
// Sprites (monochrome)

void put_sprite(int i, int y, int x, int tile, int info)
{
    u8* e = gbm->gb.Memory.ObjAttrMem + i * 4;
    e[0] = (u8)y;
    e[1] = (u8)x;
    e[2] = (u8)tile;
    e[3] = (u8)info;
}

struct SpriteCase {
    bool tall;
    int info;
    int x, y;  // OAM coordinates
    int tile;
};

class VideoSprite : public Video, public ::testing::WithParamInterface<SpriteCase> {};

TEST_P(VideoSprite, FlipsHeightsAndClipping)
{
    const SpriteCase& c = GetParam();
    fill_maps();
    fill_tiles(true);
    u8 lcdc = (u8)(0x93 | (c.tall ? 0x04 : 0));
    io(LCDC_REG) = lcdc;
    io(OBP0_REG) = 0x1B;
    io(OBP1_REG) = 0x9C;
    put_sprite(0, c.y, c.x, c.tile, c.info);
    draw_frame(GB_ScreenDrawScanline);
    int h = c.tall ? 16 : 8;
    int first_tile = c.tall ? (c.tile & 0xFE) : c.tile;
    u8 obp = (c.info & 0x10) ? 0x9C : 0x1B;
    expect_frame(make_picture([&](int x, int y) {
        int k = x - (c.x - 8), l = y - (c.y - 16);
        u16 bg = shade(0xE4, bg_colour(0, 0, 0, x, y));
        if (k < 0 || k > 7 || l < 0 || l >= h)
            return bg;
        int row = (c.info & 0x40) ? h - 1 - l : l;
        int col = (c.info & 0x20) ? 7 - k : k;
        int sc = pattern(0, first_tile + row / 8, row % 8, col);
        return sc ? shade(obp, sc) : bg;
    }));
}

INSTANTIATE_TEST_SUITE_P(Cases, VideoSprite,
                         ::testing::Values(SpriteCase{false, 0x00, 40, 36, 5}, SpriteCase{false, 0x20, 40, 36, 5},
                                           SpriteCase{false, 0x40, 40, 36, 5}, SpriteCase{false, 0x70, 40, 36, 5},
                                           SpriteCase{true, 0x00, 100, 60, 9},  // odd tile: pair 8/9
                                           SpriteCase{true, 0x40, 100, 60, 9}, SpriteCase{true, 0x60, 100, 60, 8},
                                           SpriteCase{true, 0x10, 3, 8, 20},      // clipped left and top: rows 8-15
                                           SpriteCase{false, 0x20, 165, 155, 7},  // clipped right and bottom
                                           SpriteCase{false, 0x00, 50, 8, 7}));   // Y 8: above the screen

// Solid 8x8 sprites of colour 3 on a white background.
Picture sprite_blocks(const std::vector<std::pair<int, int>>& xy_screen, int line0, u16 colour)
{
    return make_picture([&](int x, int y) {
        for (const auto& s : xy_screen)
            if (x >= s.first && x < s.first + 8 && y >= line0 && y < line0 + 8 && s.second)
                return colour;
        return kDefaultShades[0];
    });
}

TEST_F(Video, TenSpritesPerLineInOamOrder)
{
    put_solid_tile(16, 3);
    io(LCDC_REG) = 0x83;  // background at tile 0 (colour 0), sprites on
    // Entry 0 sits on the line at X = 0 (invisible) and uses a slot; entry 1 at Y = 8 is above
    // the screen and does not. Entries 2-10 are shown, 11 and 12 are the eleventh and twelfth.
    put_sprite(0, 16 + 30, 0, 1, 0);
    put_sprite(1, 8, 20, 1, 0);
    std::vector<std::pair<int, int>> shown;
    for (int i = 2; i <= 12; i++) {
        int x = (i - 2) * 12 + 4;
        put_sprite(i, 16 + 30, x + 8, 1, 0);
        shown.push_back({x, i <= 10});
    }
    draw_frame(GB_ScreenDrawScanline);
    expect_frame(sprite_blocks(shown, 30, 0x0000));
}

TEST_F(Video, BehindBackgroundSprites)
{
    // Background tile 0: colours 0 and 2 in every pairing of neighbours. Window map tile 1: solid 1.
    int mixed[8] = {0, 0, 0, 2, 2, 0, 2, 2};
    for (int r = 0; r < 8; r++)
        put_tile_row(r * 2, mixed);
    put_solid_tile(16, 1);
    memset(gbm->gb.Memory.VideoRAM + 0x1C00, 1, 0x400);
    put_solid_tile(32, 3);
    put_sprite(0, 16 + 8, 8 + 8, 2, 0x80);    // behind, over x 8-15 lines 8-15
    put_sprite(1, 16 + 100, 8 + 8, 2, 0x80);  // behind, over the window from line 96
    struct Case {
        u8 lcdc;
        const char* what;
    } cases[] = {{0xF3, "background and window on"},
                 {0xF2, "background off, window on"},
                 {0xD2, "background and window off"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        io(LCDC_REG) = c.lcdc;
        io(WY_REG) = 96;
        io(WX_REG) = 7;
        draw_frame(GB_ScreenDrawScanline);
        bool bg_on = c.lcdc & 1, win_on = c.lcdc & 0x20;
        expect_frame(make_picture([&](int x, int y) {
            bool in_window = win_on && y >= 96;
            int bgc = in_window ? 1 : (bg_on ? mixed[x % 8] : -1);
            u16 under = bgc < 0 ? kDefaultShades[0] : kDefaultShades[bgc];
            bool sprite = x >= 8 && x < 16 && ((y >= 8 && y < 16) || (y >= 100 && y < 108));
            if (sprite && (!bg_on || bgc == 0))
                return kDefaultShades[3];
            return under;
        }));
    }
}

//----------------------------------------------------------------------------
// Blank lines

TEST_F(Video, LcdOffAndStoppedCpuLines)
{
    struct Case {
        draw_scanline_fn_ptr fn;
        const char* name;
        bool colour;
        int x0, y0;
        u16 off, stopped_sound_on, stopped_sound_off;
    } cases[] = {
        {GB_ScreenDrawScanline, "GB", false, 0, 0, 0x7FFF, 0x7FFF, 0x7FFF},
        {GBC_ScreenDrawScanline, "GBC", true, 0, 0, 0x7FFF, 0x7FFF, 0x0000},
        {GBC_GB_ScreenDrawScanline, "GBC_GB", false, 0, 0, 0x7FFF, 0x0000, 0x0000},
    };
    GB_SoundRegWrite(gbm, 0xFF26, 0x80);
    bool sound_switch_works = GB_SoundHardwareIsOn(gbm) != 0;
    for (const Case& c : cases) {
        for (int mode = 0; mode < 3; mode++) {
            reset_machine();
            fill_maps();
            fill_tiles(true);
            put_sprite(0, 40, 40, 3, 0);
            GB_SetPalette(gbm, 255, 0, 0);  // shade 0 is red: the blank line must not use it
            for (int i = 0; i < 64; i++)
                gbm->gb.Emulator.bg_pal[i] = gbm->gb.Emulator.spr_pal[i] = 0x55;
            gbm->gb.Emulator.SGBEnabled = c.fn == SGB_ScreenDrawScanline;
            u16 want;
            if (mode == 0) {
                gbm->gb.Emulator.lcd_on = 0;
                want = c.off;
            } else {
                gbm->gb.Emulator.cpu_state = CPU_STOPPED;
                bool on = mode == 1;
                if (!sound_switch_works && c.stopped_sound_on != c.stopped_sound_off && on)
                    continue;
                GB_SoundRegWrite(gbm, 0xFF26, on ? 0x80 : 0x00);
                want = on ? c.stopped_sound_on : c.stopped_sound_off;
            }
            u32 fb = gbm->video.cur_fb;
            draw_frame(c.fn);
            EXPECT_EQ(gbm->video.cur_fb, fb ^ 1) << c.name << " toggles after line 143";
            expect_frame(make_picture([&](int, int) { return want; }), c.x0, c.y0);
        }
    }
    GB_SoundRegWrite(gbm, 0xFF26, 0x00);
}

//----------------------------------------------------------------------------
// Colour games

void fill_colour_palettes(void)
{
    for (int i = 0; i < 64; i++) {
        gbm->gb.Emulator.bg_pal[i] = (u8)(i * 37 + 5);
        gbm->gb.Emulator.spr_pal[i] = (u8)(i * 59 + 17);
    }
}

u16 bgc(int pal, int c) { return (u16)gbc_getbgpalcolor(gbm, pal, c); }
u16 sprc(int pal, int c) { return (u16)gbc_getsprpalcolor(gbm, pal, c); }

// Attribute of background map 0 at (row, col), and of the window map 1.
int attr_of(int map, int row, int col) { return ((row * 5 + col * 3 + map * 7) * 29) & 0xEF; }

TEST_F(Video, ColourAttributesOfBackgroundAndWindow)
{
    fill_maps();
    for (int t = 0; t < 256; t++) {
        put_pattern_tile((u32)t * 16, 0, t);
        put_pattern_tile(0x2000 + (u32)t * 16, 1, t);
    }
    for (int map = 0; map < 2; map++)
        for (int i = 0; i < 1024; i++)
            gbm->gb.Memory.VideoRAM[0x3800 + map * 0x400 + i] = (u8)attr_of(map, i / 32, i % 32);
    fill_colour_palettes();
    gbm->gb.Emulator.CGBEnabled = 1;
    const int scx = 37, scy = 201, wx = 87, wy = 70;
    for (u8 lcdc : {(u8)0xF1, (u8)0xF0}) {  // LCDC bit 0 does not switch the background off
        io(LCDC_REG) = lcdc;
        io(SCX_REG) = scx;
        io(SCY_REG) = scy;
        io(WX_REG) = wx;
        io(WY_REG) = wy;
        draw_frame(GBC_ScreenDrawScanline);
        expect_frame(make_picture([&](int x, int y) {
            int map, px, py;
            if (y >= wy && x >= wx - 7) {
                map = 1, px = x + 7 - wx, py = y - wy;
            } else {
                map = 0, px = (x + scx) & 0xFF, py = (y + scy) & 0xFF;
            }
            int a = attr_of(map, py / 8, px / 8);
            int r = (a & 0x40) ? 7 - py % 8 : py % 8;
            int k = (a & 0x20) ? 7 - px % 8 : px % 8;
            int c = pattern((a & 8) ? 1 : 0, map_tile(map, py / 8, px / 8), r, k);
            return bgc(a & 7, c);
        }));
    }
}

TEST_F(Video, ColourSpriteAttributes)
{
    for (int t = 0; t < 256; t++) {
        put_pattern_tile((u32)t * 16, 0, t);
        put_pattern_tile(0x2000 + (u32)t * 16, 1, t);
    }
    fill_colour_palettes();
    gbm->gb.Emulator.CGBEnabled = 1;
    struct Case {
        bool tall;
        int info, tile;
    } cases[] = {{false, 0x05, 40}, {false, 0x2B, 40}, {false, 0x4E, 41},
                 {true, 0x0A, 51},  {true, 0x69, 50},  {true, 0x13, 50}};  // bit 4 is not a palette bit in colour mode
    for (const Case& c : cases) {
        SCOPED_TRACE("info " + std::to_string(c.info));
        memset(gbm->gb.Memory.ObjAttrMem, 0, sizeof(gbm->gb.Memory.ObjAttrMem));
        io(LCDC_REG) = (u8)(0x93 | (c.tall ? 4 : 0));  // map 0 holds tile 0 everywhere
        put_sprite(0, 16 + 33, 8 + 70, c.tile, c.info);
        draw_frame(GBC_ScreenDrawScanline);
        int h = c.tall ? 16 : 8, first = c.tall ? (c.tile & 0xFE) : c.tile, bank = (c.info & 8) ? 1 : 0;
        expect_frame(make_picture([&](int x, int y) {
            u16 bg = bgc(0, pattern(0, 0, y % 8, x % 8));
            int k = x - 70, l = y - 33;
            if (k < 0 || k > 7 || l < 0 || l >= h)
                return bg;
            int row = (c.info & 0x40) ? h - 1 - l : l;
            int col = (c.info & 0x20) ? 7 - k : k;
            int sc = pattern(bank, first + row / 8, row % 8, col);
            return sc ? sprc(c.info & 7, sc) : bg;
        }));
    }
}

TEST_F(Video, ColourPriorityRules)
{
    // Background tile 0 (attribute from the case): colours 0 and 2 in every pairing of neighbours.
    int mixed[8] = {0, 0, 0, 2, 2, 0, 2, 2};
    for (int r = 0; r < 8; r++)
        put_tile_row(r * 2, mixed);
    put_solid_tile(16, 3);
    fill_colour_palettes();
    gbm->gb.Emulator.CGBEnabled = 1;
    struct Case {
        u8 lcdc;
        int bg_attr, info;
        bool over_colour0, over_colour2;
    } cases[] = {
        {0x92, 0x80, 0x80, true, true},                                   // LCDC bit 0 clear: sprites over everything
        {0x92, 0x00, 0x80, true, true},  {0x93, 0x00, 0x00, true, true},  // no priority bits
        {0x93, 0x00, 0x80, true, false},                                  // sprite behind
        {0x93, 0x80, 0x00, true, false},                                  // background tile in front
        {0x93, 0x80, 0x80, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("lcdc " + std::to_string(c.lcdc) + " attr " + std::to_string(c.bg_attr) + " info " +
                     std::to_string(c.info));
        memset(gbm->gb.Memory.VideoRAM + 0x3800, c.bg_attr, 0x400);
        io(LCDC_REG) = c.lcdc;
        put_sprite(0, 16 + 40, 8 + 44, 1, c.info | 2);
        draw_frame(GBC_ScreenDrawScanline);
        expect_frame(make_picture([&](int x, int y) {
            int bc = mixed[x % 8];
            bool in_sprite = x >= 44 && x < 52 && y >= 40 && y < 48;
            if (in_sprite && (bc == 0 ? c.over_colour0 : c.over_colour2))
                return sprc(2, 3);
            return bgc(0, bc);
        }));
    }
}

// Overlapping sprites: the first non-transparent pixel in priority order takes the dot. On
// monochrome hardware (and with OPRI bit 0 on colour hardware) the lower X is in front, equal
// X by OAM order; colour games by OAM order alone. A front pixel hidden by the background
// still takes the dot: the sprite under it does not show there.
TEST_F(Video, OverlappingSpritePriority)
{
    // Entry 0: colour 3 with a transparent left half; entry 1: solid colour 1.
    put_solid_tile(16, 1);
    int half[8] = {0, 0, 0, 0, 3, 3, 3, 3};
    for (int r = 0; r < 8; r++)
        put_tile_row(32 + r * 2, half);
    fill_colour_palettes();
    struct Case {
        bool colour;
        u8 opri;
        int x0, x1;
        int front;      // the entry in front
        int info0, bg;  // entry 0's attributes, the background's colour
    } cases[] = {
        {false, 0, 60, 64, 0, 0x00, 0},   {false, 0, 64, 62, 1, 0x00, 0},  // the lower X in front
        {false, 0, 60, 60, 0, 0x00, 0},                                    // equal X: OAM order
        {false, 0, 60, 62, 0, 0x80, 2},  // entry 0 behind the background hides entry 1 too
        {true, 0xFE, 64, 62, 0, 0x00, 0}, {true, 0xFF, 64, 62, 1, 0x00, 0}, {true, 0xFE, 60, 62, 0, 0x80, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.colour ? "colour" : "mono") << " x " << c.x0 << "/" << c.x1 << " info0 "
                                        << c.info0);
        memset(gbm->gb.Memory.ObjAttrMem, 0, sizeof(gbm->gb.Memory.ObjAttrMem));
        put_solid_tile(0, c.bg);
        gbm->gb.Emulator.CGBEnabled = c.colour ? 1 : 0;
        io(0x6C) = c.opri;
        io(LCDC_REG) = 0x93;  // the map's tile 0 from 0x8000: solid colour c.bg
        put_sprite(0, 16 + 20, c.x0 + 8, 2, c.info0);
        put_sprite(1, 16 + 20, c.x1 + 8, 1, 0);
        draw_frame(c.colour ? GBC_ScreenDrawScanline : GB_ScreenDrawScanline);
        auto sprite = [&](int colour) { return c.colour ? sprc(0, colour) : kDefaultShades[colour]; };
        u16 under = c.colour ? bgc(0, c.bg) : kDefaultShades[c.bg];
        expect_frame(make_picture([&](int x, int y) {
            bool on0 = y >= 20 && y < 28 && x >= c.x0 + 4 && x < c.x0 + 8;
            bool on1 = y >= 20 && y < 28 && x >= c.x1 && x < c.x1 + 8;
            if (on0 && (c.front == 0 || !on1))
                return (c.info0 & 0x80) && c.bg ? under : sprite(3);
            if (on1)
                return sprite(1);
            return under;
        }));
    }
}

TEST_F(Video, PaletteHighBitReachesTheFrameButNotTheColour)
{
    gbm->gb.Emulator.CGBEnabled = 1;
    gbm->gb.Emulator.bg_pal[0] = 0xFF;
    gbm->gb.Emulator.bg_pal[1] = 0xFF;  // bit 7 of the high byte set
    draw_frame(GBC_ScreenDrawScanline);
    EXPECT_EQ(gbm->video.framebuffer[gbm->video.cur_fb ^ 1][0], 0xFFFF);
    std::vector<uint8_t> rgb;
    int w, h;
    gb_frame_rgb(gbm, &rgb, &w, &h);
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 144);
    EXPECT_EQ(rgb[0], 248);
    EXPECT_EQ(rgb[1], 248);
    EXPECT_EQ(rgb[2], 248);
}

//----------------------------------------------------------------------------
// Compatibility mode: a monochrome game coloured by palette memory

TEST_F(Video, CompatibilityModePalettes)
{
    fill_maps();
    fill_tiles(true);
    for (int t = 0; t < 256; t++)
        put_pattern_tile(0x2000 + (u32)t * 16, 1, t);       // bank 1 must be ignored
    memset(gbm->gb.Memory.VideoRAM + 0x3800, 0x6F, 0x800);  // and so must the attributes
    fill_colour_palettes();
    io(LCDC_REG) = 0x93;
    io(BGP_REG) = 0x2D;
    io(OBP0_REG) = 0x1B;
    io(OBP1_REG) = 0xC6;
    put_sprite(0, 16 + 10, 8 + 10, 30, 0x0F);  // palette 0; bank and colour bits ignored
    put_sprite(1, 16 + 10, 8 + 30, 31, 0x10);  // palette 1
    draw_frame(GBC_GB_ScreenDrawScanline);
    expect_frame(make_picture([&](int x, int y) {
        u16 bg = bgc(0, (0x2D >> (2 * bg_colour(0, 0, 0, x, y))) & 3);
        if (y >= 10 && y < 18) {
            if (x >= 10 && x < 18) {
                int c = pattern(0, 30, y - 10, x - 10);
                return c ? sprc(0, (0x1B >> (2 * c)) & 3) : bg;
            }
            if (x >= 30 && x < 38) {
                int c = pattern(0, 31, y - 10, x - 30);
                return c ? sprc(1, (0xC6 >> (2 * c)) & 3) : bg;
            }
        }
        return bg;
    }));
}

TEST_F(Video, CompatibilityModeBackgroundOffIsWhiteUnderAllSprites)
{
    fill_maps();
    fill_tiles(true);
    fill_colour_palettes();
    put_solid_tile(16, 3);
    io(LCDC_REG) = 0xF2;  // window on too, but bit 0 clear hides both
    io(WX_REG) = 7;
    put_sprite(0, 16 + 50, 8 + 50, 1, 0x80);  // marked behind the background
    draw_frame(GBC_GB_ScreenDrawScanline);
    expect_frame(make_picture([&](int x, int y) {
        if (x >= 50 && x < 58 && y >= 50 && y < 58)
            return sprc(0, 3);
        return (u16)0x7FFF;
    }));
    EXPECT_EQ(gbm->gb.Emulator.LCD.window_line, 0u) << "no window line was drawn";
}

//----------------------------------------------------------------------------
// Super Game Boy (picture only)

TEST_F(Video, SuperGameBoyPictureSitsInsideTheFrame)
{
    SGB_Init(gbm);  // power-on palettes: the four grey shades
    fill_maps();
    fill_tiles(true);
    gbm->gb.Emulator.SGBEnabled = 1;
    for (int b = 0; b < 2; b++)
        for (int i = 0; i < FB_WIDTH * FB_HEIGHT; i++)
            gbm->video.framebuffer[b][i] = 0x1234;
    io(SCX_REG) = 17;
    draw_frame(SGB_ScreenDrawScanline);
    expect_frame(make_picture([&](int x, int y) { return shade(0xE4, bg_colour(0, 17, 0, x, y)); }), 48, 40);
    int outside = 0;
    const u16* fb = gbm->video.framebuffer[gbm->video.cur_fb ^ 1];
    for (int y = 0; y < FB_HEIGHT; y++)
        for (int x = 0; x < FB_WIDTH; x++)
            if ((x < 48 || x >= 208 || y < 40 || y >= 184) && fb[y * FB_WIDTH + x] != 0x1234)
                outside++;
    EXPECT_EQ(outside, 0) << "pixels written outside the picture area";
    std::vector<uint8_t> rgb;
    int w, h;
    gb_frame_rgb(gbm, &rgb, &w, &h);
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 224);
}

}  // namespace
