// The sound unit inside the whole machine: small cartridges program the
// channels through the CPU and the register file; the ring is drained after
// every frame and the sound measured. Also blargg's sound suites, reported.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "common/settings_record.h"
#include "sound_signal.h"
#include "testutil.h"
#include "vantle/settings.h"

using sig::Capture;

namespace {

enum : uint8_t { LD_A_N = 0x3E, LDH_N_A = 0xE0, STOP = 0x10, DI = 0xF3 };

// A full-level square on one side at NR50 level 7 and volume 128 jumps by this much.
const int kJump = 2 * 8 * 1536;

struct Reg {
    uint8_t reg, value;
};

// A cartridge that writes the registers in order, then spins.
std::vector<uint8_t> program(const std::vector<Reg>& regs, bool colour = false, bool double_speed = false)
{
    fx::Options opt;
    opt.title = "SOUND";
    if (colour)
        opt.cgb_flag = 0x80;
    fx::Fixture f(opt);
    f.db({DI});
    if (double_speed)
        f.db({LD_A_N, 0x01, LDH_N_A, 0x4D, STOP, 0x00});  // KEY1 = 1, then STOP switches speed
    for (const Reg& r : regs)
        f.db({LD_A_N, r.value, LDH_N_A, r.reg});
    f.label("spin").jr("spin");
    return f.build();
}

Capture play(const std::vector<uint8_t>& image, int frames, int hardware = HW_GB)
{
    Capture cap;
    if (!tu_load(image, hardware)) {
        ADD_FAILURE() << "fixture cartridge refused";
        return cap;
    }
    s16 buf[2 * 512];
    for (int i = 0; i < frames; i++) {
        tu_run_frames(1);
        u32 n;
        while ((n = GB_MachineSoundRead(gbm, buf, 512)) > 0)
            cap.push(buf, n);
    }
    tu_unload();
    return cap;
}

class SoundRom : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = EmulatorConfig;
        EmulatorConfig.volume = 128;
        EmulatorConfig.chn_flags = 15;
    }
    void TearDown() override { EmulatorConfig = saved_; }
    t_config saved_;
};

// Channel 1 on the left at 439 Hz, 12.5 %; channel 2 on the right at 128 Hz, 75 %.
TEST_F(SoundRom, SquaresLeftAndRight)
{
    struct Case {
        int hardware;
        bool colour, double_speed;
    } cases[] = {{HW_GB, false, false}, {HW_GBC, true, false}, {HW_GBC, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hardware " << c.hardware << " double speed " << c.double_speed);
        Capture cap = play(program({{0x24, 0x77},
                                    {0x25, 0x12},
                                    {0x10, 0x00},
                                    {0x11, 0x00},
                                    {0x12, 0xF0},
                                    {0x13, 1750 & 0xFF},
                                    {0x14, 0x80 | (1750 >> 8)},
                                    {0x16, 0xC0},
                                    {0x17, 0xF0},
                                    {0x18, 0x00},
                                    {0x19, 0x84}},
                                   c.colour, c.double_speed),
                           40, c.hardware);
        ASSERT_GT(cap.size(), 40u * 300);
        size_t b = 2500, e = cap.size();
        EXPECT_NEAR(sig::tone_hz(cap.l, b, e), 131072.0 / 298, 4.0);
        EXPECT_NEAR(sig::edge_duty(cap.l, b, e, kJump / 2), 1 - 0.125, 0.02);  // the DAC inverts
        EXPECT_NEAR(sig::tone_hz(cap.r, b, e), 128.0, 1.5);
        EXPECT_NEAR(sig::edge_duty(cap.r, b, e, kJump / 2), 1 - 0.75, 0.02);
        // No device: 22050 frames an emulated second at either speed (a frame of
        // the LCD is 70224 clocks).
        EXPECT_NEAR(double(cap.size()), 40 * 70224 * 22050.0 / 4194304, 370);
    }
}

// The program fills wave RAM with a half-high pattern: channel 3 on the right at
// 65536 / (2048 - 1792) = 256 Hz; noise on the left, 16384 register steps a second.
TEST_F(SoundRom, WaveAndNoise)
{
    std::vector<Reg> regs = {{0x24, 0x77}, {0x25, 0x84}, {0x1A, 0x00}};
    for (int i = 0; i < 16; i++)
        regs.push_back({uint8_t(0x30 + i), uint8_t(i < 8 ? 0xFF : 0x00)});
    regs.insert(regs.end(),
                {{0x1A, 0x80}, {0x1C, 0x20}, {0x1D, 0x00}, {0x1E, 0x87}, {0x21, 0xF0}, {0x22, 0x50}, {0x23, 0x80}});
    Capture cap = play(program(regs), 30);
    size_t b = 2500, e = cap.size();
    EXPECT_NEAR(sig::tone_hz(cap.r, b, e), 256.0, 2.5);
    EXPECT_NEAR(sig::edge_duty(cap.r, b, e, kJump / 2), 0.5, 0.03);
    EXPECT_GT(sig::peak_to_peak(cap.r, b, e), kJump);
    // Noise: loud, and unlike its own past beyond a few frames.
    EXPECT_GT(sig::peak_to_peak(cap.l, b, e), kJump / 2);
    EXPECT_LT(std::fabs(sig::autocorr(cap.l, b, e, 50)), 0.2);
}

// Length 32 on channel 2: 32 clocks of the 256 Hz length step, the first one
// early by the divider's phase (and an extra one at the start in the first half
// of a step), so 31 steps give or take half a step.
TEST_F(SoundRom, LengthCutOffTime)
{
    Capture cap = play(program(
                           {{0x24, 0x77}, {0x25, 0x22}, {0x16, 0x80 | 32}, {0x17, 0xF0}, {0x18, 0x00}, {0x19, 0xC6}}),
                       20);
    const double step = 22050.0 / 256;
    size_t first = sig::edges(cap.l, 0, cap.size(), kJump / 2).front().at;
    size_t last = sig::last_edge(cap.l, kJump / 4);
    EXPECT_NEAR(double(last - first), 31 * step, step / 2 + 45);  // 45: half a period of the tone
    EXPECT_GT(cap.size(), last + 2000);
}

// Switching the unit off through NR52 makes the ring fill with zero frames.
TEST_F(SoundRom, PowerSwitchSilences)
{
    Capture cap = play(program({{0x24, 0x77}, {0x25, 0x22}, {0x16, 0x80}, {0x17, 0xF0}, {0x19, 0x84}, {0x26, 0x00}}),
                       10);
    ASSERT_GT(cap.size(), 3000u);
    EXPECT_TRUE(sig::all_equal(cap.l, 100, cap.size(), 0));
}

// The runner's recording: a WAV file read back and measured.
bool read_wav(const std::string& path, Capture* cap, uint32_t* rate, uint16_t* channels, uint16_t* bits)
{
    bool exists;
    std::vector<uint8_t> d = tu_read_bytes(path, &exists);
    if (!exists)
        return false;
    auto le = [&](size_t at, int bytes) {
        uint32_t v = 0;
        for (int i = 0; i < bytes; i++)
            v |= uint32_t(d[at + i]) << (8 * i);
        return v;
    };
    if (d.size() < 44 || memcmp(d.data(), "RIFF", 4) != 0 || memcmp(d.data() + 8, "WAVEfmt ", 8) != 0 ||
        memcmp(d.data() + 36, "data", 4) != 0 || le(4, 4) != d.size() - 8 || le(40, 4) != d.size() - 44)
        return false;
    *channels = uint16_t(le(22, 2));
    *rate = le(24, 4);
    *bits = uint16_t(le(34, 2));
    for (size_t at = 44; at + 4 <= d.size(); at += 4) {
        int16_t frame[2] = {int16_t(le(at, 2)), int16_t(le(at + 2, 2))};
        cap->push(frame, 1);
    }
    return true;
}

// The runner's recording without an audio device: as long as the emulated
// time at either CPU speed, and free of DC although the tone (12.5 % duty) is
// far off centre.
TEST_F(SoundRom, RunnerRecordsWav)
{
    struct Case {
        const char* hardware;
        bool double_speed;
    } cases[] = {{"GB", false}, {"GBC", true}};
    std::string dir = tu_temp_dir("sound");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hardware);
        std::string rom = dir + "/tone.gb", wav = dir + "/tone.wav";
        std::vector<uint8_t> image = program(
            {{0x24, 0x70}, {0x25, 0x10}, {0x11, 0x00}, {0x12, 0xF0}, {0x13, 1750 & 0xFF}, {0x14, 0x80 | (1750 >> 8)}},
            c.double_speed, c.double_speed);
        FILE* f = fopen(rom.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(fwrite(image.data(), 1, image.size(), f), image.size());
        fclose(f);
        std::string out, err;
        ASSERT_EQ(tu_run_headless({"--quiet", "--hardware", c.hardware, "--frames", "120", "--wav", wav, rom}, &out,
                                  &err),
                  0)
            << err;
        Capture cap;
        uint32_t rate = 0;
        uint16_t channels = 0, bits = 0;
        ASSERT_TRUE(read_wav(wav, &cap, &rate, &channels, &bits));
        EXPECT_EQ(rate, 22050u);
        EXPECT_EQ(channels, 2u);
        EXPECT_EQ(bits, 16u);
        // 120 frames of 70224 clocks, give or take the one the run starts in.
        EXPECT_NEAR(double(cap.size()), 120 * 70224 * 22050.0 / 4194304, 370);
        const size_t b = 2500;
        ASSERT_GT(cap.size(), b + 20000);
        EXPECT_NEAR(sig::tone_hz(cap.l, b, cap.size()), 131072.0 / 298, 4.0);
        // The runner plays at the configured default volume of 64: half the level.
        const int p2p = sig::peak_to_peak(cap.l, b, cap.size());
        EXPECT_GT(p2p, kJump / 2);
        EXPECT_LT(p2p, kJump * 6 / 10);
        EXPECT_LT(std::fabs(sig::mean(cap.l, b, cap.size())), p2p * 0.002);
        EXPECT_TRUE(sig::all_equal(cap.r, b, cap.size(), 0));
    }
}

// ---------------------------------------------------------------- blargg

struct BlarggResult {
    bool finished = false;
    int code = -1;
    int frames = 0;
    std::string text;
};

BlarggResult run_blargg(const std::string& path, int hardware, int max_frames)
{
    BlarggResult res;
    bool exists;
    std::vector<uint8_t> image = tu_read_bytes(path, &exists);
    if (!exists)
        return res;
    if (!tu_load(image, hardware))
        return res;
    s16 drain[2 * 512];
    bool seen_running = false;
    for (int frame = 0; frame < max_frames; frame++) {
        tu_run_frames(1);
        while (GB_MachineSoundRead(gbm, drain, 512) > 0) {
        }
        const u8* ram = GB_MachineCartRAM(gbm, 0);
        if (!ram || ram[1] != 0xDE || ram[2] != 0xB0 || ram[3] != 0x61)
            continue;
        if (ram[0] == 0x80) {
            seen_running = true;
        } else if (seen_running) {
            res.finished = true;
            res.code = ram[0];
            res.frames = frame + 1;
            for (int i = 4; i < 0x2000 && ram[i]; i++)
                res.text += char(ram[i]);
            break;
        }
    }
    tu_unload();
    return res;
}

// blargg's sound suites: every single ROM and the combined one pass, on the
// model each suite is written for.
TEST(SoundBlargg, Suites)
{
    TU_REQUIRE_TESTROMS();
    struct Suite {
        const char* folder;
        int hardware;
    } suites[] = {{"dmg_sound", HW_GB}, {"cgb_sound", HW_GBC}};
    static const char* const names[] = {"01-registers",
                                        "02-len ctr",
                                        "03-trigger",
                                        "04-sweep",
                                        "05-sweep details",
                                        "06-overflow on trigger",
                                        "07-len sweep period sync",
                                        "08-len ctr during power",
                                        "09-wave read while on",
                                        "10-wave trigger while on",
                                        "11-regs after power",
                                        "12-wave write while on"};
    for (const Suite& s : suites) {
        std::vector<std::pair<std::string, int>> roms;
        for (int i = 0; i < 12; i++) {
            std::string name = s.hardware == HW_GBC && i == 11 ? "12-wave" : names[i];
            roms.push_back({std::string("rom_singles/") + name, 1500});
        }
        roms.push_back({s.folder, 6000});
        for (const auto& rom : roms) {
            std::string path = tu_testroms() + "/blargg/" + s.folder + "/" + rom.first + ".gb";
            BlarggResult r = run_blargg(path, s.hardware, rom.second);
            std::string text;
            for (char ch : r.text)
                if (text.size() < 72)
                    text += ch == '\n' ? ' ' : ch;
            EXPECT_TRUE(r.finished && r.code == 0)
                << s.folder << "/" << rom.first << ": "
                << (r.finished ? "failed #" + std::to_string(r.code) + ": " + text : std::string("did not finish"));
        }
    }
}

}  // namespace
