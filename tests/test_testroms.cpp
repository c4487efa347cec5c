// The freely licensed games of the shared test ROM folder, run in-process as
// workloads, and a monochrome game's picture in compatibility mode on colour hardware.
// (The test ROM suites run through the runner: tests/roms/roms.cmake.)

#include <cstdio>
#include <string>
#include <vector>

#include "common/png.h"
#include "testutil.h"

namespace {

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
    gb_frame_rgb(gbm, &rgb, &w, &h);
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
        GB_MachineSetKeys(gbm, 0, phase < 5 ? 0x08 : (phase >= 60 && phase < 65 ? 0x01 : 0));  // Start, later A
        tu_run_frames(1);
        ASSERT_EQ(gb_is_paused(gbm), 0) << "stopped at frame " << i << ": " << console_last_error();
        if (i % 60 == 59) {
            int colours = colours_on_screen();
            drawn += colours >= 3;
            most = colours > most ? colours : most;
        }
    }
    GB_MachineSetKeys(gbm, 0, 0);
    tu_unload();
    EXPECT_EQ(console_error_count(), errors) << console_last_error();
    EXPECT_GE(drawn, 10) << "seconds with a picture, of 30; most colours seen: " << most;
}

INSTANTIATE_TEST_SUITE_P(Games, Homebrew,
                         ::testing::Values(GameCase{"2048gb/2048.gb", HW_GB}, GameCase{"2048gb/2048.gb", HW_SGB},
                                           GameCase{"2048gb/2048.gb", HW_GBC}, GameCase{"libbet/libbet.gb", HW_GB},
                                           GameCase{"libbet/libbet.gb", HW_SGB}, GameCase{"libbet/libbet.gb", HW_GBC},
                                           GameCase{"tobutobugirldeluxe/tobudx.gb", HW_GB},
                                           GameCase{"tobutobugirldeluxe/tobudx.gb", HW_SGB},
                                           GameCase{"tobutobugirldeluxe/tobudx.gb", HW_GBC}),
                         [](const ::testing::TestParamInfo<GameCase>& info) {
                             std::string s = info.param.rom;
                             s = s.substr(s.rfind('/') + 1);
                             s = s.substr(0, s.size() - 3);
                             return s + "_" + model_name(info.param.hardware);
                         });

// A monochrome game on colour hardware without a boot ROM: the title screen of 2048 is the
// one the monochrome machine shows, each shade in the colour of the compatibility palette
// (a game of another publisher than Nintendo gets palette 0: BG white, #7BFF31, #0063C5,
// black). Compared by 5-bit colour, pixel by pixel.
TEST(CompatibilityMode, MonochromeGamePictureInCompatibilityPalette)
{
    TU_REQUIRE_TESTROMS();
    std::vector<uint8_t> image = tu_read_bytes(tu_testroms() + "/homebrew/2048gb/2048.gb");
    ASSERT_FALSE(image.empty());
    const int frames = 120;  // the title screen stands from about frame 40 on
    std::vector<uint8_t> grey, colour;
    int w = 0, h = 0;
    ASSERT_TRUE(tu_load(image, HW_GB));
    tu_run_frames(frames);
    gb_frame_rgb(gbm, &grey, &w, &h);
    tu_unload();
    ASSERT_TRUE(tu_load(image, HW_GBC));
    EXPECT_EQ(GB_MachineColourMode(gbm), 0);  // a monochrome game: the compatibility mode
    tu_run_frames(frames);
    int cw = 0, ch = 0;
    gb_frame_rgb(gbm, &colour, &cw, &ch);
    tu_unload();
    ASSERT_EQ(cw, w);
    ASSERT_EQ(ch, h);
    png_write_rgb((tu_temp_dir("testroms") + "/2048_gbc.png").c_str(), w, h, colour.data());

    const uint16_t bg[4] = {0x7FFF, 0x1BEF, 0x6180, 0x0000};
    int differ = 0, shades_seen[4] = {0, 0, 0, 0};
    std::string first;
    for (int i = 0; i < w * h; i++) {
        int shade = picture_shade(&grey[i * 3]);
        shades_seen[shade]++;
        const uint8_t* p = &colour[i * 3];
        uint16_t got = (uint16_t)((p[0] >> 3) | (p[1] >> 3) << 5 | (p[2] >> 3) << 10);
        if (got != bg[shade] && differ++ == 0)
            first = "first at (" + std::to_string(i % w) + "," + std::to_string(i / w) + "): shade " +
                    std::to_string(shade) + ", colour " + std::to_string(got);
    }
    EXPECT_EQ(differ, 0) << first;
    // The title screen: a shade-1 background with text in shades 0 and 3.
    EXPECT_GT(shades_seen[1], w * h / 2);
    EXPECT_GT(shades_seen[3], 1000);
    EXPECT_GT(shades_seen[0], 100);
}
