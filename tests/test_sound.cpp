// The sound unit driven directly: registers written through the register
// file, the frame sequencer stepped with GB_SoundDivFall, time advanced with
// GB_SoundUpdate, output measured from the ring.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

#include "common/settings_record.h"
#include "core/instance.h"
#include "core/interrupts.h"
#include "core/interrupts_inline.h"
#include "core/memory.h"
#include "core/noise.h"
#include "core/sound.h"
#include "sound_signal.h"
#include "testutil.h"
#include "vantle/settings.h"

using sig::Capture;

namespace {

// clang-format off
enum : u32 {
    NR10 = 0x10, NR11, NR12, NR13, NR14, NR21 = 0x16, NR22, NR23, NR24, NR30 = 0x1A, NR31, NR32, NR33,
    NR34, NR41 = 0x20, NR42, NR43, NR44, NR50, NR51, NR52,
};
// clang-format on

// A full-level square (0 <-> 15) on one side at NR50 level 7 and volume 128 jumps by this much.
const int kSquareJump = 2 * 8 * 1536;
const size_t kSettle = 2500;  // frames after which a switch-on step has drained from the capacitors

void w(u32 reg, u32 value) { GB_MemWrite8(gbm, 0xFF00 + reg, value); }
u32 r(u32 reg) { return GB_MemRead8(gbm, 0xFF00 + reg); }
bool on(int ch) { return (r(NR52) >> (ch - 1)) & 1; }
void falls(int n)
{
    for (int i = 0; i < n; i++)
        GB_SoundDivFall(gbm);
}

// Reads the ring as the host does after a run, whose end makes the frames of its quiet clocks.
void drain(Capture* c)
{
    GB_SoundFlush(gbm);
    s16 buf[2 * 512];
    u32 n;
    while ((n = GB_SoundRingRead(gbm, buf, 512)) > 0)
        if (c)
            c->push(buf, n);
}

// Advances the unit by `clocks` in 4-clock steps (one M-cycle each), draining the ring.
void run(u32 clocks, Capture* c = nullptr)
{
    for (u32 t = 0; t < clocks; t += 4) {
        GB_SoundUpdate(gbm, 4);
        if ((t & 0xFFFF) == 0)
            drain(c);
    }
    drain(c);
}

// Clocks of n frames at 22050 a second, and the frame at a clock count.
u32 frames(double n) { return u32(n * 4194304.0 / 22050.0); }
size_t frame_at(double clocks) { return size_t(clocks * 22050.0 / 4194304.0); }

void power_up(u32 hardware)
{
    tu_unload();
    memset(&gbm->gb, 0, sizeof(gbm->gb));
    gbm->gb.Emulator.HardwareType = hardware;
    GB_SoundInit(gbm);
}

// A powered sound unit with every channel off and the frame sequencer at step 0.
void power_up_mixing(u32 nr51, u32 hardware = HW_GB)
{
    power_up(hardware);
    w(NR52, 0x00);
    w(NR52, 0x80);
    w(NR50, 0x77);
    w(NR51, nr51);
}

// NRx0 of each channel (channels 2 and 4 have none): NRx1-NRx4 follow it.
const u32 kBase[5] = {0, NR10, NR21 - 1, NR30, NR41 - 1};

// Channel 3's DAC is NR30 bit 7, the others' NRx2 & 0xF8.
void dac_on(int ch) { w(ch == 3 ? NR30 : kBase[ch] + 2, ch == 3 ? 0x80 : 0xF0); }
void dac_off(int ch) { w(ch == 3 ? NR30 : kBase[ch] + 2, ch == 3 ? 0x00 : 0x07); }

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
        GB_SoundEnd(gbm);
        EmulatorConfig = saved_;
    }
    // Square on channel 1 or 2: duty 0-3, 11-bit period value, envelope byte.
    static void square(int ch, u32 duty, u32 freq, u32 env = 0xF0)
    {
        u32 base = kBase[ch];
        if (ch == 1)
            w(NR10, 0x00);
        w(base + 1, duty << 6);
        w(base + 2, env);
        w(base + 3, freq & 0xFF);
        w(base + 4, 0x80 | (freq >> 8));
    }
    static void wave_ram(const u8 bytes[16])
    {
        for (int i = 0; i < 16; i++)
            w(0x30 + i, bytes[i]);
    }
    t_config saved_;
};

// ---------------------------------------------------------------- noise register

// From all ones the 15-bit register returns after 2^15 - 1 shifts, the 7-bit
// one (its low seven bits) after 2^7 - 1.
TEST(SoundNoise, ShiftRegisterPeriods)
{
    struct Case {
        bool short_mode;
        u32 mask, period;
    } cases[] = {{false, 0x7FFF, 32767}, {true, 0x7F, 127}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.period);
        u32 lfsr = 0x7FFF, steps = 0;
        do {
            lfsr = GB_NoiseStep(lfsr, c.short_mode);
            steps++;
        } while ((lfsr & c.mask) != c.mask && steps < 40000);
        EXPECT_EQ(steps, c.period);
    }
}

// ---------------------------------------------------------------- power-on

TEST(SoundPower, BootStateByModel)
{
    struct Case {
        u32 hw;
        u8 wave[4];
        u32 nr52;
    } cases[] = {
        {HW_GB, {0xAC, 0xDD, 0xDA, 0x48}, 0xF1},  {HW_GBP, {0xAC, 0xDD, 0xDA, 0x48}, 0xF1},
        {HW_SGB, {0x00, 0xFF, 0x00, 0xFB}, 0xF0}, {HW_SGB2, {0x00, 0xFF, 0x00, 0xFB}, 0xF0},
        {HW_GBC, {0x00, 0xFF, 0x00, 0xFF}, 0xF1}, {HW_GBA, {0x00, 0xFF, 0x00, 0xFF}, 0xF1},
    };
    // What the boot program leaves, read back with the unused bits.
    static const u8 regs[][2] = {
        {NR10, 0x80}, {NR11, 0xBF}, {NR12, 0xF3}, {NR13, 0xFF}, {NR14, 0xBF}, {NR21, 0x3F}, {NR22, 0x00},
        {NR23, 0xFF}, {NR24, 0xBF}, {NR30, 0x7F}, {NR31, 0xFF}, {NR32, 0x9F}, {NR33, 0xFF}, {NR34, 0xBF},
        {NR41, 0xFF}, {NR42, 0x00}, {NR43, 0x00}, {NR44, 0xBF}, {NR50, 0x77}, {NR51, 0xF3},
    };
    t_config saved = EmulatorConfig;
    EmulatorConfig.volume = 128;
    EmulatorConfig.chn_flags = 15;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hw);
        power_up(c.hw);
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(r(0x30 + i), c.wave[i]);
        EXPECT_EQ(r(NR52), c.nr52);
        for (const auto& reg : regs)
            EXPECT_EQ(r(reg[0]), reg[1]) << std::hex << "register " << u32(reg[0]);
        // Channel 1 has faded to level 0 and the capacitors are charged: silence.
        Capture cap;
        run(20000, &cap);
        ASSERT_GT(cap.size(), 100u);
        EXPECT_TRUE(sig::all_equal(cap.l, 0, cap.size(), 0));
        EXPECT_TRUE(sig::all_equal(cap.r, 0, cap.size(), 0));
        GB_SoundEnd(gbm);
    }
    EmulatorConfig = saved;
}

// A boot ROM finds the unit off with its registers clear, and switches it on itself.
TEST(SoundPower, BootRomFindsTheUnitOff)
{
    tu_unload();
    memset(&gbm->gb, 0, sizeof(gbm->gb));
    gbm->gb.Emulator.HardwareType = HW_GB;
    gbm->gb.Emulator.enable_boot_rom = 1;
    GB_SoundInit(gbm);
    EXPECT_EQ(r(NR52), 0x70u);
    EXPECT_EQ(r(NR12), 0x00u);
    EXPECT_EQ(r(NR50), 0x00u);
    EXPECT_EQ(r(0x30), 0xACu);  // wave RAM is not cleared
    w(NR52, 0x80);
    w(NR12, 0xF3);
    w(NR14, 0x87);
    EXPECT_EQ(r(NR52), 0xF1u);
    GB_SoundEnd(gbm);
    gbm->gb.Emulator.enable_boot_rom = 0;
}

// ---------------------------------------------------------------- registers

TEST_F(SoundUnit, RegistersReadBackWithUnusedBits)
{
    static const u8 mask[0x20] = {
        0x80, 0x3F, 0x00, 0xFF, 0xBF, 0xFF, 0x3F, 0x00, 0xFF, 0xBF, 0x7F, 0xFF, 0x9F, 0xFF, 0xBF, 0xFF,
        0xFF, 0x00, 0x00, 0xBF, 0x00, 0x00, 0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    };
    for (u32 value : {0x00u, 0x5Au, 0xA5u, 0x07u}) {  // the last switches every DAC off
        for (u32 reg = NR10; reg < 0x30; reg++) {
            if (reg == NR52)
                continue;
            w(reg, value);
            EXPECT_EQ(r(reg), value | mask[reg - NR10]) << std::hex << "register " << reg << " value " << value;
        }
    }
    for (u32 i = 0; i < 16; i++)
        w(0x30 + i, i * 17);
    for (u32 i = 0; i < 16; i++)
        EXPECT_EQ(r(0x30 + i), i * 17);
    EXPECT_EQ(r(NR52), 0xF0u);
    w(NR52, 0x00);
    EXPECT_EQ(r(NR52), 0x70u);
}

// ---------------------------------------------------------------- length counters

// Frame-sequencer steps from the trigger until the channel's status bit clears.
// Lengths are clocked on the even steps; a trigger in the first half of a
// length period (the next step clocks nothing) with the length enabled takes an
// extra clock, and a trigger that loads the full length loads one less there.
TEST_F(SoundUnit, LengthCounting)
{
    struct Case {
        int ch;
        int nrx1;  // -1: not written since power-on (a full length loads)
        bool first_half;
        int falls;
    } cases[] = {
        {1, 60, false, 7},   {1, 60, true, 6},    // 4 clocks; in the first half one is extra
        {2, 63, true, 126},                       // the extra clock reaches 0, the trigger reloads 63
        {2, 0x3F, false, 1},                      // 1 clock
        {3, 0, false, 511},  {3, 0xFE, true, 2},  // 256 clocks; 2 clocks, one extra
        {4, -1, false, 127}, {4, -1, true, 126},  // 64 loaded; 63 in the first half
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.ch << " NRx1 " << c.nrx1 << " first half " << c.first_half);
        power_up_mixing(0xFF);
        if (c.first_half)
            falls(1);
        if (c.nrx1 >= 0)
            w(kBase[c.ch] + 1, u32(c.nrx1));
        dac_on(c.ch);
        w(kBase[c.ch] + 4, 0xC7);
        ASSERT_TRUE(on(c.ch));
        int n = 0;
        while (on(c.ch) && n < 1000) {
            falls(1);
            n++;
        }
        EXPECT_EQ(n, c.falls);
    }
}

// Enabling the length without a trigger in the first half of a period clocks
// it once at once; a counter that reaches 0 that way stops the channel.
TEST_F(SoundUnit, LengthEnableExtraClock)
{
    struct Case {
        u32 nr21;
        bool first_half;
        int falls;  // after the enabling write; 0 = stopped by the write itself
    } cases[] = {{62, true, 2}, {62, false, 3}, {63, true, 0}, {63, false, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "NR21 " << c.nr21 << " first half " << c.first_half);
        power_up_mixing(0xFF);
        w(NR21, c.nr21);
        dac_on(2);
        w(NR24, 0x87);  // length off
        falls(c.first_half ? 3 : 2);
        ASSERT_TRUE(on(2));
        w(NR24, 0x47);  // length on, no trigger
        int n = 0;
        while (on(2) && n < 100) {
            falls(1);
            n++;
        }
        EXPECT_EQ(n, c.falls);
    }
    // With the length disabled nothing stops the channel.
    power_up_mixing(0xFF);
    w(NR21, 63);
    dac_on(2);
    w(NR24, 0x80);
    falls(200);
    EXPECT_TRUE(on(2));
}

// ---------------------------------------------------------------- the divider's clock

// The divider steps the frame sequencer when bit 12 of its counter falls (bit
// 13 at double speed, where the counter runs twice as fast): 512 steps a
// second at either speed. A DIV write with that bit set is a fall too.
TEST_F(SoundUnit, DividerStepsTheSequencer)
{
    struct Case {
        const char* what;
        u32 double_speed, counter;
        u32 mcycles;  // 0: a DIV write instead
        int steps;
    } cases[] = {
        {"bit 12 falls", 0, 0x1FFC, 1, 1},
        {"bit 12 rises", 0, 0x0FFC, 1, 0},
        {"bit 12 falls at double speed", 1, 0x1FFC, 1, 0},
        {"bit 13 falls at double speed", 1, 0x3FFC, 1, 1},
        {"one second", 0, 0x0000, 1u << 20, 512},
        {"one second at double speed", 1, 0x0000, 1u << 21, 512},
        {"DIV write, bit 12 set", 0, 0x1000, 0, 1},
        {"DIV write, bit 12 clear", 0, 0x0FFF, 0, 0},
        {"DIV write at double speed, bit 12 set", 1, 0x1000, 0, 0},
        {"DIV write at double speed, bit 13 set", 1, 0x2000, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        power_up_mixing(0xFF);
        gbm->gb.Emulator.DoubleSpeed = c.double_speed;
        GB_DivEventsUpdate(gbm);
        gbm->gb.Emulator.DivCounter = c.counter;
        int steps = 0;
        u32 last = gbm->sound.fs_step;
        if (c.mcycles == 0) {
            w(0x04, 0x00);
            steps = int((gbm->sound.fs_step - last) & 7);
        }
        for (u32 i = 0; i < c.mcycles; i++) {
            gb_timer_mcycle(gbm);
            if (gbm->sound.fs_step != last) {
                steps++;
                last = gbm->sound.fs_step;
            }
        }
        EXPECT_EQ(steps, c.steps);
    }
}

// ---------------------------------------------------------------- status and DACs

// NR52's low bits are the channels' on switches; a trigger with the DAC off
// does not start the channel, and switching the DAC off stops it at once.
TEST_F(SoundUnit, StatusBitsAndDacs)
{
    for (int ch = 1; ch <= 4; ch++) {
        SCOPED_TRACE(ch);
        const u32 bit = 1u << (ch - 1);
        dac_on(ch);
        w(kBase[ch] + 4, 0x80);
        EXPECT_EQ(r(NR52), 0xF0 | bit);
        dac_off(ch);
        EXPECT_EQ(r(NR52), 0xF0u);
        w(kBase[ch] + 4, 0x80);
        EXPECT_EQ(r(NR52), 0xF0u);
        dac_on(ch);  // the DAC alone starts nothing
        EXPECT_EQ(r(NR52), 0xF0u);
        dac_off(ch);
    }
}

// A DAC switched off silences the channel at once (a stuck note otherwise).
TEST_F(SoundUnit, DacOffSilences)
{
    square(2, 2, 1750);
    Capture cap;
    run(frames(kSettle), &cap);
    EXPECT_GT(sig::peak_to_peak(cap.l, kSettle - 500, cap.size()), kSquareJump / 2);
    w(NR22, 0x00);
    size_t cut = cap.size();
    run(frames(3000), &cap);
    EXPECT_LE(sig::last_edge(cap.l, 2000), cut + 1);
    EXPECT_TRUE(sig::all_equal(cap.l, cut + 2, cap.size(), 0));  // every DAC off: the output rests at 0
}

// ---------------------------------------------------------------- power switch

// Switching the unit off clears NR10-NR51 and ignores writes until it is on
// again; monochrome hardware keeps the length counters and still takes length
// writes, colour hardware does neither.
TEST(SoundPower, PowerOffClearsRegisters)
{
    struct Case {
        u32 hw;
        bool write_while_off;
        int falls;  // until channel 2 stops after the trigger that follows
    } cases[] = {
        {HW_GB, false, 3},
        {HW_GB, true, 3},
        {HW_GBC, false, 127},
        {HW_GBC, true, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hardware " << c.hw << " write while off " << c.write_while_off);
        power_up_mixing(0xFF, c.hw);
        for (u32 reg = NR10; reg < NR52; reg++)
            if (reg != NR14 && reg != NR24 && reg != NR34 && reg != NR44)
                w(reg, 0xFF);
        w(NR21, c.write_while_off ? 0 : 62);
        w(NR52, 0x00);
        for (u32 reg = NR10; reg < NR52; reg++)
            if (reg != NR21)
                w(reg, 0xFF);  // ignored (monochrome: the lengths taken, none of channel 2's)
        if (c.write_while_off)
            w(NR21, 0xFE);
        static const u8 cleared[] = {0x80, 0x3F, 0x00, 0xFF, 0xBF, 0xFF, 0x3F, 0x00, 0xFF, 0xBF, 0x7F,
                                     0xFF, 0x9F, 0xFF, 0xBF, 0xFF, 0xFF, 0x00, 0x00, 0xBF, 0x00, 0x00};
        for (u32 reg = NR10; reg < NR52; reg++)
            EXPECT_EQ(r(reg), cleared[reg - NR10]) << std::hex << "register " << reg;
        EXPECT_EQ(r(NR52), 0x70u);
        w(NR52, 0x80);
        EXPECT_EQ(r(NR52), 0xF0u);
        dac_on(2);
        w(NR24, 0xC0);
        int n = 0;
        while (on(2) && n < 1000) {
            falls(1);
            n++;
        }
        EXPECT_EQ(n, c.falls);
        GB_SoundEnd(gbm);
    }
}

// ---------------------------------------------------------------- sweep

// Channel 1 stops when a sweep calculation passes 2047: at the trigger (with a
// shift), at a sweep step, or in the check right after a written-back step;
// and when NR10 leaves the subtracting direction after a subtraction.
TEST_F(SoundUnit, SweepOverflowAndDirection)
{
    struct Case {
        u32 nr10, freq;
        int falls;       // frame-sequencer steps after the trigger (sweeps on steps 2 and 6)
        int nr10_after;  // written then, or -1
        bool playing;
    } cases[] = {
        {0x01, 0x700, 0, -1, false},    // 1792 + 896 at the trigger
        {0x11, 0x500, 2, -1, true},     // before the first sweep step
        {0x11, 0x500, 3, -1, false},    // 1920 written, then 1920 + 960 checked
        {0x10, 1100, 3, -1, false},     // shift 0: 2200 checked, never written
        {0x10, 1000, 40, -1, true},     // 2000 fits; shift 0 writes nothing back
        {0x19, 0x400, 0, 0x11, false},  // the trigger's calculation subtracted
        {0x18, 0x400, 0, 0x10, true},   // no subtraction yet
        {0x18, 0x400, 3, 0x10, false},  // the first sweep step subtracted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "NR10 " << c.nr10 << " freq " << c.freq << std::dec << " falls "
                                        << c.falls);
        power_up_mixing(0xFF);
        w(NR10, c.nr10);
        w(NR12, 0xF0);
        w(NR13, c.freq & 0xFF);
        w(NR14, 0x80 | (c.freq >> 8));
        falls(c.falls);
        if (c.nr10_after >= 0)
            w(NR10, u32(c.nr10_after));
        EXPECT_EQ(on(1), c.playing);
    }
}

// The swept period is what the channel plays.
TEST_F(SoundUnit, SweepChangesThePitch)
{
    w(NR50, 0x77);
    w(NR51, 0x11);
    w(NR10, 0x72);  // pace 7, up, shift 2
    w(NR11, 0x80);
    w(NR12, 0xF0);
    w(NR13, 0x00);
    w(NR14, 0x84);  // 1024: 128 Hz
    Capture cap;
    for (int i = 0; i < 40; i++) {  // the seventh sweep step is the 27th fall
        run(8192, &cap);
        GB_SoundDivFall(gbm);
    }
    EXPECT_NEAR(sig::tone_hz(cap.l, 200, frame_at(26 * 8192)), 128.0, 1.5);
    EXPECT_NEAR(sig::tone_hz(cap.l, frame_at(28 * 8192), cap.size()), 131072.0 / 768, 1.5);  // 1024 + 256
}

// ---------------------------------------------------------------- wave RAM

// While channel 3 plays, colour hardware reaches the byte being played;
// monochrome hardware only in the two clocks of a fetch, 0xFF otherwise.
TEST(SoundWave, RamWhilePlaying)
{
    static const u8 bytes[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                 0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
    for (u32 hw : {HW_GB, HW_GBC}) {
        SCOPED_TRACE(hw);
        power_up_mixing(0xFF, hw);
        for (int i = 0; i < 16; i++)
            w(0x30 + i, bytes[i]);
        w(NR30, 0x80);
        w(NR32, 0x20);  // full volume: a muted channel's fetches wait for the next look at the unit
        w(NR33, 0xF0);
        w(NR34, 0x87);  // 2032: a fetch every 32 clocks
        int hits = 0, wrong = 0, blocked = 0, fetches = 0;
        for (int t = 0; t < 32 * 64; t++) {
            u32 before = gbm->sound.Chn3.fetch_clock;
            GB_SoundUpdate(gbm, 1);
            fetches += gbm->sound.Chn3.fetch_clock != before;
            u32 v = r(0x35);
            u32 playing = bytes[gbm->sound.Chn3.position >> 1];
            if (v == 0xFF && hw == HW_GB)
                blocked++;
            else if (v == playing)
                hits++;
            else
                wrong++;
        }
        EXPECT_GT(fetches, 60);
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(hits, hw == HW_GB ? 2 * fetches : 32 * 64);
        EXPECT_EQ(blocked, hw == HW_GB ? 32 * 64 - 2 * fetches : 0);
        // Between fetches a write lands on the byte being played (colour) or nowhere.
        for (int i = 0; i < 40 && hw == HW_GB && r(0x35) != 0xFF; i++)
            GB_SoundUpdate(gbm, 1);
        const u32 playing = gbm->sound.Chn3.position >> 1;
        w(0x30 + (playing + 1) % 16, 0x11);
        w(NR30, 0x00);  // stopped: plain access again
        for (u32 i = 0; i < 16; i++)
            EXPECT_EQ(r(0x30 + i), hw == HW_GBC && i == playing ? 0x11 : bytes[i]) << i;
        GB_SoundEnd(gbm);
    }
}

// ---------------------------------------------------------------- mixer

TEST_F(SoundUnit, SquareToneAndDuty)
{
    struct Case {
        int ch;
        u32 duty, freq;
        double hz, high;
    } cases[] = {
        {1, 0, 1750, 131072.0 / 298, 0.125},
        {1, 1, 1900, 131072.0 / 148, 0.25},
        {2, 2, 1536, 256, 0.5},
        {2, 3, 1750, 131072.0 / 298, 0.75},
    };
    // The DAC's slope is negative: the digital high part is the low part of the output.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "channel " << c.ch << " duty " << c.duty << " freq " << c.freq);
        power_up_mixing(c.ch == 1 ? 0x11 : 0x22);
        square(c.ch, c.duty, c.freq);
        Capture cap;
        run(frames(11025), &cap);
        EXPECT_NEAR(sig::tone_hz(cap.l, 1000, cap.size()), c.hz, c.hz * 0.01);
        EXPECT_NEAR(1 - sig::edge_duty(cap.l, 1000, cap.size(), kSquareJump / 2), c.high, 0.02);
    }
}

// The capacitors take the DC level out: a 12.5 % square, all above its low
// level, averages 0; the step of a DAC switching on drains away.
TEST_F(SoundUnit, HighPassRemovesDc)
{
    square(1, 0, 1750);
    Capture cap;
    run(frames(3 * kSettle), &cap);
    const int p2p = sig::peak_to_peak(cap.l, kSettle, cap.size());
    EXPECT_GT(p2p, kSquareJump * 9 / 10);
    EXPECT_LT(std::fabs(sig::mean(cap.l, kSettle, cap.size())), p2p * 0.002);
    EXPECT_LT(std::fabs(sig::mean(cap.r, kSettle, cap.size())), p2p * 0.002);

    power_up_mixing(0xFF);
    run(frames(kSettle));
    w(NR22, 0x08);  // DAC on at level 0: a step of one channel's full swing
    Capture step;
    run(frames(kSettle), &step);
    EXPECT_GT(step.l[1], 8 * 1536 * 9 / 10);
    EXPECT_LT(std::abs(step.l[1100]), 8 * 1536 / 1000);  // 50 ms later
    EXPECT_LT(std::abs(step.l.back()), 2);
}

TEST_F(SoundUnit, RoutingAndMasterLevels)
{
    struct Case {
        u32 nr51, nr50;
        int left, right;  // NR50 factor 1-8 per side, 0 = not routed
    } cases[] = {
        {0x20, 0x77, 8, 0}, {0x02, 0x77, 0, 8}, {0x22, 0x73, 8, 4}, {0x22, 0x05, 1, 6}, {0x11, 0x77, 0, 0},
    };
    auto levels = [](u32 nr51, u32 nr50) {
        power_up_mixing(nr51);
        w(NR50, nr50);
        square(2, 2, 1750);
        Capture cap;
        run(frames(kSettle + 500), &cap);
        return std::make_pair(sig::peak_to_peak(cap.l, kSettle, cap.size()),
                              sig::peak_to_peak(cap.r, kSettle, cap.size()));
    };
    const double full = levels(0x22, 0x77).first;  // the filter's droop adds to the jump
    EXPECT_GT(full, kSquareJump);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "NR51 " << c.nr51 << " NR50 " << c.nr50);
        auto lr = levels(c.nr51, c.nr50);
        EXPECT_NEAR(lr.first, full * c.left / 8.0, full * 0.01);
        EXPECT_NEAR(lr.second, full * c.right / 8.0, full * 0.01);
    }
}

TEST_F(SoundUnit, WavePitchAndLevels)
{
    static const u8 half[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        u32 nr32;
        int shift;  // the digital value is shifted right: 0 = full, 4 = mute
    } cases[] = {{0x20, 0}, {0x40, 1}, {0x60, 2}, {0x00, 4}};
    double full = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nr32);
        power_up_mixing(0xFF);
        wave_ram(half);
        w(NR30, 0x80);
        w(NR32, c.nr32);
        w(NR33, 1792 & 0xFF);
        w(NR34, 0x80 | (1792 >> 8));  // 65536 / 256 = 256 Hz
        Capture cap;
        run(frames(kSettle + 2000), &cap);
        const double p2p = sig::peak_to_peak(cap.l, kSettle, cap.size());
        if (c.shift == 0)
            full = p2p;
        EXPECT_NEAR(p2p, full * double(15 >> c.shift) / 15.0, full * 0.01 + 2);
        if (c.shift < 4) {
            EXPECT_NEAR(sig::tone_hz(cap.l, kSettle, cap.size()), 256.0, 2.5);
        }
    }
    EXPECT_GT(full, kSquareJump);
}

// Noise in the 7-bit mode repeats every 127 register steps; the 15-bit one does not.
TEST_F(SoundUnit, NoisePeriodicity)
{
    struct Case {
        u32 nr43;
        bool periodic;
    } cases[] = {{0x70, false}, {0x78, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nr43);
        power_up_mixing(0xFF);
        w(NR42, 0xF0);
        w(NR43, c.nr43);  // 8 << 7 = 1024 clocks a step
        w(NR44, 0x80);
        Capture cap;
        run(frames(kSettle + 8000), &cap);
        const size_t period = size_t(127 * 1024 * 22050.0 / 4194304.0 + 0.5);
        const double at_period = sig::autocorr(cap.l, kSettle, cap.size(), period);
        if (c.periodic) {
            EXPECT_GT(at_period, 0.7);
        } else {
            EXPECT_LT(std::fabs(at_period), 0.3);
        }
        EXPECT_LT(std::fabs(sig::autocorr(cap.l, kSettle, cap.size(), period / 2)), 0.3);
    }
}

// The user's channel switches leave a channel out of the mix.
TEST_F(SoundUnit, ChannelSwitches)
{
    EmulatorConfig.chn_flags = 0x0E;  // all but channel 1
    square(1, 2, 1750);
    Capture cap;
    run(frames(kSettle + 500), &cap);
    EXPECT_TRUE(sig::all_equal(cap.l, kSettle, cap.size(), 0));
    EmulatorConfig.chn_flags = 0x01;
    Capture with;
    run(frames(kSettle + 500), &with);
    EXPECT_GT(sig::peak_to_peak(with.l, kSettle, with.size()), kSquareJump * 9 / 10);
}

// One clamp for the volume, wherever it comes from; the mix scales with it and
// saturates at the 16-bit limits.
TEST_F(SoundUnit, VolumeScalesAndClamps)
{
    struct Case {
        float set;  // through GB_SoundSetConfig when whole, else by hand
        int reads_back;
        int peak;  // first frame after four DACs switch on, all on the left
    } cases[] = {{128, 128, 32767}, {64, 64, 24576}, {300, 128, 32767}, {-5, 0, 0}, {1000.5f, 128, 32767}, {NAN, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        power_up_mixing(0xF0);
        if (c.set == std::floor(c.set))
            GB_SoundSetConfig(gbm, int(c.set), 15);
        else
            EmulatorConfig.volume = c.set;
        int vol = -1, flags = -1;
        GB_SoundGetConfig(gbm, &vol, &flags);
        EXPECT_EQ(vol, c.reads_back);
        EXPECT_EQ(flags, 15);
        run(frames(kSettle));
        w(NR12, 0x08);
        w(NR22, 0x08);
        w(NR30, 0x80);
        w(NR42, 0x08);
        Capture cap;
        run(frames(100), &cap);
        auto mm = std::minmax_element(cap.l.begin() + 1, cap.l.end());
        EXPECT_NEAR(*mm.second, c.peak, c.peak * 0.01 + 1);
        EXPECT_TRUE(sig::all_equal(cap.r, 0, cap.size(), 0));
    }
}

// ---------------------------------------------------------------- frame rate

// Without a device exactly 22050 frames an emulated second, at either CPU
// speed; with one, the period follows the ring's level so it settles half full.
TEST_F(SoundUnit, FrameRate)
{
    struct Case {
        bool device;
        u32 double_speed;
        bool above;
        double period;
    } cases[] = {
        {false, 0, false, 4194304.0 / 22050},
        {false, 1, true, 4194304.0 / 22050},
        {true, 0, false, 186},
        {true, 0, true, 194},
        {true, 1, false, 182},
        {true, 1, true, 198},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "device " << c.device << " double " << c.double_speed << " above "
                                        << c.above);
        GB_SoundDevicePaced(gbm, c.device);
        gbm->gb.Emulator.DoubleSpeed = c.double_speed;
        GB_SoundResetBufferPointers(gbm);
        while (c.above && gbm->sound.samples_left_to_output < 2100)
            GB_SoundMix(gbm);
        int start = gbm->sound.samples_left_to_output;
        const u32 clocks = 1500 * 190;
        for (u32 t = 0; t < clocks; t += 2)
            GB_SoundUpdate(gbm, 2);
        GB_SoundFlush(gbm);
        int made = gbm->sound.samples_left_to_output - start;
        EXPECT_NEAR(made, clocks / c.period, 1.0);
    }
    gbm->gb.Emulator.DoubleSpeed = 0;
    GB_SoundDevicePaced(gbm, 0);
    drain(nullptr);
    Capture second;
    run(4194304, &second);
    EXPECT_NEAR(double(second.size()), 22050, 1);
}

// ---------------------------------------------------------------- ring buffer

// The first frames of a steady tone, made with the ring drained all the time.
std::vector<int16_t> reference_frames(size_t n)
{
    Capture cap;
    while (cap.size() < n)
        run(1000 * 190, &cap);
    cap.l.resize(n);
    return cap.l;
}

TEST_F(SoundUnit, FullRingDropsNewFrames)
{
    power_up_mixing(0x10);
    square(1, 1, 1750, 0xF0);
    std::vector<int16_t> ref = reference_frames(4096);

    power_up_mixing(0x10);
    square(1, 1, 1750, 0xF0);
    for (int i = 0; i < 6000 * 194 / 4; i++)  // enough time for 6000 frames, nobody reading
        GB_SoundUpdate(gbm, 4);
    GB_SoundFlush(gbm);
    EXPECT_EQ(gbm->sound.samples_left_to_output, 4096);
    EXPECT_EQ(gbm->sound.samples_left_to_input, 0);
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
        GB_SoundResetBufferPointers(gbm);
        while ((u32)gbm->sound.samples_left_to_output < c.buffered)
            GB_SoundMix(gbm);
        std::vector<s16> expect(2048);
        if (c.moves)
            memcpy(expect.data(), gbm->sound.buffer, 4096);
        memset(dev.data(), 0x5A, dev.size());
        GB_SoundCallback(gbm, dev.data(), 4096);
        if (c.moves) {
            EXPECT_EQ(memcmp(dev.data(), expect.data(), 4096), 0);
            EXPECT_EQ(gbm->sound.samples_left_to_output, int(c.buffered) - 1024);
            EXPECT_EQ(gbm->sound.samples_left_to_input, 4096 - int(c.buffered) + 1024);
        } else {
            EXPECT_EQ(dev, std::vector<u8>(4096, 0x5A));
            EXPECT_EQ(gbm->sound.samples_left_to_output, int(c.buffered));
        }
    }
}

// Frames made one by one with the tone advancing between them, read back
// through the device callback across the ring's end.
TEST_F(SoundUnit, CallbackWrapsAroundTheRing)
{
    power_up_mixing(0x10);
    square(1, 1, 1750, 0xF0);
    std::vector<int16_t> ref = reference_frames(6000);
    power_up_mixing(0x10);
    square(1, 1, 1750, 0xF0);
    std::vector<s16> got;
    std::vector<s16> dev(2048);
    while (got.size() < 2 * 6000) {
        while (gbm->sound.samples_left_to_output < 1024) {
            GB_SoundUpdate(gbm, 4);
            GB_SoundFlush(gbm);
        }
        GB_SoundCallback(gbm, (u8*)dev.data(), 4096);
        got.insert(got.end(), dev.begin(), dev.end());
    }
    for (size_t i = 0; i < 6000; i++)
        ASSERT_EQ(got[2 * i], ref[i]) << "frame " << i;
}

TEST_F(SoundUnit, MuteEmptiesTheRing)
{
    square(1, 2, 1536, 0xF0);
    for (int i = 0; i < 1500; i++)
        GB_SoundMix(gbm);
    GB_ToggleSound(gbm);  // mute
    std::vector<u8> dev(4096, 0x5A);
    GB_SoundCallback(gbm, dev.data(), 4096);
    EXPECT_EQ(dev, std::vector<u8>(4096, 0));  // silence while muted
    w(NR11, 0xBE);                             // length 62: 2 clocks
    w(NR14, 0xC6);
    for (int i = 0; i < 8; i++) {
        for (u32 t = 0; t < 8192; t += 4)
            GB_SoundUpdate(gbm, 4);
        GB_SoundDivFall(gbm);
    }
    GB_SoundFlush(gbm);
    EXPECT_EQ(gbm->sound.samples_left_to_output, 1500);  // nothing made while muted
    EXPECT_FALSE(r(NR52) & 0x01);                        // but the channel ran on

    GB_ToggleSound(gbm);  // unmute: the ring starts empty
    EXPECT_EQ(gbm->sound.samples_left_to_output, 0);
    EXPECT_EQ(gbm->sound.samples_left_to_input, 4096);
    memset(dev.data(), 0x5A, dev.size());
    GB_SoundCallback(gbm, dev.data(), 4096);
    EXPECT_EQ(dev, std::vector<u8>(4096, 0x5A));  // underrun until a device buffer is ready
}

TEST_F(SoundUnit, ResetAndDrainAreExact)
{
    for (int i = 0; i < 700; i++)
        GB_SoundMix(gbm);
    s16 buf[2 * 300];
    EXPECT_EQ(GB_SoundRingRead(gbm, buf, 300), 300u);
    EXPECT_EQ(gbm->sound.samples_left_to_output, 400);
    GB_SoundResetBufferPointers(gbm);
    EXPECT_EQ(GB_SoundRingRead(gbm, buf, 300), 0u);
    EXPECT_EQ(gbm->sound.samples_left_to_input, 4096);
    EXPECT_EQ(gbm->sound.buffer_next_input_sample, 0u);
    EXPECT_EQ(gbm->sound.buffer_next_output_sample, 0u);
}

// The audio thread drains while the emulation thread mixes: every frame
// arrives once, in order (run under ThreadSanitizer to check the counters).
TEST_F(SoundUnit, ConcurrentReaderSeesEveryFrameInOrder)
{
    power_up_mixing(0x10);
    square(1, 1, 1750, 0xF0);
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
            GB_SoundCallback(gbm, (u8*)dev.data(), 4096);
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
        if (__atomic_load_n(&gbm->sound.samples_left_to_input, __ATOMIC_ACQUIRE) < 2) {
            std::this_thread::yield();  // never let the ring drop a frame here
            continue;
        }
        GB_SoundUpdate(gbm, 4);
        GB_SoundFlush(gbm);
    }
    reader.join();
    ASSERT_GE(got.size(), 2 * total);
    for (size_t i = 0; i < total; i++)
        ASSERT_EQ(got[2 * i], ref[i]) << "frame " << i;
}

}  // namespace
