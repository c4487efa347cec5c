// The machine interface: loading, the stop conditions of a run, single steps,
// the pause switch and the clock count.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "common/settings_record.h"
#include "core/instance.h"
#include "core/memory.h"
#include "core/printer.h"
#include "core/sgb.h"
#include "core/sound.h"
#include "core/video.h"
#include "testutil.h"
#include "vantle/machine.h"
#include "vantle/state.h"

namespace {

const uint16_t kStackTop = 0xFFFE;

class Machine : public ::testing::Test {
protected:
    void TearDown() override
    {
        GB_MachineSerialMonitor(gbm, nullptr);
        GB_MachineSetPaused(gbm, 0);
        tu_unload();
    }
};

// A counting loop with a target instruction that is reached after 100 rounds:
//   ld b,100 / loop: dec b / jr nz,loop / target: <opcode> / end: jr end
std::vector<uint8_t> countdown(uint8_t target_opcode, uint16_t* target)
{
    fx::Fixture f = tu_fixture_with_stack(kStackTop);
    f.db({0x06, 100});           // ld b,100
    f.label("loop").db({0x05});  // dec b
    f.jr(fx::NZ, "loop");
    f.label("target").db({target_opcode});
    f.label("end").jr("end");
    *target = f.address_of("target");
    return f.build();
}

TEST_F(Machine, EachStopConditionEndsTheRunWhereItSays)
{
    struct Case {
        const char* name;
        uint8_t opcode;  // at the target
        gb_run_limits limits;
        u32 reason;
    };
    gb_run_limits none = GB_RunLimitsNone();
    gb_run_limits frames = none, clocks = none, pc = none, opcode = none, steps = none;
    frames.frames = 2;
    clocks.clocks = 1000;
    pc.pc = 0;  // set to the target below
    opcode.opcode = 0x40;
    steps.steps = 7;
    const Case cases[] = {
        {"two frames", 0x00, frames, GB_STOP_FRAME},   {"a clock count", 0x00, clocks, GB_STOP_CLOCKS},
        {"an address", 0x00, pc, GB_STOP_PC},          {"an opcode (ld b,b)", 0x40, opcode, GB_STOP_OPCODE},
        {"a step budget", 0x00, steps, GB_STOP_STEPS}, {"an undefined opcode", 0xD3, none, GB_STOP_BREAK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint16_t target = 0;
        ASSERT_TRUE(tu_load(countdown(c.opcode, &target), HW_GB));
        ASSERT_EQ(GB_MachineClocks(gbm), 0u);
        gb_run_limits l = c.limits;
        if (c.reason == GB_STOP_PC)
            l.pc = target;
        u32 why = GB_MachineRun(gbm, &l);
        EXPECT_EQ(why, c.reason);
        EXPECT_EQ(GB_MachineStopReason(gbm), why);
        u64 t = GB_MachineClocks(gbm);
        switch (c.reason) {
        case GB_STOP_FRAME: {
            // One more frame: 70224 dots, overshot by at most the instruction that ends it.
            l.frames = 1;
            EXPECT_EQ(GB_MachineRun(gbm, &l), (u32)GB_STOP_FRAME);
            u64 period = GB_MachineClocks(gbm) - t;
            EXPECT_GT(period, 70224u - 24);
            EXPECT_LT(period, 70224u + 24);
            break;
        }
        case GB_STOP_CLOCKS:
            EXPECT_GE(t, 1000u);
            EXPECT_LT(t, 1000u + 24);  // within the longest instruction
            break;
        case GB_STOP_PC:
        case GB_STOP_OPCODE:
            EXPECT_EQ(gbm->gb.CPU.Reg16.PC, target);
            EXPECT_EQ(gbm->gb.CPU.Reg8.B, 0);
            break;
        case GB_STOP_STEPS:
            EXPECT_EQ(gbm->gb.CPU.Reg8.B, 100 - 2);  // nop, jp, ld sp, ld b, dec, jr, dec
            break;
        case GB_STOP_BREAK:
            EXPECT_EQ(gb_is_paused(gbm), 1);
            EXPECT_EQ(GB_MachineRunFrame(gbm), (u32)GB_STOP_PAUSED);  // nothing runs while paused
            break;
        }
        tu_unload();
        GB_MachineSetPaused(gbm, 0);
    }
}

TEST_F(Machine, ASingleStepRunsWhilePausedAndPowerOnRestartsTheCount)
{
    uint16_t target = 0;
    ASSERT_TRUE(tu_load(countdown(0x00, &target), HW_GB));
    GB_MachineSetPaused(gbm, 1);
    gb_run_limits l = GB_RunLimitsNone();
    l.steps = 10;
    EXPECT_EQ(GB_MachineRun(gbm, &l), (u32)GB_STOP_PAUSED);
    EXPECT_EQ(GB_MachineClocks(gbm), 0u);
    u32 pc = gbm->gb.CPU.Reg16.PC;
    EXPECT_EQ(GB_MachineStep(gbm), (u32)GB_STOP_STEPS);
    EXPECT_EQ(gbm->gb.CPU.Reg16.PC, pc + 1);  // the nop at the entry point
    EXPECT_EQ(GB_MachineClocks(gbm), 4u);
    EXPECT_EQ(gb_is_paused(gbm), 1);

    GB_MachineReset(gbm);
    EXPECT_EQ(GB_MachineClocks(gbm), 0u);
    GB_MachineSetPaused(gbm, 0);
    GB_MachineRunFrame(gbm);
    EXPECT_GT(GB_MachineClocks(gbm), 0u);
    GB_MachinePowerOff(gbm);
    GB_MachinePowerOn(gbm);
    EXPECT_EQ(GB_MachineClocks(gbm), 0u);
    EXPECT_EQ(gb_is_paused(gbm), 0);
}

u32 sent_bytes;
void stop_at_first_byte(u32)
{
    sent_bytes++;
    GB_MachineRequestStop(gbm);
}

TEST_F(Machine, AHostHookStopsTheRunAfterTheStepInProgress)
{
    fx::Fixture f = tu_fixture_with_stack(kStackTop);
    f.db({0x3E, 0x55, 0xE0, 0x01});  // ld a,0x55 / ldh (SB),a
    f.db({0x3E, 0x81, 0xE0, 0x02});  // ld a,0x81 / ldh (SC),a: send on the internal clock
    f.label("end").jr("end");
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    sent_bytes = 0;
    GB_MachineSerialMonitor(gbm, stop_at_first_byte);
    gb_run_limits l = GB_RunLimitsNone();
    l.frames = 10;
    EXPECT_EQ(GB_MachineRun(gbm, &l), (u32)GB_STOP_HOST);
    EXPECT_EQ(sent_bytes, 1u);
    // 8 bits at 8192 Hz: about 4096 dots after the start, well inside the first frame.
    EXPECT_GT(GB_MachineClocks(gbm), 4000u);
    EXPECT_LT(GB_MachineClocks(gbm), 70224u);
    // The next run starts afresh.
    EXPECT_EQ(GB_MachineRunFrame(gbm), (u32)GB_STOP_FRAME);
}

TEST_F(Machine, LoadFileTellsUnreadableFromRefused)
{
    std::string dir = tu_temp_dir("machine");
    console_set_quiet(true);
    EXPECT_EQ(GB_MachineLoadFile(gbm, (dir + "/missing.gb").c_str(), 0), GB_LOAD_UNREADABLE);
    std::string junk = dir + "/junk.gb";
    FILE* out = fopen(junk.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fputs("not a cartridge", out);
    fclose(out);
    EXPECT_EQ(GB_MachineLoadFile(gbm, junk.c_str(), 0), GB_LOAD_REFUSED);
    EXPECT_EQ(GB_MachineIsLoaded(gbm), 0);

    uint16_t target = 0;
    std::vector<uint8_t> image = countdown(0x00, &target);
    std::string good = dir + "/good.gb";
    out = fopen(good.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(image.data(), 1, image.size(), out);
    fclose(out);
    EmulatorConfig.hardware_type = HW_GB;
    EmulatorConfig.load_from_boot_rom = 0;
    EXPECT_EQ(GB_MachineLoadFile(gbm, good.c_str(), 0), GB_LOAD_OK);
    EXPECT_EQ(GB_MachineIsLoaded(gbm), 1);
    GB_MachinePowerOn(gbm);
    EXPECT_EQ(GB_MachineRunFrame(gbm), (u32)GB_STOP_FRAME);
    GB_MachineStop(gbm, 0);
    EXPECT_EQ(GB_MachineIsLoaded(gbm), 0);
}

// ---------------------------------------------------------------- the whole machine in its records

// The machine's records and the RAM blocks they lead to, and the pictures being drawn.
// The machine as its save state describes it: the same description the machine hash
// follows, so a field left out of it shows here as a replay that differs.
struct Snapshot {
    std::vector<u8> state;
};

void take(Snapshot* s) { ASSERT_EQ(GB_StateSave(gbm, &s->state), GB_STATE_OK); }

void put(const Snapshot& s)
{
    std::string why;
    ASSERT_EQ(GB_StateLoad(gbm, s.state.data(), s.state.size(), &why), GB_STATE_OK) << why;
}

// What a run shows and plays: every finished frame and every sound frame.
std::vector<u16> record(int frames)
{
    std::vector<u16> out;
    s16 buf[2 * 1024];
    for (int i = 0; i < frames; i++) {
        GB_MachineRunFrame(gbm);
        const u16* fb = GB_MachineFrame(gbm);
        out.insert(out.end(), fb, fb + FB_WIDTH * 144);
        for (u32 n; (n = GB_MachineSoundRead(gbm, buf, 1024)) > 0;)
            out.insert(out.end(), (const u16*)buf, (const u16*)buf + 2 * n);
    }
    return out;
}

// Stopped in the middle of a frame, saved as a state, run on, loaded and run on again: the
// same pictures and sound both times, so nothing of the machine lives elsewhere.
::testing::AssertionResult replays_the_same(int mid_frames, u64 extra_clocks, int frames)
{
    tu_run_frames(mid_frames);
    gb_run_limits l = GB_RunLimitsNone();
    l.clocks = GB_MachineClocks(gbm) + extra_clocks;
    GB_MachineRun(gbm, &l);
    record(0);
    s16 drain[2 * 1024];
    while (GB_MachineSoundRead(gbm, drain, 1024) > 0) {
    }
    auto snap = std::make_unique<Snapshot>();
    take(snap.get());
    std::vector<u16> first = record(frames);
    put(*snap);
    std::vector<u16> second = record(frames);
    if (first.size() != second.size())
        return ::testing::AssertionFailure() << "lengths " << first.size() << " and " << second.size();
    for (size_t i = 0; i < first.size(); i++)
        if (first[i] != second[i])
            return ::testing::AssertionFailure() << "first difference at word " << i << " of " << first.size();
    return ::testing::AssertionSuccess();
}

// The window's own line counter is machine state too: a whole-screen window whose map
// rows hold different tiles, copied at line 100.
TEST_F(Machine, ACopyOfTheRecordsIsTheWholeMachine)
{
    fx::Fixture f = tu_fixture_with_stack(kStackTop);
    f.label("idle").jr("idle");
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    GB_MemWrite8(gbm, 0xFF40, 0x00);
    for (u32 t = 0; t < 32; t++)
        for (u32 b = 0; b < 16; b++)
            GB_MemWrite8(gbm, 0x8000 + t * 16 + b, (t * 37 + b) & 0xFF);
    for (u32 row = 0; row < 32; row++)
        for (u32 col = 0; col < 32; col++)
            GB_MemWrite8(gbm, 0x9C00 + row * 32 + col, row);
    GB_MemWrite8(gbm, 0xFF4A, 0);
    GB_MemWrite8(gbm, 0xFF4B, 7);
    GB_MemWrite8(gbm, 0xFF40, 0xF1);
    EXPECT_TRUE(replays_the_same(3, 100 * 456, 2));
}

TEST_F(Machine, ACopyOfTheRecordsIsTheWholeMachineForAGame)
{
    TU_REQUIRE_TESTROMS();
    bool exists = false;
    std::vector<uint8_t> img = tu_read_bytes(tu_testroms() + "/homebrew/tobutobugirldeluxe/tobudx.gb", &exists);
    if (!exists)
        GTEST_SKIP() << "tobudx.gb not found";
    for (int hw : {HW_GB, HW_SGB, HW_GBC}) {
        SCOPED_TRACE(hw);
        ASSERT_TRUE(tu_load(img, hw));
        EXPECT_TRUE(replays_the_same(280, 30000, 120));
        tu_unload();
    }
}

}  // namespace

namespace {

// Cartridges whose LCD never reaches line 144 for long: switched off and on again
// at line 143 (each switch-on starts again at line 0), toggled at once, or switched
// off for good under a HALT that nothing wakes.
enum Lcd { OFF_AT_143, TOGGLED, OFF_AND_HALTED };

std::vector<uint8_t> lcd_program(Lcd kind)
{
    fx::Fixture f = tu_fixture_with_stack(kStackTop);
    if (kind == OFF_AND_HALTED) {
        f.db({0xF3, 0xAF, 0xE0, 0xFF, 0xE0, 0x40});  // di / xor a / ldh (IE),a / ldh (LCDC),a
        f.label("halt").db({0x76}).jr("halt");
        return f.build();
    }
    f.label("loop").db({0x3E, 0x91, 0xE0, 0x40});  // ld a,0x91 / ldh (LCDC),a: on
    if (kind == OFF_AT_143)
        f.label("wait").db({0xF0, 0x44, 0xFE, 143}).jr(fx::NZ, "wait");  // ldh a,(LY) / cp 143
    f.db({0xAF, 0xE0, 0x40});                                            // xor a / ldh (LCDC),a: off
    f.jr("loop");
    return f.build();
}

std::vector<uint8_t> lcd_toggler(bool at_line_143) { return lcd_program(at_line_143 ? OFF_AT_143 : TOGGLED); }

}  // namespace

TEST_F(Machine, AFrameEndsWithinAFramesTimeWhateverTheLcdDoes)
{
    const char* names[] = {"off at line 143", "toggled", "off and halted"};
    for (Lcd kind : {OFF_AT_143, TOGGLED, OFF_AND_HALTED}) {
        for (int hw : {HW_GB, HW_GBC}) {
            SCOPED_TRACE(std::string(names[kind]) + (hw == HW_GB ? " on GB" : " on GBC"));
            ASSERT_TRUE(tu_load(lcd_program(kind), hw));
            for (int i = 0; i < 20; i++) {
                u64 t = GB_MachineClocks(gbm);
                ASSERT_EQ(GB_MachineRunFrame(gbm), (u32)GB_STOP_FRAME);
                EXPECT_LE(GB_MachineClocks(gbm) - t, 70224u + 24);
            }
            u64 t = GB_MachineClocks(gbm);
            gb_run_limits l = GB_RunLimitsNone();
            l.frames = 10;
            EXPECT_EQ(GB_MachineRun(gbm, &l), (u32)GB_STOP_FRAME);
            EXPECT_LE(GB_MachineClocks(gbm) - t, 10 * (70224u + 24));
            l.steps = 1000000000;  // the stepping loop has the same guard
            t = GB_MachineClocks(gbm);
            EXPECT_EQ(GB_MachineRun(gbm, &l), (u32)GB_STOP_FRAME);
            EXPECT_LE(GB_MachineClocks(gbm) - t, 10 * (70224u + 24));
            tu_unload();
        }
    }
}

TEST_F(Machine, TheRunnerEndsItsFramesWithAnLcdSwitchedOnAndOff)
{
    std::string path = tu_temp_dir("machine") + "/lcd_toggle.gb";
    std::vector<uint8_t> image = lcd_toggler(true);
    FILE* out = fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(image.data(), 1, image.size(), out);
    fclose(out);
    std::string err;
    EXPECT_EQ(tu_run_headless_within(60, {"--quiet", "--frames", "10", path}, nullptr, &err), 0) << err;
}
