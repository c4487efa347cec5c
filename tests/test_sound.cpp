// The sound unit driven directly: registers written through the register
// file, time advanced with GB_SoundUpdate, output measured from the ring.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "gb/settings.h"
#include "gb/memory.h"
#include "gb/noise.h"
#include "gb/sound.h"
#include "sound_signal.h"
#include "testutil.h"

using sig::Capture;

namespace {

enum : u32 {
    NR10 = 0x10, NR11, NR12, NR13, NR14, NR21 = 0x16, NR22, NR23, NR24, NR30 = 0x1A, NR31, NR32, NR33,
    NR34, NR41 = 0x20, NR42, NR43, NR44, NR50, NR51, NR52,
};

const u32 kStep = 16384;  // clocks of one 256 Hz step
const int kSquare = 255;  // peak-to-peak of a square sample (+127 / -128)

void w(u32 reg, u32 value) { GB_MemWrite8(0xFF00 + reg, value); }
u32 r(u32 reg) { return GB_MemRead8(0xFF00 + reg); }

void drain(Capture* c)
{
    s16 buf[2 * 512];
    u32 n;
    while ((n = GB_SoundRingRead(buf, 512)) > 0)
        if (c)
            c->push(buf, n);
}

// Advances the unit by `clocks` in 4-clock steps (one instruction each), draining the ring.
void run(u32 clocks, Capture* c = nullptr)
{
    for (u32 t = 0; t < clocks; t += 4) {
        GB_SoundUpdate(4);
        if ((t & 0xFFFF) == 0)
            drain(c);
    }
    drain(c);
}

// Frame index at which a clock count falls while the ring is kept low (186 clocks a frame).
size_t frame_at(double clocks) { return size_t(clocks / 186.0); }

void power_up(u32 hardware)
{
    tu_unload();
    memset(&GameBoy, 0, sizeof(GameBoy));
    GameBoy.Emulator.HardwareType = hardware;
    GB_SoundInit();
}

// A freshly powered monochrome sound unit at full master volume, panned by nr51.
void power_up_mixing(u32 nr51)
{
    power_up(HW_GB);
    w(NR50, 0x77);
    w(NR51, nr51);
}

class SoundUnit : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved_ = EmulatorConfig;
        EmulatorConfig.volume = 128;
        EmulatorConfig.chn_flags = 15;
        power_up_mixing(0xFF);
    }
    void TearDown() override
    {
        GB_SoundEnd();
        EmulatorConfig = saved_;
    }
    // Square on channel 1 or 2: duty 0-3, 11-bit frequency value, envelope byte, length byte.
    static void square(int ch, u32 duty, u32 freq, u32 env = 0xF0, u32 length = 0, bool limit = false)
    {
        u32 base = ch == 1 ? NR10 : NR21 - 1;
        if (ch == 1)
            w(NR10, 0x00);
        w(base + 1, (duty << 6) | (length & 0x3F));
        w(base + 2, env);
        w(base + 3, freq & 0xFF);
        w(base + 4, 0x80 | (limit ? 0x40 : 0) | (freq >> 8));
    }
    static void wave_ram(const u8 bytes[16])
    {
        for (int i = 0; i < 16; i++)
            w(0x30 + i, bytes[i]);
    }
    t_config saved_;
};

// ---------------------------------------------------------------- noise tables

bool bit_of(const u8* table, u32 k) { return (table[k >> 3] >> (7 - (k & 7))) & 1; }

// Both tables follow the register's recurrence: out[k + n] = out[k] ^ out[k + 1] ^ 1
// (the stored bit is inverted), start with n zeros (register all ones) and have
// the full period 2^n - 1, with the first bit repeated at the end.
TEST(SoundNoise, TablesFollowTheShiftRegister)
{
    struct Case {
        const u8* table;
        u32 n, bits, ones;
    } cases[] = {{noise_15, 15, 32768, 16383}, {noise_7, 7, 128, 63}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        for (u32 k = 0; k < c.n; k++)
            EXPECT_FALSE(bit_of(c.table, k));
        u32 bad = 0, ones = 0;
        for (u32 k = 0; k + c.n < c.bits; k++)
            bad += bit_of(c.table, k + c.n) != (bit_of(c.table, k) ^ bit_of(c.table, k + 1) ^ 1);
        for (u32 k = 0; k < c.bits - 1; k++)
            ones += bit_of(c.table, k);
        EXPECT_EQ(bad, 0u);
        EXPECT_EQ(ones, c.ones);  // a maximal sequence: one period holds 2^(n-1) - 1 ones here
        EXPECT_EQ(bit_of(c.table, c.bits - 1), bit_of(c.table, 0));
    }
}

// ---------------------------------------------------------------- power-on

TEST(SoundPower, WaveRamAndSilenceByModel)
{
    struct Case {
        u32 hw;
        u8 first[4];
        u32 nr52;
    } cases[] = {
        {HW_GB, {0xAC, 0xDD, 0xDA, 0x48}, 0xFB}, {HW_GBP, {0xAC, 0xDD, 0xDA, 0x48}, 0xFB},
        {HW_SGB, {0x00, 0xFF, 0x00, 0xFB}, 0xFB}, {HW_SGB2, {0x00, 0xFF, 0x00, 0xFB}, 0xFB},
        {HW_GBC, {0x00, 0xFF, 0x00, 0xFF}, 0xFB}, {HW_GBA, {0x00, 0xFF, 0x00, 0xFF}, 0xFB},
    };
    t_config saved = EmulatorConfig;
    EmulatorConfig.volume = 128;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hw);
        power_up(c.hw);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(r(0x30 + i), c.first[i]);
        EXPECT_EQ(r(NR52), c.nr52);
        EXPECT_EQ(r(NR50), 0x77u);
        EXPECT_EQ(r(NR51), 0xF3u);
        EXPECT_EQ(GB_SoundHardwareIsOn(), 1);
        // The power-on starts set the status bits, yet nothing plays.
        Capture cap;
        run(20000, &cap);
        ASSERT_GT(cap.size(), 100u);
        EXPECT_TRUE(sig::all_equal(cap.l, 0, cap.size(), 0));
        EXPECT_TRUE(sig::all_equal(cap.r, 0, cap.size(), 0));
        GB_SoundEnd();
    }
    EmulatorConfig = saved;
}

// ---------------------------------------------------------------- square channels

TEST_F(SoundUnit, SquareFrequencyAndDuty)
{
    struct Case {
        int ch;
        u32 duty, freq;
        double hz, high;
    } cases[] = {
        {1, 0, 1750, 131072.0 / 298, 0.125}, {1, 1, 1024, 128, 0.25}, {1, 2, 1536, 256, 0.5},
        {1, 3, 1900, 131072.0 / 148, 0.75}, {2, 0, 1024, 128, 0.125}, {2, 1, 1750, 131072.0 / 298, 0.25},
        {2, 2, 1900, 131072.0 / 148, 0.5}, {2, 3, 1536, 256, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.ch << " duty " << c.duty << " freq " << c.freq);
        power_up_mixing(c.ch == 1 ? 0x11 : 0x22);
        square(c.ch, c.duty, c.freq);
        Capture cap;
        run(22050 * 186 / 2, &cap);  // half a second of frames
        ASSERT_GT(cap.size(), 10000u);
        EXPECT_NEAR(sig::tone_hz(cap.l, 0, cap.size()), c.hz, c.hz * 0.01);
        EXPECT_NEAR(sig::high_fraction(cap.l, 0, cap.size()), c.high, 0.02);
        EXPECT_EQ(sig::peak_to_peak(cap.l, 0, cap.size()), kSquare * 15 * 7);
    }
}

TEST_F(SoundUnit, RoutingAndMasterLevels)
{
    struct Case {
        u32 nr51, nr50;
        int left, right;  // output level per side, in units of one square step
    } cases[] = {
        {0x20, 0x77, 7, 0}, {0x02, 0x77, 0, 7}, {0x22, 0x73, 7, 3},
        {0x22, 0x05, 0, 5}, {0x22, 0x40, 4, 0}, {0x11, 0x77, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "NR51 " << c.nr51 << " NR50 " << c.nr50);
        square(2, 2, 1536);
        w(NR50, c.nr50);
        w(NR51, c.nr51);
        Capture cap;
        run(400 * 186, &cap);
        EXPECT_EQ(sig::peak_to_peak(cap.l, 10, cap.size()), kSquare * 15 * c.left);
        EXPECT_EQ(sig::peak_to_peak(cap.r, 10, cap.size()), kSquare * 15 * c.right);
    }
}

// ---------------------------------------------------------------- wave channel

TEST_F(SoundUnit, WaveLevelsAndPitch)
{
    static const u8 half[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        u32 nr32;
        int vol;
    } cases[] = {{0x20, 15}, {0x40, 7}, {0x60, 3}, {0x00, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nr32);
        w(NR30, 0x00);
        wave_ram(half);
        w(NR30, 0x80);
        w(NR32, c.nr32);
        w(NR33, 1792 & 0xFF);
        w(NR34, 0x80 | (1792 >> 8));  // 512 steps of 16 per second: a 256 Hz wave
        Capture cap;
        run(11025 * 186, &cap);
        // Nibbles play as 16n - 127: 15 gives 113, 0 gives -127.
        EXPECT_EQ(sig::peak_to_peak(cap.l, 10, cap.size()), 240 * c.vol * 7);
        if (c.vol) {
            EXPECT_NEAR(sig::tone_hz(cap.l, 0, cap.size()), 256.0, 2.5);
        }
    }
}

TEST_F(SoundUnit, WaveHighNibbleFirst)
{
    static const u8 ramp[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    wave_ram(ramp);
    w(NR30, 0x80);
    w(NR32, 0x20);
    w(NR33, 0x00);
    w(NR34, 0x84);  // 1024: each nibble lasts about 11 frames
    Capture cap;
    run(3000 * 186, &cap);
    ASSERT_GT(cap.size(), 2900u);
    // Every change of level is one nibble up, or the wrap from 15 down to 0.
    int ups = 0, wraps = 0, other = 0;
    for (size_t i = 1; i < cap.size(); i++) {
        int d = cap.l[i] - cap.l[i - 1];
        if (d == 16 * 15 * 7)
            ups++;
        else if (d == -15 * 16 * 15 * 7)
            wraps++;
        else if (d != 0)
            other++;
    }
    EXPECT_EQ(other, 0);
    EXPECT_GT(ups, 200);
    EXPECT_GT(wraps, 15);
}

TEST_F(SoundUnit, WaveSwitchMarksStatusButWaitsForStart)
{
    static const u8 half[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    wave_ram(half);
    w(NR32, 0x20);
    w(NR30, 0x80);
    EXPECT_TRUE(r(NR52) & 0x04);
    Capture before;
    run(500 * 186, &before);
    EXPECT_TRUE(sig::all_equal(before.l, 0, before.size(), 0));
    w(NR34, 0x87);
    Capture after;
    run(500 * 186, &after);
    EXPECT_GT(sig::peak_to_peak(after.l, 0, after.size()), 0);
}

// ---------------------------------------------------------------- noise channel

TEST_F(SoundUnit, NoiseRateAndShortMode)
{
    w(NR42, 0xF0);
    // Shift 5, divisor code 0: 1048576 >> 6 = 16384 register steps a second,
    // so about 2.7 frames a bit; a maximal sequence averages two bits a run.
    w(NR43, 0x50);
    w(NR44, 0x80);
    Capture fast;
    run(20000 * 186, &fast);
    EXPECT_NEAR(sig::mean_run(fast.l, 0, fast.size()), 2 * 44100.0 / 16384, 0.25);
    EXPECT_EQ(sig::peak_to_peak(fast.l, 0, fast.size()), 254 * 15 * 7);

    // Shift 7: 4096 steps a second. The 7-bit table loops every 128 bits
    // (128 * 44100 / 4096 = 1378.1 frames); the 15-bit one does not repeat there.
    struct Case {
        u32 nr43;
        bool periodic;
    } cases[] = {{0x70, false}, {0x78, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nr43);
        w(NR43, c.nr43);
        w(NR44, 0x80);
        Capture cap;
        run(12000 * 186, &cap);
        EXPECT_NEAR(sig::mean_run(cap.l, 0, cap.size()), 2 * 44100.0 / 4096, 2.0);
        double at_period = sig::autocorr(cap.l, 0, cap.size(), 1378);
        double at_half = sig::autocorr(cap.l, 0, cap.size(), 689);
        if (c.periodic) {
            EXPECT_GT(at_period, 0.9);
        } else {
            EXPECT_LT(std::fabs(at_period), 0.3);
        }
        EXPECT_LT(std::fabs(at_half), 0.3);
    }
}

// NR43 = 0x00 asks for 1048576 >> 1 steps a second, capped to 0x40000: the same
// stream as divisor code 1 (524288 >> 1), while code 2 is half as fast.
TEST_F(SoundUnit, NoiseRateCap)
{
    auto noise = [](u32 nr43) {
        power_up_mixing(0xFF);
        w(NR42, 0xF0);
        w(NR43, nr43);
        w(NR44, 0x80);
        Capture cap;
        run(3000 * 186, &cap);
        return cap.l;
    };
    std::vector<int16_t> capped = noise(0x00), code1 = noise(0x01), code2 = noise(0x02);
    ASSERT_GT(capped.size(), 2900u);
    EXPECT_EQ(capped, code1);
    EXPECT_NE(capped, code2);
}

TEST_F(SoundUnit, NoiseShiftFourteenIsSilent)
{
    w(NR42, 0xF0);
    w(NR43, 0xE0);
    w(NR44, 0x80);
    Capture cap;
    run(2000 * 186, &cap);
    ASSERT_GT(cap.size(), 1900u);
    EXPECT_EQ(sig::peak_to_peak(cap.l, 0, cap.size()), 0);
}

// ---------------------------------------------------------------- length counters

TEST_F(SoundUnit, LengthCutOff)
{
    // A length of L lasts (64 - L) * 4 + 1 steps (channel 3: (256 - L) * 4 + 1),
    // counted from the write; the unit's step phase is 0 here.
    struct Case {
        int ch;
        u32 length;
        u32 steps;
    } cases[] = {{1, 60, 17}, {1, 0x3F, 5}, {2, 48, 65}, {3, 250, 25}, {4, 62, 9}};
    static const u8 half[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.ch << " length " << c.length);
        power_up_mixing(0xFF);
        u8 bit = u8(1 << (c.ch - 1));
        switch (c.ch) {
        case 1:
        case 2:
            square(c.ch, 2, 1536, 0xF0, c.length, true);
            break;
        case 3:
            wave_ram(half);
            w(NR30, 0x80);
            w(NR31, c.length);
            w(NR32, 0x20);
            w(NR33, 0x00);
            w(NR34, 0xC7);
            break;
        case 4:
            w(NR41, c.length);
            w(NR42, 0xF0);
            w(NR43, 0x50);
            w(NR44, 0xC0);
            break;
        }
        EXPECT_TRUE(r(NR52) & bit);
        Capture cap;
        run((c.steps + 10) * kStep, &cap);
        EXPECT_NEAR(double(sig::end_of_sound(cap.l)), double(frame_at(c.steps * kStep)), 3.0);
        EXPECT_FALSE(r(NR52) & bit);
    }
}

TEST_F(SoundUnit, LengthDisabledPlaysOn)
{
    square(1, 2, 1536, 0xF0, 60, false);
    Capture cap;
    run(200 * kStep, &cap);
    EXPECT_GT(sig::peak_to_peak(cap.l, cap.size() - 200, cap.size()), 0);
    EXPECT_TRUE(r(NR52) & 0x01);
}

TEST_F(SoundUnit, RestartKeepsRemainingLength)
{
    square(2, 2, 1536, 0xF0, 32, true);  // 129 steps
    Capture cap;
    run(100 * kStep, &cap);
    w(NR24, 0xC6);  // start again, NR21 not rewritten
    run(60 * kStep, &cap);
    EXPECT_NEAR(double(sig::end_of_sound(cap.l)), double(frame_at(129 * kStep)), 3.0);
}

TEST_F(SoundUnit, WaveLengthCountsWhileDisabled)
{
    static const u8 half[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    wave_ram(half);
    w(NR30, 0x80);
    w(NR31, 0xFF);  // 4 steps
    w(NR32, 0x20);
    w(NR33, 0x00);
    w(NR34, 0x87);  // length off
    Capture cap;
    run(10 * kStep + 100, &cap);
    EXPECT_GT(sig::peak_to_peak(cap.l, cap.size() - 100, cap.size()), 0);
    w(NR34, 0x47);  // length on, no start: the count has run out, the next step stops it
    run(10 * kStep, &cap);
    EXPECT_NEAR(double(sig::end_of_sound(cap.l)), double(frame_at(11 * kStep)), 3.0);
}

// ---------------------------------------------------------------- envelopes

TEST_F(SoundUnit, EnvelopeSteps)
{
    // Period p changes the level every 4p + 1 steps.
    struct Case {
        int ch;
        u32 env;
        int start, dir;
        u32 every;
    } cases[] = {{1, 0xF1, 15, -1, 5}, {2, 0x0A, 0, +1, 9}, {4, 0xA1, 10, -1, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.ch << " NR" << c.ch << "2 " << std::hex << c.env);
        power_up_mixing(0xFF);
        if (c.ch == 4) {
            w(NR42, c.env);
            w(NR43, 0x40);
            w(NR44, 0x80);
        } else {
            square(c.ch, 2, 1536, c.env);
        }
        Capture cap;
        run(12 * c.every * kStep, &cap);
        const int unit = c.ch == 4 ? 254 : kSquare;
        for (u32 n = 0; n < 12; n++) {
            SCOPED_TRACE(n);
            size_t b = frame_at(n * c.every * kStep) + 20, e = frame_at((n + 1) * c.every * kStep) - 20;
            int vol = std::max(0, std::min(15, c.start + c.dir * int(n)));
            EXPECT_EQ(sig::peak_to_peak(cap.l, b, e), unit * vol * 7);
        }
    }
}

TEST_F(SoundUnit, EnvelopeWriteWhileRunning)
{
    // Period 0 (active, never stepping), level 5; the write flips the direction
    // bit: 5 + 1 = 6, then 16 - 6 = 10.
    square(1, 2, 1536, 0x50);
    run(200 * 186);
    w(NR12, 0x58);
    Capture cap;
    run(300 * 186, &cap);
    EXPECT_EQ(sig::peak_to_peak(cap.l, 10, cap.size()), kSquare * 10 * 7);
}

// ---------------------------------------------------------------- sweep

TEST_F(SoundUnit, SweepUpAndDown)
{
    // Sweep time 7 acts every 15 steps.
    struct Case {
        u32 nr10, freq;
        std::vector<double> hz;  // per sweep interval, 0 = silent
    } cases[] = {
        {0x73, 1024, {128, 131072.0 / 896, 131072.0 / 752, 131072.0 / 590, 131072.0 / 408, 131072.0 / 203, 0, 0}},
        {0x79, 1536, {256, 131072.0 / 1280, 131072.0 / 1664, 131072.0 / 1856}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "NR10 " << c.nr10);
        power_up_mixing(0xFF);
        w(NR11, 0x80);
        w(NR12, 0xF0);
        w(NR10, c.nr10);
        w(NR13, c.freq & 0xFF);
        w(NR14, 0x80 | (c.freq >> 8));
        Capture cap;
        run(u32(c.hz.size()) * 15 * kStep, &cap);
        for (size_t n = 0; n < c.hz.size(); n++) {
            SCOPED_TRACE(n);
            size_t b = frame_at(n * 15.0 * kStep) + 60, e = frame_at((n + 1) * 15.0 * kStep) - 20;
            if (c.hz[n] == 0)
                EXPECT_EQ(sig::peak_to_peak(cap.l, b, e), 0);
            else
                EXPECT_NEAR(sig::tone_hz(cap.l, b, e), c.hz[n], c.hz[n] * 0.02);
        }
        EXPECT_TRUE(r(NR52) & 0x01);  // the sweep never stops the channel
    }
}

TEST_F(SoundUnit, SweepReachingTheTopStaysSilent)
{
    // 1024 doubled is exactly 2048; further doublings must not wrap back into range.
    w(NR11, 0x80);
    w(NR12, 0xF0);
    w(NR10, 0x10);  // time 1, up, shift 0
    w(NR13, 0x00);
    w(NR14, 0x84);
    Capture cap;
    run(3 * kStep + 1000, &cap);
    size_t top = cap.size();
    run(200 * kStep, &cap);  // more than 32 further sweeps
    EXPECT_EQ(sig::peak_to_peak(cap.l, top, cap.size()), 0);
    EXPECT_TRUE(r(NR52) & 0x01);
}

// ---------------------------------------------------------------- power switch

TEST_F(SoundUnit, SwitchedOffUnitIgnoresWritesAndFillsZeros)
{
    square(1, 2, 1536, 0xF0);
    w(NR52, 0x00);
    EXPECT_EQ(GB_SoundHardwareIsOn(), 0);
    w(NR12, 0x80);            // stored, not acted on
    EXPECT_EQ(r(NR12), 0x80u);
    Capture off;
    run(500 * 186, &off);
    EXPECT_GT(off.size(), 490u);  // frames keep coming, all zero
    EXPECT_TRUE(sig::all_equal(off.l, 0, off.size(), 0));
    w(NR52, 0x80);
    w(NR14, 0x86);  // start: the envelope comes from the byte the unit saw, level 15
    Capture on;
    run(500 * 186, &on);
    EXPECT_EQ(sig::peak_to_peak(on.l, 10, on.size()), kSquare * 15 * 7);
}

// ---------------------------------------------------------------- mixer and settings

TEST_F(SoundUnit, ChannelSwitchesSilenceAndHoldPhase)
{
    square(1, 2, 1536, 0xF0);
    EmulatorConfig.chn_flags = 0;
    u32 phase = Sound.Chn1.samplecount;
    Capture cap;
    run(500 * 186, &cap);
    EXPECT_GT(cap.size(), 490u);
    EXPECT_TRUE(sig::all_equal(cap.l, 0, cap.size(), 0));
    EXPECT_EQ(Sound.Chn1.samplecount, phase);
    EmulatorConfig.chn_flags = 0x0E;  // all but channel 1
    run(500 * 186, &cap);
    EXPECT_TRUE(sig::all_equal(cap.l, 0, cap.size(), 0));
    EmulatorConfig.chn_flags = 0x01;
    Capture on;
    run(500 * 186, &on);
    EXPECT_EQ(sig::peak_to_peak(on.l, 0, on.size()), kSquare * 15 * 7);
}

TEST_F(SoundUnit, VolumeScalesAndClamps)
{
    // All four channels at full level on the left: 127 * 105 * 3 + 113 * 105
    // clamps to 32767; the lowest sum, (-128 * 2 + 113 - 127) * 105, does not.
    static const u8 full[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    square(1, 2, 1536, 0xF0);
    square(2, 2, 1750, 0xF0);
    wave_ram(full);
    w(NR30, 0x80);
    w(NR32, 0x20);
    w(NR34, 0x87);
    w(NR42, 0xF0);
    w(NR43, 0x50);
    w(NR44, 0x80);
    w(NR51, 0xF0);
    struct Case {
        int set;         // through GB_SoundSetConfig, or -1000 for a hand-set 1000.0
        int reads_back;
        int max, min;
    } cases[] = {{128, 128, 32767, -28350}, {64, 64, 16383, -14175}, {300, 128, 32767, -28350},
                 {-5, 0, 0, 0}, {0, 0, 0, 0}, {-1000, 128, 32767, -28350}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        if (c.set == -1000)
            EmulatorConfig.volume = 1000.0f;
        else
            GB_SoundSetConfig(c.set, 15);
        int vol = -1, flags = -1;
        GB_SoundGetConfig(&vol, &flags);
        EXPECT_EQ(vol, c.reads_back);
        EXPECT_EQ(flags, 15);
        Capture cap;
        run(3000 * 186, &cap);
        auto mm = std::minmax_element(cap.l.begin(), cap.l.end());
        EXPECT_EQ(*mm.second, c.max);
        EXPECT_EQ(*mm.first, c.min);
        EXPECT_TRUE(sig::all_equal(cap.r, 0, cap.size(), 0));
    }
}

// ---------------------------------------------------------------- ring buffer

// The first frames of a steady tone, made with the ring drained all the time.
std::vector<int16_t> reference_frames(size_t n)
{
    Capture cap;
    while (cap.size() < n)
        run(1000 * 186, &cap);
    cap.l.resize(n);
    return cap.l;
}

TEST_F(SoundUnit, FullRingDropsNewFrames)
{
    square(1, 1, 1750, 0xF0);
    w(NR51, 0x10);
    std::vector<int16_t> ref = reference_frames(4096);

    power_up_mixing(0x10);
    square(1, 1, 1750, 0xF0);
    for (int i = 0; i < 6000 * 194 / 4; i++)  // enough time for 6000 frames, nobody reading
        GB_SoundUpdate(4);
    EXPECT_EQ(Sound.samples_left_to_output, 4096);
    EXPECT_EQ(Sound.samples_left_to_input, 0);
    Capture cap;
    drain(&cap);
    ASSERT_EQ(cap.size(), 4096u);
    EXPECT_EQ(cap.l, ref);  // the ring kept the oldest frames intact
}

TEST_F(SoundUnit, CallbackUnderrunSkipsAndFullBufferMoves)
{
    square(1, 1, 1750, 0xF0);
    std::vector<u8> dev(4096);
    struct Case {
        u32 buffered;
        bool moves;
    } cases[] = {{0, false}, {1023, false}, {1024, true}, {3000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buffered);
        GB_SoundResetBufferPointers();
        while ((u32)Sound.samples_left_to_output < c.buffered)
            GB_SoundMix();
        std::vector<s16> expect(2048);
        if (c.moves)
            memcpy(expect.data(), Sound.buffer, 4096);
        memset(dev.data(), 0x5A, dev.size());
        GB_SoundCallback(nullptr, dev.data(), 4096);
        if (c.moves) {
            EXPECT_EQ(memcmp(dev.data(), expect.data(), 4096), 0);
            EXPECT_EQ(Sound.samples_left_to_output, int(c.buffered) - 1024);
            EXPECT_EQ(Sound.samples_left_to_input, 4096 - int(c.buffered) + 1024);
        } else {
            EXPECT_EQ(dev, std::vector<u8>(4096, 0x5A));
            EXPECT_EQ(Sound.samples_left_to_output, int(c.buffered));
        }
    }
}

TEST_F(SoundUnit, CallbackWrapsAroundTheRing)
{
    square(1, 1, 1750, 0xF0);
    w(NR51, 0x10);
    std::vector<int16_t> ref = reference_frames(6000);
    power_up_mixing(0x10);
    square(1, 1, 1750, 0xF0);
    std::vector<s16> got;
    std::vector<s16> dev(2048);
    while (got.size() < 2 * 6000) {
        while (Sound.samples_left_to_output < 1024)
            GB_SoundMix();
        GB_SoundCallback(nullptr, (u8*)dev.data(), 4096);
        got.insert(got.end(), dev.begin(), dev.end());
    }
    for (size_t i = 0; i < 6000; i++)
        ASSERT_EQ(got[2 * i], ref[i]) << "frame " << i;
}

TEST_F(SoundUnit, MuteEmptiesTheRing)
{
    square(1, 2, 1536, 0xF0);
    for (int i = 0; i < 1500; i++)
        GB_SoundMix();
    GB_ToggleSound();  // mute
    std::vector<u8> dev(4096, 0x5A);
    GB_SoundCallback(nullptr, dev.data(), 4096);
    EXPECT_EQ(dev, std::vector<u8>(4096, 0));  // silence while muted
    w(NR11, 0xBE);  // length 62: 8 steps
    w(NR14, 0xC6);
    for (u32 t = 0; t < 20 * kStep; t += 4)
        GB_SoundUpdate(4);
    EXPECT_EQ(Sound.samples_left_to_output, 1500);  // nothing made while muted
    EXPECT_FALSE(r(NR52) & 0x01);                   // but the channel clock ran on

    GB_ToggleSound();  // unmute: the ring starts empty
    EXPECT_EQ(Sound.samples_left_to_output, 0);
    EXPECT_EQ(Sound.samples_left_to_input, 4096);
    memset(dev.data(), 0x5A, dev.size());
    GB_SoundCallback(nullptr, dev.data(), 4096);
    EXPECT_EQ(dev, std::vector<u8>(4096, 0x5A));  // underrun until a device buffer is ready
}

TEST_F(SoundUnit, PacingAroundHalfFull)
{
    struct Case {
        u32 double_speed;
        bool above;
        double period;
    } cases[] = {{0, false, 186}, {0, true, 194}, {1, false, 182}, {1, true, 198}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "double " << c.double_speed << " above " << c.above);
        GameBoy.Emulator.DoubleSpeed = c.double_speed;
        GB_SoundResetBufferPointers();
        while (c.above && Sound.samples_left_to_output < 2100)
            GB_SoundMix();
        int start = Sound.samples_left_to_output;
        const u32 clocks = 1500 * 190;
        for (u32 t = 0; t < clocks; t += 2)
            GB_SoundUpdate(2);
        int made = Sound.samples_left_to_output - start;
        EXPECT_NEAR(made, clocks / c.period, 2.0);
        if (!c.above) {
            EXPECT_LE(Sound.samples_left_to_output, 2048);
        }
    }
    GameBoy.Emulator.DoubleSpeed = 0;
}

TEST_F(SoundUnit, ResetAndDrainAreExact)
{
    for (int i = 0; i < 700; i++)
        GB_SoundMix();
    s16 buf[2 * 300];
    EXPECT_EQ(GB_SoundRingRead(buf, 300), 300u);
    EXPECT_EQ(Sound.samples_left_to_output, 400);
    GB_SoundResetBufferPointers();
    EXPECT_EQ(GB_SoundRingRead(buf, 300), 0u);
    EXPECT_EQ(Sound.samples_left_to_input, 4096);
    EXPECT_EQ(Sound.buffer_next_input_sample, 0u);
    EXPECT_EQ(Sound.buffer_next_output_sample, 0u);
}

// The audio thread drains while the emulation thread mixes: every frame
// arrives once, in order (run under ThreadSanitizer to check the counters).
TEST_F(SoundUnit, ConcurrentReaderSeesEveryFrameInOrder)
{
    square(1, 1, 1750, 0xF0);
    w(NR51, 0x10);
    const size_t total = 30000;
    std::vector<int16_t> ref = reference_frames(total);
    power_up_mixing(0x10);
    square(1, 1, 1750, 0xF0);

    std::atomic<size_t> received{0};
    std::vector<s16> got;
    got.reserve(2 * total + 4096);
    std::thread reader([&] {
        std::vector<s16> dev(2048);
        for (long guard = 0; got.size() < 2 * total && guard < 100000000; guard++) {
            dev[0] = 0x1234;
            dev[2047] = 0x1234;
            GB_SoundCallback(nullptr, (u8*)dev.data(), 4096);
            if (dev[0] == 0x1234 && dev[2047] == 0x1234) {
                std::this_thread::yield();  // underrun
                continue;
            }
            got.insert(got.end(), dev.begin(), dev.end());
            received.store(got.size() / 2);
        }
        received.store(total);  // done (or gave up)
    });
    for (long guard = 0; received.load() < total && guard < 100000000; guard++) {
        if (__atomic_load_n(&Sound.samples_left_to_input, __ATOMIC_ACQUIRE) < 2) {
            std::this_thread::yield();  // never let the ring drop a frame here
            continue;
        }
        GB_SoundUpdate(4);
    }
    reader.join();
    ASSERT_GE(got.size(), 2 * total);
    for (size_t i = 0; i < total; i++)
        ASSERT_EQ(got[2 * i], ref[i]) << "frame " << i;
}

}  // namespace
