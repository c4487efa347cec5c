// The freely licensed games of the shared test ROM folder, run in-process as
// workloads. (blargg's suites run through the runner: tests/roms/roms.cmake.)

#include <cstdio>
#include <string>
#include <vector>

#include "gb/gameboy.h"
#include "testutil.h"
#include "tools/png.h"

namespace {

// A monochrome-only game (2048) is not run on colour hardware: without the colour
// boot ROM nothing selects the compatibility palettes, so its picture stays blank.
struct GameCase {
    const char* rom;
    int hardware;
};

void PrintTo(const GameCase& c, std::ostream* os) { *os << c.rom << " on model " << c.hardware; }

class Homebrew : public ::testing::TestWithParam<GameCase> {};

std::string model_name(int hardware)
{
    static const char* const names[] = {"GB", "GBP", "SGB", "SGB2", "GBC", "GBA"};
    return hardware >= 0 && hardware < 6 ? names[hardware] : "auto";
}

}  // namespace

int colours_on_screen(void)
{
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    gb_frame_rgb(&rgb, &w, &h);
    std::vector<bool> seen(1 << 15);
    int colours = 0;
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        int c15 = (rgb[i] >> 3) | (rgb[i + 1] >> 3) << 5 | (rgb[i + 2] >> 3) << 10;
        if (!seen[c15]) {
            seen[c15] = true;
            colours++;
        }
    }
    return colours;
}

// Half a minute of each game with Start and A pressed now and then: the machine
// never reports an error or stops, and the game draws pictures (at least three
// colours on the screen, checked once a second so that fades do not matter).
TEST_P(Homebrew, RunsAndDraws)
{
    TU_REQUIRE_TESTROMS();
    const GameCase& c = GetParam();
    std::vector<uint8_t> image = tu_read_bytes(tu_testroms() + "/homebrew/" + c.rom);
    ASSERT_FALSE(image.empty()) << c.rom;
    int errors = console_error_count();
    ASSERT_TRUE(tu_load(image, c.hardware));
    int drawn = 0, most = 0;
    for (int i = 0; i < 1800; i++) {
        int phase = i % 120;
        GB_MachineSetKeys(0, phase < 5 ? 0x08 : (phase >= 60 && phase < 65 ? 0x01 : 0));  // Start, later A
        tu_run_frames(1);
        ASSERT_EQ(gb_is_paused(), 0) << "stopped at frame " << i << ": " << console_last_error();
        if (i % 60 == 59) {
            int colours = colours_on_screen();
            drawn += colours >= 3;
            most = colours > most ? colours : most;
        }
    }
    GB_MachineSetKeys(0, 0);
    tu_unload();
    EXPECT_EQ(console_error_count(), errors) << console_last_error();
    EXPECT_GE(drawn, 10) << "seconds with a picture, of 30; most colours seen: " << most;
}

INSTANTIATE_TEST_SUITE_P(Games, Homebrew,
                         ::testing::Values(GameCase{"2048gb/2048.gb", HW_GB}, GameCase{"2048gb/2048.gb", HW_SGB},
                                           GameCase{"libbet/libbet.gb", HW_GB}, GameCase{"libbet/libbet.gb", HW_SGB},
                                           GameCase{"libbet/libbet.gb", HW_GBC},
                                           GameCase{"tobutobugirldeluxe/tobudx.gb", HW_GB},
                                           GameCase{"tobutobugirldeluxe/tobudx.gb", HW_SGB},
                                           GameCase{"tobutobugirldeluxe/tobudx.gb", HW_GBC}),
                         [](const ::testing::TestParamInfo<GameCase>& info) {
                             std::string s = info.param.rom;
                             s = s.substr(s.rfind('/') + 1);
                             s = s.substr(0, s.size() - 3);
                             return s + "_" + model_name(info.param.hardware);
                         });
