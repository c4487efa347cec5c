// The pixel pipeline on every line against the machine's own choice (the pipeline only on
// lines written during mode 3): two machines side by side, the same cartridge and the same
// keys, and after every frame the same machine state (both frame buffers and the LCD's
// state included), or the test fails at the first frame that differs and says where the
// pictures and the LCD registers part.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/lcdprobe.h"
#include "testutil.h"
#include "vantle/debugger.h"
#include "vantle/machine.h"

namespace {

// The sanitizer build runs these cases two to three times slower: half the frames there.
#if defined(__SANITIZE_ADDRESS__)
const int kSlowdown = 2;
#else
const int kSlowdown = 1;
#endif

// Keys that change every few frames in a fixed pseudo-random pattern, Start often enough
// that the games leave their title screens.
int keys_for_frame(int frame)
{
    if (frame % 89 < 6)
        return 0x08;  // Start
    u32 x = (u32)(frame / 13) * 1103515245u + 12345u;
    x ^= x >> 13;
    return (frame / 13) % 3 == 0 ? 0 : (int)(x & 0xF1);
}

struct Case {
    const char* name;
    const char* path;  // under the shared test ROM folder, "fixture:NAME" or "probe:gb|gbc"
    int hardware;      // -1: the header decides
    int frames;
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

struct Machine {
    t_config config;
    gb_machine* m = nullptr;

    bool start(const std::vector<uint8_t>& image, int hardware, int pipeline)
    {
        config = EmulatorConfig;
        config.hardware_type = hardware;
        config.load_from_boot_rom = 0;
        console_set_quiet(true);
        m = GB_MachineCreate(&config);
        u8* copy = (u8*)malloc(image.size());
        memcpy(copy, image.data(), image.size());
        if (GB_MachineLoad(m, copy, (u32)image.size()) != GB_LOAD_OK)
            return false;
        GB_MachinePowerOn(m);
        GB_MachineSetDotPipeline(m, pipeline);
        return true;
    }
    ~Machine()
    {
        if (m)
            GB_MachineDestroy(m);
    }
};

// Where two frame buffers part: the first pixel that differs and how many lines differ.
std::string picture_difference(const char* which, const u16* a, const u16* b, int w, int h)
{
    int first_x = -1, first_y = -1, lines = 0;
    for (int y = 0; y < h; y++) {
        bool differs = false;
        for (int x = 0; x < w; x++)
            if (a[y * FB_WIDTH + x] != b[y * FB_WIDTH + x]) {
                if (first_y < 0) {
                    first_x = x;
                    first_y = y;
                }
                differs = true;
            }
        lines += differs;
    }
    std::ostringstream s;
    s << which << ": ";
    if (first_y < 0) {
        s << "the same";
    } else {
        u16 pa = a[first_y * FB_WIDTH + first_x], pb = b[first_y * FB_WIDTH + first_x];
        s << lines << " lines differ, the first pixel at (" << first_x << "," << first_y << "): " << std::hex << "0x"
          << pa << " by the pipeline, 0x" << pb << " by the line renderer" << std::dec;
    }
    return s.str() + "\n";
}

std::string hex2(int v)
{
    char text[8];
    snprintf(text, sizeof(text), "%02X", v & 0xFF);
    return text;
}

// The LCD registers FF40-FF4B of both machines and the dot within the line.
std::string lcd_difference(gb_machine* pipe, gb_machine* line)
{
    static const char* const kNames[12] = {"LCDC", "STAT", "SCY",  "SCX",  "LY", "LYC",
                                           "DMA",  "BGP",  "OBP0", "OBP1", "WY", "WX"};
    gb_io_view a, b;
    GB_Debug_GetIOView(pipe, &a);
    GB_Debug_GetIOView(line, &b);
    std::string s = "LCD registers (pipeline / line renderer):";
    for (int i = 0; i < 12; i++) {
        s += std::string(" ") + kNames[i] + "=" + hex2(a.io[0x40 + i]);
        if (a.io[0x40 + i] != b.io[0x40 + i])
            s += "/" + hex2(b.io[0x40 + i]) + "(!)";
    }
    s += " dot=" + std::to_string(a.screen_clocks);
    if (a.screen_clocks != b.screen_clocks)
        s += "/" + std::to_string(b.screen_clocks) + "(!)";
    return s + "\n";
}

class DotPipeline : public ::testing::TestWithParam<Case> {};

TEST_P(DotPipeline, SameStateEveryFrame)
{
    const Case& c = GetParam();
    std::string path;
    std::vector<uint8_t> image;
    bool exists = false;
    if (strncmp(c.path, "probe:", 6) == 0) {
        image = fx::lcd_probe(strcmp(c.path + 6, "gbc") == 0);
        exists = true;
    } else if (strncmp(c.path, "fixture:", 8) == 0) {
        path = tu_bench_fixture(c.path + 8);
        ASSERT_FALSE(path.empty()) << "vantle-mkfixtures failed";
    } else {
        TU_REQUIRE_TESTROMS();
        path = tu_testroms() + "/" + c.path;
    }
    if (!exists)
        image = tu_read_bytes(path, &exists);
    ASSERT_TRUE(exists) << path;

    Machine pipe, line;
    ASSERT_TRUE(pipe.start(image, c.hardware, 1)) << "refused: " << c.name;
    ASSERT_TRUE(line.start(image, c.hardware, 0));
    const int frames = c.frames / kSlowdown;
    u64 first = 0, last = 0;
    for (int f = 0; f < frames; f++) {
        int keys = keys_for_frame(f);
        GB_MachineSetKeys(pipe.m, 0, keys);
        GB_MachineSetKeys(line.m, 0, keys);
        GB_MachineRunFrame(pipe.m);
        GB_MachineRunFrame(line.m);
        u64 a = GB_MachineStateHash(pipe.m), b = GB_MachineStateHash(line.m);
        if (a != b) {
            int w = 0, h = 0;
            GB_MachinePictureSize(pipe.m, &w, &h);
            FAIL() << c.name << ": the machine state differs after frame " << f + 1 << " of " << frames << "\n"
                   << picture_difference("finished frame", GB_MachineFrame(pipe.m), GB_MachineFrame(line.m), w, h)
                   << picture_difference("frame being drawn", GB_MachineFrameBefore(pipe.m),
                                         GB_MachineFrameBefore(line.m), w, h)
                   << lcd_difference(pipe.m, line.m);
        }
        if (f == 0)
            first = a;
        last = a;
        // The sound ring fills otherwise; its contents are not part of the state.
        static s16 samples[2 * 4096];
        while (GB_MachineSoundRead(pipe.m, samples, 4096)) {
        }
        while (GB_MachineSoundRead(line.m, samples, 4096)) {
        }
    }
    // The runs did something: the machine moved along the way.
    EXPECT_NE(first, last) << c.name;
}

// The probe draws: sprites, window and background all show, and the picture changes from
// frame to frame (the writes walk along the line).
TEST(DotPipelineProbe, DrawsAChangingPicture)
{
    for (int colour = 0; colour < 2; colour++) {
        Machine m;
        ASSERT_TRUE(m.start(fx::lcd_probe(colour), colour ? HW_GBC : HW_GB, 0));
        std::vector<u16> before;
        int changes = 0;
        for (int f = 0; f < 40; f++) {
            GB_MachineRunFrame(m.m);
            const u16* p = GB_MachineFrame(m.m);
            std::vector<u16> now;
            for (int y = 0; y < 144; y++)
                now.insert(now.end(), p + y * FB_WIDTH, p + y * FB_WIDTH + 160);
            if (f >= 10 && now != before)
                changes++;
            before = now;
        }
        EXPECT_GE(changes, 20) << (colour ? "colour" : "monochrome") << " probe: the picture hardly changes";
        // Not one flat colour: at least four different pixel values on the screen.
        std::vector<u16> seen(before);
        std::sort(seen.begin(), seen.end());
        EXPECT_GE(std::unique(seen.begin(), seen.end()) - seen.begin(), 4) << (colour ? "colour" : "monochrome");
        // Its table walks all the targets: the LCD registers were written at other values.
        EXPECT_EQ(GB_Debug_ReadMemory(m.m, 0xFF41) & 0x78, 0x20);  // only the mode 2 interrupt source
        EXPECT_EQ(GB_Debug_ReadMemory(m.m, 0xFF40), 0xF3);
    }
    EXPECT_EQ(fx::lcd_probe_lines(false), 14 * 84);
    EXPECT_EQ(fx::lcd_probe_lines(true), 19 * 84);
}

const int kGame = 1500, kFixture = 600, kProbe = 900, kMealybug = 60;

const Case kCases[] = {
    {"game_2048", "homebrew/2048gb/2048.gb", -1, kGame},
    {"game_libbet", "homebrew/libbet/libbet.gb", -1, kGame},
    {"game_libbet_gb", "homebrew/libbet/libbet.gb", HW_GB, kGame},
    {"game_libbet_sgb", "homebrew/libbet/libbet.gb", HW_SGB, kGame},
    {"game_libbet_gbc", "homebrew/libbet/libbet.gb", HW_GBC, kGame},
    {"game_tobudx", "homebrew/tobutobugirldeluxe/tobudx.gb", -1, kGame},
    {"game_tobudx_gb", "homebrew/tobutobugirldeluxe/tobudx.gb", HW_GB, kGame},
    {"game_tobudx_sgb", "homebrew/tobutobugirldeluxe/tobudx.gb", HW_SGB, kGame},
    {"game_tobudx_gbc", "homebrew/tobutobugirldeluxe/tobudx.gb", HW_GBC, kGame},
    {"game_big2small", "homebrew/big2small/big2small.gb", -1, kGame},
    {"fixture_spin", "fixture:spin.gb", -1, kFixture},
    {"fixture_busy", "fixture:busy.gb", -1, kFixture},
    {"fixture_soundon", "fixture:soundon.gb", -1, kFixture},
    {"fixture_picture", "fixture:picture.gb", -1, kFixture},
    {"fixture_picturec", "fixture:picturec.gb", -1, kFixture},
    {"fixture_sgb4", "fixture:sgb4.gb", -1, kFixture},
    {"probe_gb", "probe:gb", HW_GB, kProbe},
    {"probe_gbc", "probe:gbc", HW_GBC, kProbe},
    {"probe_gb_on_gbc", "probe:gb", HW_GBC, kProbe},
    {"mealybug_m2_win_en_toggle_gb", "mealybug/roms/m2_win_en_toggle.gb", HW_GB, kMealybug},
    {"mealybug_m3_bgp_change_gb", "mealybug/roms/m3_bgp_change.gb", HW_GB, kMealybug},
    {"mealybug_m3_lcdc_win_en_change_multiple_wx_gb", "mealybug/roms/m3_lcdc_win_en_change_multiple_wx.gb", HW_GB,
     kMealybug},
    {"mealybug_m3_scx_low_3_bits_gb", "mealybug/roms/m3_scx_low_3_bits.gb", HW_GB, kMealybug},
    {"mealybug_m3_wx_4_change_sprites_gb", "mealybug/roms/m3_wx_4_change_sprites.gb", HW_GB, kMealybug},
    {"mealybug_m3_lcdc_obj_size_change_scx_gbc", "mealybug/roms/m3_lcdc_obj_size_change_scx.gb", HW_GBC, kMealybug},
    {"mealybug_m3_lcdc_tile_sel_win_change2_gbc", "mealybug/roms/m3_lcdc_tile_sel_win_change2.gb", HW_GBC, kMealybug},
    {"mealybug_m3_scy_change2_gbc", "mealybug/roms/m3_scy_change2.gb", HW_GBC, kMealybug},
    {"mealybug_m3_window_timing_wx_0_gbc", "mealybug/roms/m3_window_timing_wx_0.gb", HW_GBC, kMealybug},
    {"mealybug_m3_bgp_change_sprites_gbc", "mealybug/roms/m3_bgp_change_sprites.gb", HW_GBC, kMealybug},
};

INSTANTIATE_TEST_SUITE_P(Roms, DotPipeline, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
