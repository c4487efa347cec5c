// LCD timing at dot resolution: modes, LY and LYC, the STAT line's rising edges,
// VBlank and frames, the CPU's VRAM/OAM/palette locks, and a palette written in
// the middle of a frame. The LCD is driven dot by dot through gb_lcd_clock.
#include <cstring>
#include <functional>

#include "core/cpu.h"
#include "core/instance.h"
#include "core/lcd_inline.h"
#include "core/memory.h"
#include "core/video.h"
#include "testutil.h"

namespace {

u32 rd(u32 a) { return GB_MemRead8(gbm, a); }
// IF with the requests raised in this M-cycle, which reach IF at the next one.
static u32 requested() { return GB_MemRead8(gbm, 0xFF0F) | gbm->gb.Emulator.irq_next_cycle; }
static void clear_requests()
{
    GB_MemWrite8(gbm, 0xFF0F, 0x00);
    gbm->gb.Emulator.irq_next_cycle = 0;
}

void wr(u32 a, u32 v) { GB_MemWrite8(gbm, a, v); }

// A machine idling in a loop with interrupts off; the tests move the LCD themselves.
void boot(int hw)
{
    fx::Fixture f = tu_fixture_with_stack(0xDFF0, hw == HW_GBC || hw == HW_GBA);
    f.label("idle").jr("idle");
    ASSERT_TRUE(tu_load(f.build(), hw));
}

// One M-cycle at normal speed at a time, as the CPU sees the LCD.
void dots(u32 n)
{
    for (u32 i = 0; i < n; i += 4)
        gb_lcd_clock(gbm, 4);
}

// Advances dot by dot to line `line`, dot `dot` of the running LCD.
void go_to(u32 line, u32 dot)
{
    for (int guard = 0; guard < 2 * 70224; guard++) {
        if (gbm->gb.Emulator.CurrentScanLine == line && (u32)gbm->gb.Emulator.Clocks == dot)
            return;
        gb_lcd_clock(gbm, 1);
    }
    FAIL() << "never reached line " << line << " dot " << dot;
}

// The dot of the current line at which STAT first reads `mode`, at most `limit` dots on.
int dot_of_mode(u32 mode, u32 limit = 456)
{
    for (u32 i = 0; i <= limit; i++) {
        if ((rd(0xFF41) & 3) == mode)
            return gbm->gb.Emulator.Clocks;
        gb_lcd_clock(gbm, 1);
    }
    return -1;
}

class LcdTiming : public ::testing::Test {
protected:
    void TearDown() override { tu_unload(); }
};

// ---------------------------------------------------------------- switching on

// What the CPU reads d dots after switching the LCD on (monochrome hardware):
// line 0 has no mode 2 and ends after 452 dots, lines 1 and 2 are normal.
TEST_F(LcdTiming, FirstLinesAfterSwitchingOn)
{
    struct Case {
        u32 d;
        u8 ly, stat_lyc0, stat_lyc1;
        bool oam_read, oam_write, vram_read, vram_write;
    } cases[] = {
        {8, 0, 0x84, 0x80, true, true, true, true},       {76, 0, 0x84, 0x80, true, true, true, true},
        {80, 0, 0x87, 0x83, false, false, false, false},  {248, 0, 0x87, 0x83, false, false, false, false},
        {252, 0, 0x84, 0x80, true, true, true, true},     {448, 0, 0x84, 0x80, true, true, true, true},
        {452, 1, 0x80, 0x80, false, true, true, true},    {456, 1, 0x82, 0x86, false, false, true, true},
        {528, 1, 0x82, 0x86, false, false, true, true},   {532, 1, 0x82, 0x86, false, true, false, true},
        {536, 1, 0x83, 0x87, false, false, false, false}, {704, 1, 0x83, 0x87, false, false, false, false},
        {708, 1, 0x80, 0x84, true, true, true, true},     {904, 1, 0x80, 0x84, true, true, true, true},
        {908, 2, 0x80, 0x80, false, true, true, true},    {912, 2, 0x82, 0x82, false, false, true, true},
        {988, 2, 0x82, 0x82, false, true, false, true},   {992, 2, 0x83, 0x83, false, false, false, false},
    };
    boot(HW_GB);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "dot " << c.d);
        for (u32 lyc = 0; lyc < 2; lyc++) {
            wr(0xFF40, 0x11);
            wr(0xFF41, 0x00);
            wr(0xFF45, lyc);
            gbm->gb.Memory.ObjAttrMem[0] = 0x00;
            GB_VideoOAMChanged(gbm);
            gbm->gb.Memory.VideoRAM[0] = 0x00;
            wr(0xFF40, 0x91);
            dots(c.d);
            EXPECT_EQ(rd(0xFF44), c.ly);
            EXPECT_EQ(rd(0xFF41), lyc ? c.stat_lyc1 : c.stat_lyc0) << "LYC " << lyc;
            EXPECT_EQ(rd(0xFE00), c.oam_read ? 0x00u : 0xFFu);
            EXPECT_EQ(rd(0x8000), c.vram_read ? 0x00u : 0xFFu);
            wr(0xFE00, 0x81);
            wr(0x8000, 0x81);
            EXPECT_EQ(gbm->gb.Memory.ObjAttrMem[0], c.oam_write ? 0x81 : 0x00);
            EXPECT_EQ(gbm->gb.Memory.VideoRAM[0], c.vram_write ? 0x81 : 0x00);
        }
    }
}

TEST_F(LcdTiming, LcdOffShowsLineZeroModeZeroAndFreezesTheCoincidenceBit)
{
    boot(HW_GB);
    wr(0xFF45, 5);
    go_to(5, 100);  // mode 3 of line 5, LY = LYC
    ASSERT_EQ(rd(0xFF41) & 7, 7u);
    wr(0xFF40, 0x11);
    EXPECT_EQ(rd(0xFF44), 0u);
    EXPECT_EQ(rd(0xFF41) & 7, 4u);  // mode 0, coincidence kept
    wr(0xFF45, 0);                  // the comparator does not run
    dots(1000);
    EXPECT_EQ(rd(0xFF41) & 7, 4u);
    EXPECT_EQ(rd(0x8000), gbm->gb.Memory.VideoRAM[0]);  // nothing locked
    wr(0xFF40, 0x91);                                   // on: LY 0 against LYC 0
    EXPECT_EQ(rd(0xFF41) & 7, 4u);
}

// ---------------------------------------------------------------- mode 3 length

TEST_F(LcdTiming, Mode0StartsLaterWithFineScrollWindowAndSprites)
{
    struct Case {
        const char* name;
        u8 scx, lcdc, wx;
        int sprites_x[3];  // -1: none
        u32 mode0_at;
    } cases[] = {
        {"scx 0", 0, 0x91, 0, {-1, -1, -1}, 253},
        {"scx 1", 1, 0x91, 0, {-1, -1, -1}, 254},
        {"scx 2", 2, 0x91, 0, {-1, -1, -1}, 255},
        {"scx 3", 3, 0x91, 0, {-1, -1, -1}, 256},
        {"scx 4", 4, 0x91, 0, {-1, -1, -1}, 257},
        {"scx 5", 5, 0x91, 0, {-1, -1, -1}, 258},
        {"scx 6", 6, 0x91, 0, {-1, -1, -1}, 259},
        {"scx 7", 7, 0x91, 0, {-1, -1, -1}, 260},
        {"scx 8 is a whole tile", 8, 0x91, 0, {-1, -1, -1}, 253},
        {"window from x 0", 0, 0xB1, 7, {-1, -1, -1}, 259},
        {"window past the right edge", 0, 0xB1, 167, {-1, -1, -1}, 253},
        {"sprites switched off", 0, 0x91, 0, {8, -1, -1}, 253},
        {"sprite on a tile boundary", 0, 0x93, 0, {8, -1, -1}, 264},
        {"sprite at x 0", 0, 0x93, 0, {0, -1, -1}, 264},
        {"two sprites on one tile", 0, 0x93, 0, {8, 9, -1}, 270},
        {"two sprites at x 0", 0, 0x93, 0, {0, 0, -1}, 270},
        {"sprite at x 0 waits a whole fetch whatever the scroll", 3, 0x93, 0, {0, -1, -1}, 267},
        {"sprites on two tiles", 0, 0x93, 0, {8, 16, -1}, 275},
        {"sprite late in its tile", 0, 0x93, 0, {14, -1, -1}, 259},
        {"sprite off the right edge", 0, 0x93, 0, {170, -1, -1}, 253},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(HW_GB);
        wr(0xFF40, 0x11);
        memset(gbm->gb.Memory.ObjAttrMem, 0, sizeof(gbm->gb.Memory.ObjAttrMem));
        for (int i = 0; i < 3; i++)
            if (c.sprites_x[i] >= 0) {
                gbm->gb.Memory.ObjAttrMem[i * 4] = 16 + 10;  // lines 10-17
                gbm->gb.Memory.ObjAttrMem[i * 4 + 1] = (u8)c.sprites_x[i];
            }
        GB_VideoOAMChanged(gbm);
        wr(0xFF43, c.scx);
        wr(0xFF4A, 0);
        wr(0xFF4B, c.wx);
        wr(0xFF41, 0x08);  // mode 0 source
        wr(0xFF40, c.lcdc);
        go_to(12, 200);
        EXPECT_EQ(dot_of_mode(0), (int)c.mode0_at);
        // The mode 0 request comes a dot ahead of the mode bits.
        go_to(13, c.mode0_at - 3);
        clear_requests();
        gb_lcd_clock(gbm, 1);
        EXPECT_EQ(requested() & 2, 0u);
        gb_lcd_clock(gbm, 1);
        EXPECT_EQ(requested() & 2, 2u);
        EXPECT_EQ(rd(0xFF41) & 3, 3u);
    }
}

// A register written during the transfer changes the rest of it: its end moves as the pixel
// pipeline says (the window's fetch, a sprite's, the fine scroll taken as it starts).
TEST_F(LcdTiming, WritesDuringTheTransferMoveItsEnd)
{
    struct Case {
        const char* name;
        u8 lcdc, wx, sprite_x;  // sprite_x 0: none
        u32 at;                 // line dot of the write
        u16 reg;
        u8 value;
        u32 mode0_at;
    } cases[] = {
        {"window switched on before its column", 0x91, 87, 0, 100, 0xFF40, 0xB1, 259},
        {"window switched on after its column", 0x91, 87, 0, 240, 0xFF40, 0xB1, 253},
        {"window moved ahead of the pixels", 0xB1, 167, 0, 100, 0xFF4B, 87, 259},
        {"window moved off the line", 0xB1, 87, 0, 100, 0xFF4B, 167, 253},
        {"fine scroll after it is taken", 0x91, 0, 0, 100, 0xFF43, 5, 253},
        {"fine scroll before it is taken", 0x91, 0, 0, 80, 0xFF43, 5, 258},
        {"sprites switched off before the sprite", 0x93, 0, 88, 120, 0xFF40, 0x91, 253},
        {"sprites switched off after it", 0x93, 0, 88, 240, 0xFF40, 0x91, 264},
        {"a palette changes no timing", 0x93, 0, 88, 120, 0xFF47, 0x1B, 264},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boot(HW_GB);
        wr(0xFF40, 0x11);
        memset(gbm->gb.Memory.ObjAttrMem, 0, sizeof(gbm->gb.Memory.ObjAttrMem));
        if (c.sprite_x) {
            gbm->gb.Memory.ObjAttrMem[0] = 16 + 10;  // lines 10-17
            gbm->gb.Memory.ObjAttrMem[1] = c.sprite_x;
        }
        GB_VideoOAMChanged(gbm);
        wr(0xFF43, 0);
        wr(0xFF4A, 0);
        wr(0xFF4B, c.wx);
        wr(0xFF40, c.lcdc);
        go_to(12, c.at);
        wr(c.reg, c.value);
        EXPECT_EQ(dot_of_mode(0), (int)c.mode0_at);
    }
}

// ---------------------------------------------------------------- LY, LYC, line 153

TEST_F(LcdTiming, LyAndCoincidenceAroundLine153)
{
    struct Case {
        u32 line, dot, lyc;
        u8 ly;
        bool coincidence;
        u8 mode;
    } cases[] = {
        {152, 452, 152, 152, true, 1}, {153, 0, 153, 153, false, 1}, {153, 4, 153, 0, true, 1},
        {153, 8, 153, 0, false, 1},    {153, 8, 0, 0, false, 1},     {153, 12, 0, 0, true, 1},
        {153, 452, 0, 0, true, 1},     {0, 0, 0, 0, true, 1},        {0, 4, 0, 0, true, 2},
        {1, 0, 1, 1, false, 0},        {1, 4, 1, 1, true, 2},        {144, 0, 144, 144, false, 0},
        {144, 4, 144, 144, true, 1},
    };
    boot(HW_GB);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "line " << c.line << " dot " << c.dot << " LYC " << c.lyc);
        wr(0xFF45, c.lyc);
        go_to(c.line, c.dot);
        EXPECT_EQ(rd(0xFF44), c.ly);
        EXPECT_EQ((rd(0xFF41) & 4) != 0, c.coincidence);
        EXPECT_EQ(rd(0xFF41) & 3, c.mode);
    }
}

// ---------------------------------------------------------------- the STAT line

// Requests per frame for each selection: only rising edges of the OR-ed line count.
TEST_F(LcdTiming, StatRequestsPerFrameAreRisingEdges)
{
    struct Case {
        const char* name;
        u8 stat, lyc;
        int per_frame;
    } cases[] = {
        {"nothing selected", 0x00, 0, 0},
        {"mode 0: one per visible line", 0x08, 200, 144},
        {"mode 1: once", 0x10, 200, 1},
        {"mode 2: each visible line and entering line 144", 0x20, 200, 145},
        {"mode 0 and 1: the line drops between them", 0x18, 200, 145},
        {"coincidence on line 5", 0x40, 5, 1},
        {"coincidence on line 153", 0x40, 153, 1},
        {"coincidence on line 0", 0x40, 0, 1},
        {"mode 0 with coincidence on 5: line 5 rises with the coincidence", 0x48, 5, 144},
        {"every source: only mode 3 lowers the line", 0x78, 200, 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boot(HW_GB);
        wr(0xFF45, c.lyc);
        wr(0xFF41, c.stat);
        go_to(100, 0);
        int requests = 0;
        for (int i = 0; i < 3 * 70224; i += 4) {
            clear_requests();
            gb_lcd_clock(gbm, 4);
            requests += (requested() & 2) != 0;
        }
        EXPECT_EQ(requests, 3 * c.per_frame);
    }
}

TEST_F(LcdTiming, VBlankAndFramesAtLine144)
{
    boot(HW_GB);
    go_to(144, 0);
    clear_requests();
    gbm->gb.Emulator.FrameDrawn = 0;
    dots(4);
    EXPECT_EQ(requested() & 1, 1u);
    EXPECT_EQ(gbm->gb.Emulator.FrameDrawn, 1u);
    EXPECT_EQ(rd(0xFF41) & 3, 1u);
    // The next one a frame later.
    gbm->gb.Emulator.FrameDrawn = 0;
    dots(70224 - 4);
    EXPECT_EQ(gbm->gb.Emulator.FrameDrawn, 0u);
    dots(4);
    EXPECT_EQ(gbm->gb.Emulator.FrameDrawn, 1u);
}

TEST_F(LcdTiming, FramesGoOnWhiteWhileTheLcdIsOff)
{
    for (bool toggling : {false, true}) {
        SCOPED_TRACE(toggling ? "switched off and on all the time" : "off");
        boot(HW_GB);
        go_to(50, 0);
        wr(0xFF41, 0x78);
        wr(0xFF45, 1);
        wr(0xFF40, 0x11);
        clear_requests();
        int frames = 0;
        for (int i = 0; i < 5 * 70224; i += 4) {
            if (toggling && i % 20000 == 0)
                wr(0xFF40, (i / 20000) % 2 ? 0x91 : 0x11);
            gbm->gb.Emulator.FrameDrawn = 0;
            gb_lcd_clock(gbm, 4);
            frames += gbm->gb.Emulator.FrameDrawn;
        }
        EXPECT_GE(frames, 4);
        EXPECT_LE(frames, 5);
        if (!toggling) {
            EXPECT_EQ(requested() & 3, 0u);  // nothing requested while off
            for (int y = 0; y < 144; y++)
                for (int x = 0; x < 160; x++)
                    ASSERT_EQ(gbm->video.framebuffer[gbm->video.cur_fb ^ 1][y * 256 + x], 0x7FFF) << x << "," << y;
        }
    }
}

// ---------------------------------------------------------------- the STAT write quirk

TEST_F(LcdTiming, StatWriteRaisesTheLineOnMonochromeHardware)
{
    struct Where {
        const char* name;
        u32 line, dot, lyc;
        bool raises;  // on monochrome hardware with the LCD on
    } wheres[] = {
        {"mode 2", 10, 40, 200, true},  {"mode 3", 10, 100, 200, false}, {"mode 3 on LY=LYC", 10, 100, 10, true},
        {"mode 0", 10, 300, 200, true}, {"mode 1", 150, 100, 200, true},
    };
    for (int hw = HW_GB; hw <= HW_GBA; hw++)
        for (const Where& w : wheres)
            for (bool lcd : {true, false}) {
                SCOPED_TRACE(testing::Message() << "hw " << hw << " " << w.name << " lcd " << lcd);
                boot(hw);
                wr(0xFF41, 0x00);
                wr(0xFF45, w.lyc);
                go_to(w.line, w.dot);
                if (!lcd)
                    wr(0xFF40, 0x11);
                clear_requests();
                wr(0xFF41, 0x00);  // selects nothing
                EXPECT_EQ((requested() & 2) != 0, hw <= HW_SGB2 && lcd && w.raises);
            }
}

// ---------------------------------------------------------------- palette memory

TEST_F(LcdTiming, ColourPaletteDataIsLockedInMode3ButTheIndexSteps)
{
    boot(HW_GBC);
    gbm->gb.Emulator.spr_pal[0] = 0;
    go_to(10, 40);  // mode 2: open
    wr(0xFF68, 0x80);
    wr(0xFF69, 0x12);
    EXPECT_EQ(gbm->gb.Emulator.bg_pal[0], 0x12u);
    go_to(10, 100);  // mode 3
    ASSERT_EQ(rd(0xFF41) & 3, 3u);
    wr(0xFF69, 0x34);  // dropped, the index still steps
    wr(0xFF6A, 0x80);
    wr(0xFF6B, 0x56);
    EXPECT_EQ(rd(0xFF69), 0xFFu);
    EXPECT_EQ(rd(0xFF68), 0xC2u);
    EXPECT_EQ(rd(0xFF6A), 0xC1u);
    EXPECT_EQ(gbm->gb.Emulator.bg_pal[1], 0xFFu);
    EXPECT_NE(gbm->gb.Emulator.spr_pal[0], 0x56u);
    go_to(10, 300);  // mode 0
    wr(0xFF69, 0x78);
    EXPECT_EQ(gbm->gb.Emulator.bg_pal[2], 0x78u);
    wr(0xFF68, 0x02);
    EXPECT_EQ(rd(0xFF69), 0x78u);
}

// ---------------------------------------------------------------- a palette changed mid-frame

// A colour program sets colour 0 of background palette 0 to red in the vertical blank and
// to blue in the horizontal blank of line 72: lines 0-72 are red, 73-143 blue.
TEST_F(LcdTiming, PaletteWrittenMidFrameShowsFromTheNextLine)
{
    const u16 red = 0x001F, blue = 0x7C00;
    fx::Fixture f = tu_fixture_with_stack(0xDFF0, true);
    auto colour0 = [&](u16 c) {
        f.db({0x3E, 0x80, 0xE0, 0x68});            // BCPS = 0x80
        f.db({0x3E, (u8)(c & 0xFF), 0xE0, 0x69});  // low byte
        f.db({0x3E, (u8)(c >> 8), 0xE0, 0x69});    // high byte
    };
    auto wait_ly = [&](const std::string& l, u8 line) { f.label(l).db({0xF0, 0x44, 0xFE, line}).jr(fx::NZ, l); };
    auto wait_mode = [&](const std::string& l, u8 mode) {
        f.label(l).db({0xF0, 0x41, 0xE6, 0x03, 0xFE, mode}).jr(fx::NZ, l);
    };
    f.label("frame");
    wait_ly("vbl", 144);
    colour0(red);
    wait_ly("line72", 72);
    wait_mode("m3", 3);
    wait_mode("m0", 0);
    colour0(blue);
    f.jp("frame");
    ASSERT_TRUE(tu_load(f.build(), HW_GBC));
    memset(gbm->gb.Memory.VideoRAM, 0, sizeof(gbm->gb.Memory.VideoRAM));  // colour 0 everywhere
    tu_run_frames(4);
    for (int y = 0; y < 144; y++)
        for (int x = 0; x < 160; x += 53)
            ASSERT_EQ(gbm->video.framebuffer[gbm->video.cur_fb ^ 1][y * 256 + x] & 0x7FFF, y <= 72 ? red : blue)
                << x << "," << y;
}

}  // namespace
