// Pictures of real programs from the shared test ROM folder against their reference screens.
#include <cstdio>

#include "common/png.h"
#include "testutil.h"

namespace {

std::string out_base(const std::string& name) { return tu_temp_dir("video_roms") + "/" + name; }

// Shade differences between the completed frame and a reference picture; writes our
// picture and, when they differ, the diff beside the test output.
int compare_with(const std::string& expected, const std::string& name, std::string* report)
{
    int ew, eh;
    std::vector<uint8_t> want;
    if (!png_read_rgb(expected.c_str(), &ew, &eh, &want)) {
        *report = "cannot read " + expected;
        return -1;
    }
    std::vector<uint8_t> got;
    int w, h;
    gb_frame_rgb(gbm, &got, &w, &h);
    if (w != ew || h != eh) {
        *report = "size differs from " + expected;
        return -1;
    }
    std::string base = out_base(name);
    png_write_rgb((base + ".png").c_str(), w, h, got.data());
    return picture_compare(got.data(), want.data(), w, h, true, (base + "_diff.png").c_str(), report);
}

// Runs a suite from the test ROM folder, looking every half second, until its screen equals
// the reference picture or max_frames have passed.
void expect_pass_screen(const std::string& rom_path, const std::string& expected_path, const std::string& name,
                        int max_frames)
{
    std::string dir = tu_testroms();
    std::vector<uint8_t> rom = tu_read_bytes(dir + "/" + rom_path);
    ASSERT_FALSE(rom.empty());
    ASSERT_TRUE(tu_load(rom, HW_GB));
    std::string expected = dir + "/" + expected_path, report;
    int differ = -1, frames = 0;
    while (frames < max_frames) {
        tu_run_frames(30);
        frames += 30;
        differ = compare_with(expected, name, &report);
        if (differ <= 0)
            break;
    }
    tu_unload();
    printf("%s: %d pixels differ from the pass screen after %d frames\n", name.c_str(), differ, frames);
    EXPECT_EQ(differ, 0) << report;
}

// blargg's cpu_instrs passes on this machine: its whole pass screen must come out exactly.
// The suite needs under a minute of emulated time.
TEST(VideoRoms, CpuInstrsPassScreen)
{
    TU_REQUIRE_TESTROMS();
    expect_pass_screen("blargg/cpu_instrs/cpu_instrs.gb", "expected/blargg/cpu_instrs/cpu_instrs-dmg-cgb.png",
                       "cpu_instrs", 4800);
}

// blargg's instr_timing passes on this machine: its whole pass screen must come out exactly.
TEST(VideoRoms, InstrTimingPassScreen)
{
    TU_REQUIRE_TESTROMS();
    expect_pass_screen("blargg/instr_timing/instr_timing.gb", "expected/blargg/instr_timing/instr_timing-dmg-cgb.png",
                       "instr_timing", 900);
}

// Real games through every renderer: drawn without a fault (the sanitizer build watches
// the indices) and showing more than one colour.
TEST(VideoRoms, GamesDrawOnEveryRenderer)
{
    TU_REQUIRE_TESTROMS();
    std::string dir = tu_testroms();
    const char* games[] = {"homebrew/libbet/libbet.gb", "homebrew/tobutobugirldeluxe/tobudx.gb",
                           "homebrew/2048gb/2048.gb"};
    const struct {
        int hw;
        const char* name;
    } models[] = {{HW_GB, "GB"}, {HW_SGB, "SGB"}, {HW_GBC, "GBC"}};
    for (int g = 0; g < 3; g++) {
        const char* game = games[g];
        std::vector<uint8_t> rom = tu_read_bytes(dir + "/" + game);
        if (rom.empty()) {
            printf("skipped %s: not found\n", game);
            continue;
        }
        for (const auto& m : models) {
            // Without a boot ROM a monochrome-only game on colour hardware keeps the white
            // palette memory of power-on: nothing to see.
            if (m.hw == HW_GBC && !(rom.size() > 0x143 && (rom[0x143] & 0x80)))
                continue;
            SCOPED_TRACE(std::string(game) + " on " + m.name);
            GB_MachineClearFrame(gbm);
            ASSERT_TRUE(tu_load(rom, m.hw));
            tu_run_frames(240);
            std::vector<uint8_t> rgb;
            int w, h;
            gb_frame_rgb(gbm, &rgb, &w, &h);
            std::string shot = out_base(std::string(m.name) + "_" + std::to_string(g));
            png_write_rgb((shot + ".png").c_str(), w, h, rgb.data());
            tu_unload();
            // Colours inside the game picture (the border area is not drawn yet).
            int x0 = w == 256 ? 48 : 0, y0 = w == 256 ? 40 : 0;
            std::vector<u32> seen;
            for (int y = y0; y < y0 + 144; y++)
                for (int x = x0; x < x0 + 160; x++) {
                    const uint8_t* p = &rgb[((size_t)y * w + x) * 3];
                    u32 c = (u32)p[0] << 16 | p[1] << 8 | p[2];
                    bool known = false;
                    for (u32 s : seen)
                        known |= s == c;
                    if (!known && seen.size() < 8)
                        seen.push_back(c);
                }
            EXPECT_GE(seen.size(), 2u) << "blank picture, see " << shot << ".png";
        }
    }
}

}  // namespace
