// The divider and timer, the joypad interrupt, and the once-a-second tick.
// (LCD timing: test_video_timing.cpp.)
#include <cstring>
#include <functional>
#include <vector>

#include "core/cpu.h"
#include "core/general.h"
#include "core/instance.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "testutil.h"

namespace {

const uint16_t kStackTop = 0xDFF0;

// Dots since power-on: 4 per M-cycle, 2 at double speed.
uint64_t clocks_now() { return gbm->gb.Emulator.TotalClocks; }

// A program that runs `setup`, then sleeps for good: IME on, nothing enabled,
// so every step is a halted M-cycle.
std::vector<uint8_t> sleeper(const std::function<void(fx::Fixture&)>& setup, bool colour = false,
                             const std::function<void(fx::Fixture&)>& vectors = nullptr)
{
    fx::Fixture f = tu_fixture_with_stack(kStackTop, colour);
    setup(f);
    f.db({0xFB, 0x00}).label("sleep").db({0x76}).jr("sleep");  // ei; nop; halt; jr
    if (vectors)
        vectors(f);
    return f.build();
}

// Handler that counts its calls in the byte at 0xC000.
void counting_handler(fx::Fixture& f, uint16_t vector)
{
    f.org(vector).db({0xF5, 0xFA, 0x00, 0xC0, 0x3C, 0xEA, 0x00, 0xC0, 0xF1, 0xD9});
}

void write_reg(fx::Fixture& f, uint8_t reg, uint8_t value) { f.db({0x3E, value, 0xE0, reg}); }

// Zeroes the counter at 0xC000.
void clear_counter(fx::Fixture& f) { f.db({0xAF, 0xEA, 0x00, 0xC0}); }

class Timing : public ::testing::Test {
protected:
    void TearDown() override
    {
        tu_unload();
        GB_MachineSetKeys(gbm, 0, 0);
    }
};

// ---------------------------------------------------------------- divider and timer

// The divider runs on the CPU clock: twice as many steps per frame at double speed.
TEST_F(Timing, DividerStepsEvery64MCyclesInBothSpeeds)
{
    for (int double_speed = 0; double_speed < 2; double_speed++) {
        SCOPED_TRACE(double_speed);
        auto setup = [&](fx::Fixture& f) {
            if (double_speed)
                f.db({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00});
        };
        ASSERT_TRUE(tu_load(sleeper(setup, true), HW_GBC));
        tu_run_frames(1);
        ASSERT_EQ(gbm->gb.Emulator.DoubleSpeed, uint32_t(double_speed));
        uint32_t div_steps = 0;
        uint8_t last = uint8_t(GB_MemRead8(gbm, 0xFF04));
        for (u32 why = 0; !(why & GB_STOP_FRAME);) {
            why = GB_MachineStep(gbm);
            div_steps += uint8_t(GB_MemRead8(gbm, 0xFF04) - last);
            last = uint8_t(GB_MemRead8(gbm, 0xFF04));
        }
        uint32_t per_frame = (70224u << double_speed) / 256;  // 274.3, or 548.6
        EXPECT_GE(div_steps, per_frame);
        EXPECT_LE(div_steps, per_frame + 1);
    }
}

TEST_F(Timing, TimerPeriodsFromTac)
{
    struct {
        uint8_t tac;
        uint32_t period;
    } cases[] = {{0x04, 1024}, {0x05, 16}, {0x06, 64}, {0x07, 256}, {0x01, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tac));
        auto setup = [&](fx::Fixture& f) {
            write_reg(f, 0x06, 0x00);
            write_reg(f, 0x05, 0x00);
            write_reg(f, 0x07, c.tac);
        };
        ASSERT_TRUE(tu_load(sleeper(setup), HW_GB));
        tu_run_steps(20);  // into the sleep
        uint32_t ticks = 0;
        uint8_t last = gbm->gb.Memory.IO_Ports[TIMA_REG];
        const uint32_t window = 8192;
        uint64_t start = clocks_now(), elapsed = 0;
        while (elapsed < window) {
            GB_MachineStep(gbm);
            elapsed = clocks_now() - start;
            ticks += uint8_t(gbm->gb.Memory.IO_Ports[TIMA_REG] - last);
            last = gbm->gb.Memory.IO_Ports[TIMA_REG];
        }
        if (c.period == 0) {
            EXPECT_EQ(ticks, 0u);
        } else {
            EXPECT_GE(ticks, window / c.period - 1);
            EXPECT_LE(ticks, window / c.period + 1);
        }
    }
}

// A program of NOPs: each step is one M-cycle, and what the test does between
// steps happens where the CPU's access in that cycle would.
void load_nop_sled()
{
    fx::Fixture f;
    f.fill(0x150, 0x4000, 0x00);
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    ASSERT_TRUE(tu_run_until_pc(0x150, 10));
    gbm->gb.Memory.HighRAM[127] = 0;
    gbm->gb.Memory.InterruptMasterEnable = 0;
}

// The timer's input is the selected counter bit AND the enable bit; TIMA
// steps when it falls, also when a DIV or TAC write makes it fall.
TEST_F(Timing, DivAndTacWritesStepTimaWhenTheirInputFalls)
{
    struct {
        const char* name;
        uint8_t tac;
        uint32_t counter;
        uint16_t reg;  // 0xFF04 DIV or 0xFF07 TAC
        uint8_t value;
        int steps;
    } cases[] = {
        {"DIV write, bit 3 set", 0x05, 0x0008, 0xFF04, 0x00, 1},
        {"DIV write, bit 3 clear", 0x05, 0x0004, 0xFF04, 0x00, 0},
        {"DIV write, bit 9 set", 0x04, 0x0200, 0xFF04, 0x12, 1},
        {"DIV write, bit 9 set but timer off", 0x00, 0x0200, 0xFF04, 0x00, 0},
        {"TAC off with bit 3 set", 0x05, 0x0008, 0xFF07, 0x01, 1},
        {"TAC off with bit 3 clear", 0x05, 0x0010, 0xFF07, 0x01, 0},
        {"TAC bit 3 to bit 9, 1 to 0", 0x05, 0x0008, 0xFF07, 0x04, 1},
        {"TAC bit 3 to bit 5, 1 to 1", 0x05, 0x0028, 0xFF07, 0x06, 0},
        {"TAC on with bit 9 set", 0x00, 0x0200, 0xFF07, 0x04, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load_nop_sled();
        GB_MemWrite8(gbm, 0xFF07, c.tac & 0x03);  // select first, enable after: no edge of its own
        GB_MemWrite8(gbm, 0xFF07, c.tac);
        GB_MemWrite8(gbm, 0xFF05, 0x20);
        gbm->gb.Emulator.DivCounter = c.counter;
        GB_MemWrite8(gbm, c.reg, c.value);
        EXPECT_EQ(GB_MemRead8(gbm, 0xFF05), 0x20u + c.steps);
        if (c.reg == 0xFF04) {
            EXPECT_EQ(gbm->gb.Emulator.DivCounter, 0u);
        }
    }
}

// TIMA overflows at the tick of cycle 2 (counter 0x000C -> 0x0010): it reads 0
// in that cycle, TMA and the request come at cycle 3. A TIMA write in cycle 2
// cancels the reload; in cycle 3 TIMA keeps TMA. A TMA write in cycle 2 or 3
// is what TIMA gets.
TEST_F(Timing, TimaReloadWindow)
{
    struct {
        const char* name;
        int write_cycle;  // 0: no write
        uint16_t reg;
        uint8_t tima[4];  // after cycles 1-4
        bool request;
    } cases[] = {
        {"no write", 0, 0, {0xFF, 0x00, 0x40, 0x40}, true},
        {"TIMA in the overflow cycle", 2, 0xFF05, {0xFF, 0x33, 0x33, 0x33}, false},
        {"TIMA in the reload cycle", 3, 0xFF05, {0xFF, 0x00, 0x40, 0x40}, true},
        {"TIMA after the reload", 4, 0xFF05, {0xFF, 0x00, 0x40, 0x33}, true},
        {"TMA in the overflow cycle", 2, 0xFF06, {0xFF, 0x00, 0x33, 0x33}, true},
        {"TMA in the reload cycle", 3, 0xFF06, {0xFF, 0x00, 0x33, 0x33}, true},
        {"TMA after the reload", 4, 0xFF06, {0xFF, 0x00, 0x40, 0x40}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        load_nop_sled();
        GB_MemWrite8(gbm, 0xFF07, 0x05);
        GB_MemWrite8(gbm, 0xFF06, 0x40);
        gbm->gb.Emulator.DivCounter = 0x0008;
        GB_MemWrite8(gbm, 0xFF05, 0xFF);
        GB_MemWrite8(gbm, 0xFF0F, 0x00);
        for (int cycle = 1; cycle <= 4; cycle++) {
            GB_MachineStep(gbm);
            if (cycle == c.write_cycle)
                GB_MemWrite8(gbm, c.reg, 0x33);
            EXPECT_EQ(GB_MemRead8(gbm, 0xFF05), c.tima[cycle - 1]) << "cycle " << cycle;
            bool requested = GB_MemRead8(gbm, 0xFF0F) & 0x04;
            EXPECT_EQ(requested, c.request && cycle >= 3) << "cycle " << cycle;
        }
    }
}

// Unused bits read as 1.
TEST_F(Timing, UnusedBitsOfIfAndTacReadAsOne)
{
    load_nop_sled();
    GB_MemWrite8(gbm, 0xFF0F, 0x00);
    GB_MemWrite8(gbm, 0xFF07, 0x00);
    EXPECT_EQ(GB_MemRead8(gbm, 0xFF0F), 0xE0u);
    EXPECT_EQ(GB_MemRead8(gbm, 0xFF07), 0xF8u);
    gbm->gb.Memory.IO_Ports[IF_REG] = 0x01;  // as a request sets it
    EXPECT_EQ(GB_MemRead8(gbm, 0xFF0F), 0xE1u);
}

TEST_F(Timing, TimerOverflowInterruptRate)
{
    // TMA = 0xC0: 64 steps of 16 clocks per overflow, 1024 clocks.
    auto setup = [](fx::Fixture& f) {
        clear_counter(f);
        write_reg(f, 0x06, 0xC0);
        write_reg(f, 0x05, 0xC0);
        write_reg(f, 0x07, 0x05);
        write_reg(f, 0xFF, 0x04);
    };
    ASSERT_TRUE(tu_load(sleeper(setup, false, [](fx::Fixture& f) { counting_handler(f, 0x50); }), HW_GB));
    tu_run_frames(1);
    uint8_t before = gbm->gb.Memory.WorkRAM[0];
    tu_run_frames(2);
    int calls = uint8_t(gbm->gb.Memory.WorkRAM[0] - before);
    EXPECT_GE(calls, 2 * 70224 / 1024 - 1);  // 137.2
    EXPECT_LE(calls, 2 * 70224 / 1024 + 1);
}

// ---------------------------------------------------------------- joypad

// The joypad interrupt is an edge: one request when a selected line goes low,
// none while the key stays down, one more after a release and a new press; on
// every model.
TEST_F(Timing, JoypadInterruptOnAFallingInputLine)
{
    struct {
        int hw;
        uint8_t p1;
        int keys;
        bool requests;
    } cases[] = {
        {HW_GB, 0x10, 0x01, true},                               // buttons selected, A
        {HW_GB, 0x20, 0x80, true},                               // directions selected, Left
        {HW_GB, 0x10, 0x80, false},                              // buttons selected, Left
        {HW_GB, 0x30, 0xFF, false},                              // nothing selected
        {HW_GBP, 0x00, 0x04, true}, {HW_SGB, 0x10, 0x09, true},  // A and Start: one line each, one request
        {HW_GBC, 0x10, 0x01, true}, {HW_GBA, 0x00, 0xFF, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "hw " << c.hw << " p1 " << int(c.p1) << " keys " << c.keys);
        auto setup = [&](fx::Fixture& f) {
            clear_counter(f);
            write_reg(f, 0x00, c.p1);
            write_reg(f, 0x0F, 0x00);
            write_reg(f, 0xFF, 0x10);
        };
        bool colour = c.hw == HW_GBC || c.hw == HW_GBA;
        ASSERT_TRUE(tu_load(sleeper(setup, colour, [](fx::Fixture& f) { counting_handler(f, 0x60); }), c.hw));
        tu_run_steps(50);
        GB_MachineSetKeys(gbm, 0, c.keys);
        tu_run_steps(500);
        EXPECT_EQ(gbm->gb.Memory.WorkRAM[0], c.requests ? 1 : 0) << "held";
        GB_MachineSetKeys(gbm, 0, 0);
        tu_run_steps(50);
        GB_MachineSetKeys(gbm, 0, c.keys);
        tu_run_steps(500);
        GB_MachineSetKeys(gbm, 0, 0);
        EXPECT_EQ(gbm->gb.Memory.WorkRAM[0], c.requests ? 2 : 0) << "pressed again";
    }
}

// ---------------------------------------------------------------- once a second

TEST_F(Timing, ClockTicksOneSecondWithCarriesAndHolds)
{
    fx::Options o;
    o.cart_type = 0x0F;  // MBC3 with clock and battery
    fx::Fixture f(o);
    f.label("end").jr("end");
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    ASSERT_EQ(gbm->gb.Emulator.HasTimer, 1u);
    struct {
        gb_mbc3_timer in, out;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, {1, 0, 0, 0, 0, 0}},
        {{59, 0, 0, 0, 0, 0}, {0, 1, 0, 0, 0, 0}},
        {{59, 59, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0}},
        {{59, 59, 23, 5, 0, 0}, {0, 0, 0, 6, 0, 0}},
        {{59, 59, 23, 511, 0, 0}, {0, 0, 0, 0, 1, 0}},
        {{59, 59, 23, 511, 0, 1}, {59, 59, 23, 511, 0, 1}},  // halted
        {{30, 59, 23, 511, 1, 0}, {31, 59, 23, 511, 1, 0}},  // carry stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.in.days << "d " << c.in.hour << ":" << c.in.min << ":" << c.in.sec);
        GB_RTCLock(gbm);
        gbm->gb.Emulator.Timer = c.in;
        GB_RTCUnlock(gbm);
        GB_MachineClockSecond(gbm);
        GB_RTCLock(gbm);
        gb_mbc3_timer t = gbm->gb.Emulator.Timer;
        GB_RTCUnlock(gbm);
        EXPECT_EQ(t.sec, c.out.sec);
        EXPECT_EQ(t.min, c.out.min);
        EXPECT_EQ(t.hour, c.out.hour);
        EXPECT_EQ(t.days, c.out.days);
        EXPECT_EQ(t.carry, c.out.carry);
        EXPECT_EQ(t.halt, c.out.halt);
    }

    // Power-on clears the latched copy.
    gbm->gb.Emulator.LatchedTime = {1, 2, 3, 4, 1, 1};
    GB_HardReset(gbm);
    EXPECT_EQ(gbm->gb.Emulator.LatchedTime.sec, 0u);
    EXPECT_EQ(gbm->gb.Emulator.LatchedTime.days, 0u);
    EXPECT_EQ(gbm->gb.Emulator.LatchedTime.halt, 0u);
}

TEST_F(Timing, CartridgeWithoutClockIsNotTicked)
{
    fx::Fixture f;
    f.label("end").jr("end");
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    gbm->gb.Emulator.Timer = {10, 0, 0, 0, 0, 0};
    GB_MachineClockSecond(gbm);
    EXPECT_EQ(gbm->gb.Emulator.Timer.sec, 10u);
}

}  // namespace
