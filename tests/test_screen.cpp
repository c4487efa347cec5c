// Desktop driver pieces that need no window: key words, key table, MBC7 tilt,
// frame slot rule, picture conversions, screenshot naming; and the demo
// cartridge the desktop program ships.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>

#include "common/input_keys.h"
#include "common/screen_filters.h"
#include "core/general.h"
#include "core/instance.h"
#include "core/memory.h"
#include "core/rom.h"
#include "core/video.h"
#include "testutil.h"
#include "vantle/files.h"

namespace {

// The key table and the speed-up key are globals shared by all tests. The guard copies them when
// constructed and puts them back on leaving the scope, also after a failed ASSERT, so it must be
// declared before the first change. `saved` needs the same shape as player_key, since its size
// sets the length of both copies.
struct KeyTableGuard {
    int saved[4][P_NUM_KEYS];
    int saved_speedup;
    KeyTableGuard()
    {
        memcpy(saved, player_key, sizeof(saved));
        saved_speedup = player_key_speedup;
    }
    ~KeyTableGuard()
    {
        memcpy(player_key, saved, sizeof(saved));
        player_key_speedup = saved_speedup;
    }
};

// Builds a key state with just the given codes held and returns one player's word. The words start
// at -1, so a player the function skips shows up as -1 and not as "nothing held". Codes index the
// array unchecked and must lie below HOST_KEY_CODES.
int keys_for(std::initializer_list<int> held, int multiplayer, int player)
{
    u8 state[HOST_KEY_CODES] = {};
    for (int k : held)
        state[k] = 1;
    int keys[4] = {-1, -1, -1, -1};
    gb_input_read_keys(state, HOST_KEY_CODES, multiplayer, keys);
    return keys[player];
}

}  // namespace

TEST(InputKeys, DefaultAssignmentsGiveTheJoypadBits)
{
    struct Case {
        int key;
        int bits;
    } cases[] = {
        {'x', KEY_BIT_A},
        {'z', KEY_BIT_B},
        {HOST_KEY_RETURN, KEY_BIT_START},
        {HOST_KEY_RSHIFT, KEY_BIT_SELECT},
        {HOST_KEY_RIGHT, KEY_BIT_RIGHT},
        {HOST_KEY_LEFT, KEY_BIT_LEFT},
        {HOST_KEY_UP, KEY_BIT_UP},
        {HOST_KEY_DOWN, KEY_BIT_DOWN},
        {HOST_KEY_SPACE, KEY_BIT_SPEEDUP},
        {'a', 0},
        {HOST_KEY_LSHIFT, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(keys_for({c.key}, 0, 0), c.bits) << "key " << c.key;
    EXPECT_EQ(keys_for({HOST_KEY_UP, HOST_KEY_LEFT, 'x', HOST_KEY_RETURN}, 0, 0),
              KEY_BIT_UP | KEY_BIT_LEFT | KEY_BIT_A | KEY_BIT_START);
}

TEST(InputKeys, OtherPlayersOnlyWithMultiplayerAndNeverSpeedUp)
{
    KeyTableGuard guard;
    Config_Controls_Set_Key(1, P_KEY_A, 'q');
    Config_Controls_Set_Key(3, P_KEY_DOWN, 'k');
    // With multiplayer off the other players' words are still written, as 0; the helper's -1 would
    // show otherwise.
    EXPECT_EQ(keys_for({'q', 'k', HOST_KEY_SPACE}, 0, 1), 0);
    EXPECT_EQ(keys_for({'q', 'k', HOST_KEY_SPACE}, 0, 3), 0);
    EXPECT_EQ(keys_for({'q', 'k', HOST_KEY_SPACE}, 1, 1), KEY_BIT_A);
    EXPECT_EQ(keys_for({'q', 'k', HOST_KEY_SPACE}, 1, 3), KEY_BIT_DOWN);
    EXPECT_EQ(keys_for({'q', 'k', HOST_KEY_SPACE}, 1, 2), 0);
    // 'q' and 'k' are held too, but belong to players 1 and 3, so player 0 gets just the speed-up
    // bit.
    EXPECT_EQ(keys_for({'q', 'k', HOST_KEY_SPACE}, 1, 0), KEY_BIT_SPEEDUP);
}

TEST(InputKeys, SharedKeyUnassignedAndOutOfRangeCodes)
{
    KeyTableGuard guard;
    // Two controls on one host key both read as held.
    Config_Controls_Set_Key(0, P_KEY_B, 'x');
    EXPECT_EQ(keys_for({'x'}, 0, 0), KEY_BIT_A | KEY_BIT_B);
    // No key (code 0) is never held, even if the array says so.
    Config_Controls_Set_Key(0, P_KEY_START, HOST_KEY_NONE);
    EXPECT_EQ(keys_for({0}, 0, 0), 0);
    // A code beyond the key-state array reads as not held, not past its end.
    Config_Controls_Set_Key(0, P_KEY_SELECT, 400);
    // All 16 entries are 0, so a set bit could come only from reading beyond them.
    u8 small[16] = {};
    int keys[4];
    gb_input_read_keys(small, 16, 0, keys);
    EXPECT_EQ(keys[0], 0);
    // A null array with length 0 must not be touched. The OR of the four words is 0 only if each
    // was written as 0.
    gb_input_read_keys(nullptr, 0, 1, keys);
    EXPECT_EQ(keys[0] | keys[1] | keys[2] | keys[3], 0);
}

TEST(InputKeys, SpeedUpKeyIsSharedAndBadIndicesAreRefused)
{
    KeyTableGuard guard;
    // Set through player 2 but read back through 0 and 3: the speed-up key is a single variable,
    // not an entry per player.
    Config_Controls_Set_Key(2, P_KEY_SPEEDUP, HOST_KEY_TAB);
    EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_SPEEDUP), HOST_KEY_TAB);
    EXPECT_EQ(Config_Controls_Get_Key(3, P_KEY_SPEEDUP), HOST_KEY_TAB);
    EXPECT_EQ(player_key_speedup, HOST_KEY_TAB);

    // A snapshot of the whole table shows that a refused index changes no other player's or
    // control's entry either. Reading with a bad index gives HOST_KEY_NONE.
    int before[4][P_NUM_KEYS];
    memcpy(before, player_key, sizeof(before));
    Config_Controls_Set_Key(4, P_KEY_A, 'a');
    Config_Controls_Set_Key(-1, P_KEY_A, 'a');
    Config_Controls_Set_Key(0, P_NUM_KEYS, 'a');
    EXPECT_EQ(memcmp(before, player_key, sizeof(before)), 0);
    EXPECT_EQ(Config_Controls_Get_Key(7, P_KEY_A), HOST_KEY_NONE);
    EXPECT_EQ(Config_Controls_Get_Key(0, P_NUM_KEYS), HOST_KEY_NONE);
}

TEST(Mbc7Tilt, UpTiltClimbsToItsLimitThenDriftsBack)
{
    gbm->gb.Emulator.MBC7.sensorX = 0x7FF;
    gbm->gb.Emulator.MBC7.sensorY = 0x7FF;
    GB_Input_Update_MBC7(gbm, 1, 0, 0, 0);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorY, 2049u);
    // 2 per call while at most 2146: from the odd centre it stops at 2147.
    for (int i = 0; i < 100; i++)
        GB_Input_Update_MBC7(gbm, 1, 0, 0, 0);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorY, 2147u);
    // Held both ways: up wins.
    GB_Input_Update_MBC7(gbm, 1, 1, 0, 0);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorY, 2147u);
    // Down from above 2097 drops by 100 in one call.
    GB_Input_Update_MBC7(gbm, 0, 1, 0, 0);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorY, 2047u);
    // Released: around the centre by one per call.
    GB_Input_Update_MBC7(gbm, 0, 0, 0, 0);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorY, 2048u);
    GB_Input_Update_MBC7(gbm, 0, 0, 0, 0);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorY, 2047u);
    gbm->gb.Emulator.MBC7.sensorY = 2100;
    GB_Input_Update_MBC7(gbm, 0, 0, 0, 0);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorY, 2099u);
}

TEST(Mbc7Tilt, DownFarAndLowLimitAndSideways)
{
    gbm->gb.Emulator.MBC7.sensorY = 0x7FF;
    for (int i = 0; i < 200; i++)
        GB_Input_Update_MBC7(gbm, 0, 1, 0, 0);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorY, 1947u);  // 2 per call while above 1947
    gbm->gb.Emulator.MBC7.sensorY = 1000;
    GB_Input_Update_MBC7(gbm, 1, 0, 0, 0);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorY, 1100u);  // far below: 100 per call

    gbm->gb.Emulator.MBC7.sensorX = 0x7FF;
    for (int i = 0; i < 100; i++)
        GB_Input_Update_MBC7(gbm, 0, 0, 0, 1);  // left
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorX, 2147u);
    GB_Input_Update_MBC7(gbm, 0, 0, 1, 1);  // left wins over right
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorX, 2147u);
    for (int i = 0; i < 200; i++)
        GB_Input_Update_MBC7(gbm, 0, 0, 1, 0);  // right
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorX, 1947u);
}

TEST(FrameSlot, SixteenOrSeventeenMillisecondsByFrameCount)
{
    struct Case {
        u32 framecount, elapsed;
        bool open;
    } cases[] = {
        {0, 15, false},  {0, 16, true},  {6, 16, true},  {7, 16, false}, {7, 17, true},
        {19, 16, false}, {19, 17, true}, {20, 16, true}, {26, 16, true}, {27, 16, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(gb_frame_slot_open(1000 + c.elapsed, 1000, c.framecount), c.open)
            << "frame " << c.framecount << " after " << c.elapsed << " ms";
        EXPECT_EQ(gb_frame_slot_wait(1000 + c.elapsed, 1000, c.framecount) == 0, c.open);
    }
    EXPECT_EQ(gb_frame_slot_wait(1005, 1000, 8), 12u);
    // Across the wrap of the tick counter.
    EXPECT_TRUE(gb_frame_slot_open(10, 0xFFFFFFF0u, 0));
    EXPECT_EQ(gb_frame_slot_wait(5, 0xFFFFFFFEu, 7), 10u);

    // Twenty paced frames need 7 x 16 + 13 x 17 ms.
    u32 t = 0, last = 0;
    for (u32 frame = 0; frame < 20; frame++) {
        t += gb_frame_slot_wait(t, last, frame);
        last = t;
    }
    EXPECT_EQ(t, 7u * 16 + 13u * 17);
}

namespace {

// EXPECT_EQ needs operator== to compare two colours as a whole.
struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};

// Every byte starts as 0xAA, so bytes the conversion leaves alone can be recognised. At 160 pixels
// a row holds 640 picture bytes and 12 of padding, and code that took the width for the pitch
// would put later rows in the wrong place.
std::vector<u8> staging(int w, int h, int* pitch)
{
    *pitch = w * 4 + 12;  // a padded pitch, as a surface may have
    return std::vector<u8>((size_t)*pitch * h, 0xAA);
}

// The pitch counts bytes and x counts pixels of 4 bytes; the fourth byte is not part of the
// colour.
Rgb at(const std::vector<u8>& buf, int pitch, int x, int y)
{
    const u8* p = &buf[(size_t)y * pitch + x * 4];
    return {p[0], p[1], p[2]};
}

struct VideoGuard {
    u32 hw, sgb, b, rc, fb;
    VideoGuard()
        : hw(gbm->gb.Emulator.HardwareType),
          sgb(gbm->gb.Emulator.SGBEnabled),
          b(blur),
          rc(realcolors),
          fb(gbm->video.cur_fb)
    {
    }
    ~VideoGuard()
    {
        gbm->gb.Emulator.HardwareType = hw;
        gbm->gb.Emulator.SGBEnabled = sgb;
        blur = b;
        realcolors = rc;
        gbm->video.cur_fb = fb;
    }
};

}  // namespace

TEST(ScreenConvert, FormulasOfEachConversion)
{
    VideoGuard guard;
    gbm->gb.Emulator.HardwareType = HW_GB;
    gbm->video.cur_fb = 1;  // finished frame is buffer 0
    u16* done = gbm->video.framebuffer[0];
    u16* prev = gbm->video.framebuffer[1];
    done[0] = 0x7FFF;                              // white
    done[1] = 0x001F;                              // red
    done[2] = 0x8000 | (7 << 10) | (21 << 5) | 3;  // bit 15 carries nothing
    prev[0] = 0x7FFF;
    prev[1] = 0x0000;
    prev[2] = (7 << 10) | (21 << 5) | 3;

    struct Case {
        u32 blur, real;
        Rgb white, red, mixed;
    } cases[] = {
        {0, 0, {248, 248, 248}, {248, 0, 0}, {24, 168, 56}},
        {0, 1, {248, 248, 248}, {201, 0, 46}, {(13 * 3 + 2 * 21 + 7) / 2, 6 * 21 + 2 * 7, (9 + 42 + 77) / 2}},
        // Blur of a still pixel is the plain colour; red over black averages.
        {1, 0, {248, 248, 248}, {124, 0, 0}, {24, 168, 56}},
        {1,
         1,
         {248, 248, 248},
         {(13 * 15) / 2, 0, (3 * 15) / 2},
         {(13 * 3 + 2 * 21 + 7) / 2, 6 * 21 + 2 * 7, (9 + 42 + 77) / 2}},
    };
    for (const Case& c : cases) {
        blur = c.blur;
        realcolors = c.real;
        int pitch;
        std::vector<u8> buf = staging(160, 144, &pitch);
        gb_scr_convert(gbm, buf.data(), pitch);
        EXPECT_EQ(at(buf, pitch, 0, 0), c.white) << "blur " << c.blur << " real " << c.real;
        EXPECT_EQ(at(buf, pitch, 1, 0), c.red) << "blur " << c.blur << " real " << c.real;
        EXPECT_EQ(at(buf, pitch, 2, 0), c.mixed) << "blur " << c.blur << " real " << c.real;
        EXPECT_EQ(buf[3], 0);  // fourth byte of a pixel stays 0
        EXPECT_EQ(buf[160 * 4], 0xAA) << "wrote past the picture width";
    }
}

TEST(ScreenConvert, HardwareTypeChoosesSizeAndFilters)
{
    VideoGuard guard;
    gbm->video.cur_fb = 0;  // finished frame is buffer 1
    for (int i = 0; i < FB_WIDTH * FB_HEIGHT; i++) {
        gbm->video.framebuffer[1][i] = 0x001F;
        gbm->video.framebuffer[0][i] = 0x0000;
    }
    struct Case {
        u32 hw, blur, real;
        int w, h;
        Rgb pixel;
    } cases[] = {
        {HW_SGB, 1, 1, 256, 224, {248, 0, 0}},                                          // switches ignored, whole frame
        {HW_SGB2, 0, 1, 256, 224, {248, 0, 0}}, {HW_GBA, 0, 1, 160, 144, {248, 0, 0}},  // real colours ignored
        {HW_GBA, 1, 1, 160, 144, {124, 0, 0}},                                          // blur kept
        {HW_GBC, 0, 1, 160, 144, {201, 0, 46}}, {HW_GBP, 1, 0, 160, 144, {124, 0, 0}},
    };
    for (const Case& c : cases) {
        gbm->gb.Emulator.HardwareType = c.hw;
        gbm->gb.Emulator.SGBEnabled = c.hw == HW_SGB || c.hw == HW_SGB2;
        blur = c.blur;
        realcolors = c.real;
        int w, h;
        GB_MachinePictureSize(gbm, &w, &h);
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        int pitch;
        std::vector<u8> buf = staging(256, 224, &pitch);
        gb_scr_convert(gbm, buf.data(), pitch);
        EXPECT_EQ(at(buf, pitch, c.w - 1, c.h - 1), c.pixel) << "hardware " << c.hw;
        if (c.w == 160) {
            EXPECT_EQ(buf[(size_t)143 * pitch + 160 * 4], 0xAA) << "hardware " << c.hw;
            EXPECT_EQ(buf[(size_t)144 * pitch], 0xAA) << "hardware " << c.hw;
        }
    }
}

TEST(Screenshot, NamesSkipExistingFilesAndFolderIsCreated)
{
    // The name is appended directly to the folder, so the trailing slash is needed.
    std::string dir = tu_temp_dir("screenshot_names") + "/a/b/";
    // Pictures left by an earlier run would shift the numbering, which has to start at 0.
    for (int i = 0; i < 4; i++)
        remove((dir + "screenshot" + std::to_string(i) + ".png").c_str());
    ASSERT_TRUE(GB_MakeFolder(dir.c_str()));

    int number = 0;
    EXPECT_EQ(gb_screenshot_next_name(dir, &number), dir + "screenshot0.png");
    EXPECT_EQ(number, 0);
    for (int i : {0, 1})
        std::ofstream(dir + "screenshot" + std::to_string(i) + ".png") << "x";
    EXPECT_EQ(gb_screenshot_next_name(dir, &number), dir + "screenshot2.png");
    EXPECT_EQ(number, 2);
    std::ofstream(dir + "screenshot2.png") << "x";
    EXPECT_EQ(gb_screenshot_next_name(dir, &number), dir + "screenshot3.png");
}

TEST(Screenshot, PlainColoursOfTheFinishedFrame)
{
    VideoGuard guard;
    gbm->video.cur_fb = 1;
    gbm->video.framebuffer[0][0] = 0x7FFF;
    gbm->video.framebuffer[0][255 + 223 * FB_WIDTH] = 0x03E0;
    gbm->video.framebuffer[1][0] = 0x0000;
    gbm->gb.Emulator.SGBEnabled = 1;  // the whole frame
    std::vector<u8> rgb(256 * 224 * 3);
    GB_MachineFrameRGB(gbm, rgb.data());
    EXPECT_EQ(rgb[0], 248);
    EXPECT_EQ(rgb[1], 248);
    EXPECT_EQ(rgb[2], 248);
    size_t last = ((size_t)223 * 256 + 255) * 3;
    EXPECT_EQ(rgb[last], 0);
    EXPECT_EQ(rgb[last + 1], 248);
    EXPECT_EQ(rgb[last + 2], 0);
}

// ---- the demo cartridge ------------------------------------------------------

namespace {

std::vector<uint8_t> demo_image() { return tu_read_bytes(std::string(VANTLE_BUILD_DIR) + "/demo.gb"); }

int demo_count(void)
{
    const u8* ram = gbm->gb.Memory.ExternRAM[0];
    return (ram[5] >> 4) * 1000 + (ram[5] & 15) * 100 + (ram[4] >> 4) * 10 + (ram[4] & 15);
}

#define REQUIRE_DEMO(image)       \
    if ((image).size() != 0x8000) \
    GTEST_SKIP() << "demo.gb not built in " VANTLE_BUILD_DIR " (desktop programs off)"

}  // namespace

TEST(Demo, CountsBootsInBatteryRamAndAPresses)
{
    std::vector<uint8_t> image = demo_image();
    REQUIRE_DEMO(image);
    std::string dir = tu_temp_dir("demo_battery");
    char base[512];
    snprintf(base, sizeof(base), "%s/demo.gb", dir.c_str());

    for (int p = 0; p < 4; p++)
        GB_MachineSetKeys(gbm, p, 0);
    ASSERT_TRUE(tu_load(image));
    EXPECT_EQ(gbm->gb.Emulator.HasBattery, 1u);
    Cartridge_Set_Filename(gbm, base);
    tu_run_frames(60);
    EXPECT_EQ(demo_count(), 1);
    GB_MachineSetKeys(gbm, 0, KEY_BIT_A);
    tu_run_frames(3);
    GB_MachineSetKeys(gbm, 0, 0);
    tu_run_frames(3);
    EXPECT_EQ(demo_count(), 2) << "one press, one count";
    SRAM_Save(gbm);
    tu_unload();

    ASSERT_TRUE(tu_load(image));
    Cartridge_Set_Filename(gbm, base);
    SRAM_Load(gbm);
    GB_MachineReset(gbm);  // power cycle with the loaded battery RAM
    tu_run_frames(60);
    EXPECT_EQ(demo_count(), 3) << "the count survives in the .sav and the boot adds one";
    tu_unload();
}

TEST(Demo, DpadMovesTheBallAndStartPlaysATune)
{
    std::vector<uint8_t> image = demo_image();
    REQUIRE_DEMO(image);
    for (int p = 0; p < 4; p++)
        GB_MachineSetKeys(gbm, p, 0);
    ASSERT_TRUE(tu_load(image));
    tu_run_frames(60);
    u8 x0 = gbm->gb.Memory.ObjAttrMem[1], y0 = gbm->gb.Memory.ObjAttrMem[0];
    tu_run_frames(30);
    EXPECT_EQ(gbm->gb.Memory.ObjAttrMem[1], x0) << "the picture is still without input";
    EXPECT_EQ(gbm->gb.Memory.ObjAttrMem[0], y0);

    GB_MachineSetKeys(gbm, 0, KEY_BIT_RIGHT | KEY_BIT_UP);
    tu_run_frames(10);
    GB_MachineSetKeys(gbm, 0, 0);
    tu_run_frames(2);
    EXPECT_EQ(gbm->gb.Memory.ObjAttrMem[1], x0 + 10);
    EXPECT_EQ(gbm->gb.Memory.ObjAttrMem[0], y0 - 10);

    EXPECT_EQ(GB_MemRead8(gbm, 0xFF17), 0u) << "channel 2 silent before Start";
    GB_MachineSetKeys(gbm, 0, KEY_BIT_START);
    tu_run_frames(2);
    GB_MachineSetKeys(gbm, 0, 0);
    EXPECT_EQ(GB_MemRead8(gbm, 0xFF17), 0xF1u) << "channel 2 at full volume";
    EXPECT_EQ(gbm->gb.Memory.IO_Ports[0x18], 1797 & 0xFF) << "first note C";
    tu_run_frames(10);
    EXPECT_EQ(gbm->gb.Memory.IO_Ports[0x18], 1849 & 0xFF) << "second note E";
    tu_run_frames(80);
    EXPECT_EQ(GB_MemRead8(gbm, 0xFF17), 0u) << "the tune ends with the channel off";
    tu_unload();
}
