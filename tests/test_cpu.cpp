// The SM83 interpreter: flags, decimal adjust, stack-relative arithmetic,
// timing of branches and dispatch, EI/HALT/STOP, undefined opcodes and
// breakpoints, each shown by a small cartridge run from power-on.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "common/settings_record.h"
#include "core/cpu.h"
#include "core/debug.h"
#include "core/instance.h"
#include "core/memory.h"
#include "core/opcodes.h"
#include "testutil.h"
#include "vantle/settings.h"

namespace {

const uint16_t kStackTop = 0xDFF0;

// A cartridge whose program sets SP, runs `body`, and parks at label "end".
std::vector<uint8_t> program(const std::function<void(fx::Fixture&)>& body, bool colour = false,
                             const std::function<void(fx::Fixture&)>& vectors = nullptr)
{
    fx::Fixture f = tu_fixture_with_stack(kStackTop, colour);
    body(f);
    f.label("end").jr("end");
    if (vectors)
        vectors(f);
    return f.build();
}

uint16_t end_of(const std::function<void(fx::Fixture&)>& body, bool colour = false)
{
    fx::Fixture f = tu_fixture_with_stack(kStackTop, colour);
    body(f);
    f.label("end");
    return f.address_of("end");
}

// Loads program(body) on the monochrome model and runs it until it parks at "end".
testing::AssertionResult run_to_end(const std::function<void(fx::Fixture&)>& body)
{
    if (!tu_load(program(body), HW_GB))
        return testing::AssertionFailure() << "the cartridge was refused";
    if (!tu_run_until_pc(end_of(body), 1000))
        return testing::AssertionFailure() << "the program did not reach its end";
    return testing::AssertionSuccess();
}

// Loads AF through the stack: ld bc,af; push bc; pop af.
void set_af(fx::Fixture& f, uint8_t a, uint8_t flags) { f.db({0x01, flags, a, 0xC5, 0xF1}); }

// Dots since power-on: 4 per M-cycle, 2 at double speed.
uint64_t clocks_now() { return gbm->gb.Emulator.TotalClocks; }

uint32_t clocks_of_one_step()
{
    uint64_t before = clocks_now();
    GB_MachineStep(gbm);
    return uint32_t(clocks_now() - before);
}

class Cpu : public ::testing::Test {
protected:
    void TearDown() override
    {
        tu_unload();
        GB_MachineSetKeys(gbm, 0, 0);
        GB_MachineSetPaused(gbm, 0);
        gbm->debug.breakpoint_count = 0;
    }
};

// ---------------------------------------------------------------- flags

struct FlagCase {
    const char* name;
    std::vector<int> code;
    uint8_t a, f, a_out, f_out;
};

const FlagCase kFlagCases[] = {
    {"inc a half carry", {0x3C}, 0x0F, 0x10, 0x10, 0x30},
    {"inc a to zero", {0x3C}, 0xFF, 0x00, 0x00, 0xA0},
    {"dec a borrow from bit 4", {0x3D}, 0x10, 0x00, 0x0F, 0x60},
    {"dec a to zero keeps carry", {0x3D}, 0x01, 0x10, 0x00, 0xD0},
    {"add half carry", {0xC6, 0x0F}, 0x01, 0x00, 0x10, 0x20},
    {"add to zero with both carries", {0xC6, 0xC6}, 0x3A, 0x00, 0x00, 0xB0},
    {"adc uses carry", {0xCE, 0x0F}, 0x00, 0x10, 0x10, 0x20},
    {"adc wraps to zero", {0xCE, 0xFF}, 0x00, 0x10, 0x00, 0xB0},
    {"sub half borrow", {0xD6, 0x01}, 0x10, 0x00, 0x0F, 0x60},
    {"sub borrow", {0xD6, 0x20}, 0x10, 0x00, 0xF0, 0x50},
    {"sub to zero", {0xD6, 0x10}, 0x10, 0x00, 0x00, 0xC0},
    {"sbc borrow through carry", {0xDE, 0x00}, 0x00, 0x10, 0xFF, 0x70},
    {"sbc half borrow from carry", {0xDE, 0x0F}, 0x10, 0x10, 0x00, 0xE0},
    {"and sets h", {0xE6, 0x0F}, 0xF0, 0x50, 0x00, 0xA0},
    {"xor clears c", {0xEE, 0xFF}, 0xFF, 0xF0, 0x00, 0x80},
    {"or nonzero", {0xF6, 0x01}, 0x00, 0x70, 0x01, 0x00},
    {"cp keeps a", {0xFE, 0x90}, 0x80, 0x00, 0x80, 0x50},
    {"cp equal", {0xFE, 0x42}, 0x42, 0x00, 0x42, 0xC0},
    {"cpl", {0x2F}, 0x35, 0x90, 0xCA, 0xF0},
    {"scf keeps z", {0x37}, 0x00, 0xE0, 0x00, 0x90},
    {"ccf clears c", {0x3F}, 0x00, 0x70, 0x00, 0x00},
    {"ccf sets c", {0x3F}, 0x00, 0x80, 0x00, 0x90},
    {"rlca", {0x07}, 0x85, 0x80, 0x0B, 0x10},
    {"rrca", {0x0F}, 0x01, 0x00, 0x80, 0x10},
    {"rla never sets z", {0x17}, 0x80, 0x00, 0x00, 0x10},
    {"rra shifts carry in", {0x1F}, 0x01, 0x10, 0x80, 0x10},
    {"rlc a", {0xCB, 0x07}, 0x80, 0x00, 0x01, 0x10},
    {"rlc a zero", {0xCB, 0x07}, 0x00, 0x70, 0x00, 0x80},
    {"rrc a", {0xCB, 0x0F}, 0x01, 0x00, 0x80, 0x10},
    {"rl a to zero", {0xCB, 0x17}, 0x80, 0x00, 0x00, 0x90},
    {"rr a carry in", {0xCB, 0x1F}, 0x00, 0x10, 0x80, 0x00},
    {"sla", {0xCB, 0x27}, 0xC0, 0x00, 0x80, 0x10},
    {"sra keeps sign", {0xCB, 0x2F}, 0x81, 0x00, 0xC0, 0x10},
    {"swap clears c", {0xCB, 0x37}, 0xF1, 0x70, 0x1F, 0x00},
    {"srl", {0xCB, 0x3F}, 0x81, 0x00, 0x40, 0x10},
    {"bit 7 clear keeps c", {0xCB, 0x7F}, 0x7F, 0x10, 0x7F, 0xB0},
    {"bit 0 set", {0xCB, 0x47}, 0x01, 0x40, 0x01, 0x20},
    {"res keeps flags", {0xCB, 0x87}, 0xFF, 0xF0, 0xFE, 0xF0},
    {"set keeps flags", {0xCB, 0xFF}, 0x00, 0x00, 0x80, 0x00},
};

TEST_F(Cpu, FlagsOfAluRotateAndBitInstructions)
{
    for (const FlagCase& c : kFlagCases) {
        SCOPED_TRACE(c.name);
        auto body = [&](fx::Fixture& f) {
            set_af(f, c.a, c.f);
            f.db(std::vector<uint8_t>(c.code.begin(), c.code.end()));
        };
        ASSERT_TRUE(run_to_end(body));
        EXPECT_EQ(gbm->gb.CPU.Reg8.A, c.a_out);
        EXPECT_EQ(gbm->gb.CPU.Reg8.F, c.f_out);
    }
}

TEST_F(Cpu, AddHlSetsHalfCarryFromBit11AndKeepsZero)
{
    struct {
        uint16_t hl, de;
        uint8_t f, f_out;
        uint16_t hl_out;
    } cases[] = {
        {0x0FFF, 0x0001, 0x80, 0xA0, 0x1000},
        {0xFFFF, 0x0001, 0x40, 0x30, 0x0000},
        {0x8000, 0x8000, 0x00, 0x10, 0x0000},
        {0x1234, 0x0101, 0x70, 0x00, 0x1335},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hl);
        auto body = [&](fx::Fixture& f) {
            set_af(f, 0, c.f);
            f.db({0x21, c.hl & 0xFF, c.hl >> 8, 0x11, c.de & 0xFF, c.de >> 8, 0x19});  // ld hl; ld de; add hl,de
        };
        ASSERT_TRUE(run_to_end(body));
        EXPECT_EQ(gbm->gb.CPU.Reg16.HL, c.hl_out);
        EXPECT_EQ(gbm->gb.CPU.Reg8.F, c.f_out);
    }
}

TEST_F(Cpu, ReadModifyWriteOnMemoryOperand)
{
    auto body = [](fx::Fixture& f) {
        f.db({0xAF, 0xEA, 0x01, 0xC0, 0x3E, 0x01});  // xor a; ld (0xC001),a; ld a,1
        f.db({0x21, 0x00, 0xC0, 0x36, 0x0F});        // ld hl,0xC000; ld (hl),0x0F
        f.db({0x34});                                // inc (hl)       -> 0x10, H
        f.db({0xCB, 0xFE});                          // set 7,(hl)     -> 0x90
        f.db({0xCB, 0x26});                          // sla (hl)       -> 0x20, C
        f.db({0x22});                                // ld (hl+),a
        f.db({0x35});                                // dec (hl)       at 0xC001: 0x00 - 1
        f.db({0x3A});                                // ld a,(hl-)     -> 0xFF, hl = 0xC000
    };
    ASSERT_TRUE(run_to_end(body));
    EXPECT_EQ(gbm->gb.Memory.WorkRAM[0], 0x01);
    EXPECT_EQ(gbm->gb.Memory.WorkRAM[1], 0xFF);
    EXPECT_EQ(gbm->gb.CPU.Reg8.A, 0xFF);
    EXPECT_EQ(gbm->gb.CPU.Reg16.HL, 0xC000u);
    EXPECT_EQ(gbm->gb.CPU.Reg8.F, 0x70);  // dec: N, H (0x00 low nibble), carry kept from sla
}

// ---------------------------------------------------------------- DAA

struct DaaCase {
    uint8_t a, f, a_out, f_out;
};

// Decimal adjust as the SM83 does it: after an add, corrections by digit and
// carry; after a subtract, only the flagged corrections. H always ends clear.
const DaaCase kDaaCases[] = {
    {0x45, 0x00, 0x45, 0x00},  // valid digits: nothing to do
    {0x8B, 0x00, 0x91, 0x00},  // low digit over 9: +06
    {0x92, 0x20, 0x98, 0x00},  // H: +06, H cleared
    {0x04, 0x20, 0x0A, 0x00},  // H with a low digit past 3: still +06
    {0xA5, 0x00, 0x05, 0x10},  // high digit over 9: +60, C
    {0x9A, 0x00, 0x00, 0x90},  // over 0x99 and low over 9: +66 to zero, Z C
    {0xFF, 0x00, 0x65, 0x10},  // top of the range
    {0x25, 0x10, 0x85, 0x10},  // C: +60, C stays
    {0x00, 0x30, 0x66, 0x10},  // C and H: +66
    {0x99, 0x40, 0x99, 0x40},  // N with no flags: nothing to do
    {0xFF, 0x40, 0xFF, 0x40},  // N ignores digits over 9
    {0x8F, 0x60, 0x89, 0x40},  // N H: -06
    {0x06, 0x60, 0x00, 0xC0},  // N H to zero: Z N
    {0x75, 0x50, 0x15, 0x50},  // N C: -60, C kept
    {0x00, 0x50, 0xA0, 0x50},  // N C wrapping
    {0x66, 0x70, 0x00, 0xD0},  // N H C: -66 to zero
    {0x01, 0x80, 0x01, 0x00},  // Z comes from the result
};

TEST_F(Cpu, DecimalAdjustAsTheHardwareDoes)
{
    for (const DaaCase& c : kDaaCases) {
        SCOPED_TRACE(testing::Message() << "A=" << std::hex << int(c.a) << " F=" << int(c.f));
        auto body = [&](fx::Fixture& f) {
            set_af(f, c.a, c.f);
            f.db({0x27});
        };
        ASSERT_TRUE(run_to_end(body));
        EXPECT_EQ(gbm->gb.CPU.Reg8.A, c.a_out);
        EXPECT_EQ(gbm->gb.CPU.Reg8.F, c.f_out);
    }
}

// What DAA is for: ADD/ADC/SUB/SBC of two BCD bytes followed by DAA gives the
// decimal result and its decimal carry or borrow.
TEST_F(Cpu, DecimalAdjustAfterBcdArithmetic)
{
    struct {
        uint8_t opcode;  // 0xC6 add, 0xCE adc, 0xD6 sub, 0xDE sbc (immediate)
        int x, y, carry_in;
    } cases[] = {
        {0xC6, 45, 38, 0}, {0xC6, 99, 1, 0},  {0xC6, 50, 50, 0}, {0xC6, 9, 9, 0},   {0xC6, 88, 88, 0},
        {0xCE, 99, 99, 1}, {0xCE, 0, 0, 1},   {0xD6, 45, 38, 0}, {0xD6, 10, 1, 0},  {0xD6, 0, 1, 0},
        {0xD6, 38, 45, 0}, {0xD6, 70, 70, 0}, {0xDE, 0, 0, 1},   {0xDE, 91, 19, 1},
    };
    auto bcd = [](int v) { return uint8_t(((v / 10) << 4) | (v % 10)); };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.opcode) << std::dec << " " << c.x << " " << c.y
                                        << " carry " << c.carry_in);
        bool add = c.opcode < 0xD0;
        int sum = add ? c.x + c.y + c.carry_in : c.x - c.y - c.carry_in;
        bool carry = add ? sum > 99 : sum < 0;
        int digits = (sum + 100) % 100;
        auto body = [&](fx::Fixture& f) {
            set_af(f, bcd(c.x), c.carry_in ? 0x10 : 0x00);
            f.db({c.opcode, bcd(c.y), 0x27});
        };
        ASSERT_TRUE(run_to_end(body));
        EXPECT_EQ(gbm->gb.CPU.Reg8.A, bcd(digits));
        EXPECT_EQ((gbm->gb.CPU.Reg8.F & 0x10) != 0, carry);
        EXPECT_EQ((gbm->gb.CPU.Reg8.F & 0x80) != 0, digits == 0);
        EXPECT_EQ(gbm->gb.CPU.Reg8.F & 0x20, 0);
    }
}

// ---------------------------------------------------------------- SP arithmetic, POP AF

TEST_F(Cpu, StackPointerPlusSignedOffset)
{
    struct {
        uint8_t opcode;  // 0xE8 add sp,e; 0xF8 ld hl,sp+e
        uint16_t sp;
        uint8_t e;
        uint16_t result;
        uint8_t f_out;
    } cases[] = {
        // H and C are the carries out of bits 3 and 7 of SP's low byte plus e
        // as an unsigned byte; Z and N always end clear.
        {0xE8, 0xB890, 0xEE, 0xB87E, 0x10}, {0xF8, 0x0005, 0xF6, 0xFFFB, 0x00}, {0xE8, 0x000F, 0x01, 0x0010, 0x20},
        {0xF8, 0xFFFF, 0x01, 0x0000, 0x30}, {0xE8, 0x1000, 0xFF, 0x0FFF, 0x00}, {0xF8, 0x00FF, 0xFF, 0x00FE, 0x30},
        {0xE8, 0x0080, 0x80, 0x0000, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.opcode) << " sp=" << c.sp << " e=" << int(c.e));
        auto body = [&](fx::Fixture& f) {
            set_af(f, 0, 0xF0);
            f.db({0x31, c.sp & 0xFF, c.sp >> 8, c.opcode, c.e});
        };
        ASSERT_TRUE(run_to_end(body));
        if (c.opcode == 0xE8) {
            EXPECT_EQ(gbm->gb.CPU.Reg16.SP, c.result);
        } else {
            EXPECT_EQ(gbm->gb.CPU.Reg16.HL, c.result);
            EXPECT_EQ(gbm->gb.CPU.Reg16.SP, c.sp);
        }
        EXPECT_EQ(gbm->gb.CPU.Reg8.F, c.f_out);
    }
}

TEST_F(Cpu, PopAfClearsTheLowNibble)
{
    auto body = [](fx::Fixture& f) {
        f.db({0x01, 0xFF, 0x12, 0xC5, 0xF1});  // ld bc,0x12FF; push bc; pop af
        f.db({0xF5, 0xD1});                    // push af; pop de
    };
    ASSERT_TRUE(run_to_end(body));
    EXPECT_EQ(gbm->gb.CPU.Reg16.AF, 0x12F0u);
    EXPECT_EQ(gbm->gb.CPU.Reg16.DE, 0x12F0u);
}

// ---------------------------------------------------------------- timing

struct TimingCase {
    const char* name;
    uint8_t flags;
    std::function<void(fx::Fixture&)> instruction;
    uint32_t clocks;
};

// Runs the instruction at label "t" and returns the clocks its step charged.
uint32_t time_instruction(const TimingCase& c, bool double_speed)
{
    auto body = [&](fx::Fixture& f) {
        if (double_speed)
            f.db({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00});  // ld a,1; ldh (KEY1),a; stop
        f.ld16(0x21, "dest");                            // ld hl,dest
        f.db({0xE5});                                    // push hl (return address for RET)
        set_af(f, 0, c.flags);
        f.db({0x21, 0x00, 0xC0});  // ld hl,0xC000
        f.label("t");
        c.instruction(f);
        f.jr("end");
        f.label("dest").jr("end");
    };
    fx::Fixture f = tu_fixture_with_stack(kStackTop, double_speed);
    body(f);
    f.label("end").jr("end");
    if (!tu_load(f.build(), double_speed ? HW_GBC : HW_GB))
        return 0;
    if (!tu_run_until_pc(f.address_of("t"), 5000))  // a speed switch pauses 2050 M-cycles
        return 0;
    if (gbm->gb.Emulator.DoubleSpeed != (double_speed ? 1u : 0u))
        return 0;
    return clocks_of_one_step();
}

TEST_F(Cpu, BranchAndInstructionClocksInBothSpeeds)
{
    const uint8_t Z = 0x80, C = 0x10;
    const TimingCase cases[] = {
        {"nop", 0, [](fx::Fixture& f) { f.db({0x00}); }, 4},
        {"jr nz taken", 0, [](fx::Fixture& f) { f.jr(fx::NZ, "dest"); }, 12},
        {"jr nz not taken", Z, [](fx::Fixture& f) { f.jr(fx::NZ, "dest"); }, 8},
        {"jr c taken", C, [](fx::Fixture& f) { f.jr(fx::C, "dest"); }, 12},
        {"jp z taken", Z, [](fx::Fixture& f) { f.jp(fx::Z, "dest"); }, 16},
        {"jp z not taken", 0, [](fx::Fixture& f) { f.jp(fx::Z, "dest"); }, 12},
        {"call nc taken", 0, [](fx::Fixture& f) { f.call(fx::NC, "dest"); }, 24},
        {"call nc not taken", C, [](fx::Fixture& f) { f.call(fx::NC, "dest"); }, 12},
        {"ret nz taken", 0, [](fx::Fixture& f) { f.db({0xC0}); }, 20},
        {"ret nz not taken", Z, [](fx::Fixture& f) { f.db({0xC0}); }, 8},
        {"ret", 0, [](fx::Fixture& f) { f.db({0xC9}); }, 16},
        {"call", 0, [](fx::Fixture& f) { f.call("dest"); }, 24},
        {"rst 38", 0, [](fx::Fixture& f) { f.db({0xFF}); }, 16},
        {"ld (nn),sp", 0,
         [](fx::Fixture& f) {
             f.db({0x08, 0x00, 0xC1});
         },
         20},
        {"inc (hl)", 0, [](fx::Fixture& f) { f.db({0x34}); }, 12},
        {"bit 0,(hl)", 0,
         [](fx::Fixture& f) {
             f.db({0xCB, 0x46});
         },
         12},
        {"rl (hl)", 0,
         [](fx::Fixture& f) {
             f.db({0xCB, 0x16});
         },
         16},
        {"swap b", 0,
         [](fx::Fixture& f) {
             f.db({0xCB, 0x30});
         },
         8},
        {"add sp,e", 0,
         [](fx::Fixture& f) {
             f.db({0xE8, 0x00});
         },
         16},
        {"ld hl,sp+e", 0,
         [](fx::Fixture& f) {
             f.db({0xF8, 0x00});
         },
         12},
    };
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(time_instruction(c, false), c.clocks);
        EXPECT_EQ(time_instruction(c, true), c.clocks / 2);
    }
}

// Every opcode of fixed length spends the clocks of the table: its bus
// accesses and internal cycles add up to the published lengths.
TEST_F(Cpu, ExecutedCyclesMatchTheClockTables)
{
    for (int prefixed = 0; prefixed < 2; prefixed++) {
        for (int op = 0; op < 256; op++) {
            uint32_t expect = prefixed ? gb_opcodes_cb[op].clocks : gb_opcodes[op].clocks;
            // HALT and STOP leave the CPU asleep; 0 marks the branches and holes.
            if (expect == 0 || (!prefixed && (op == 0x76 || op == 0x10)))
                continue;
            SCOPED_TRACE(testing::Message() << (prefixed ? "CB " : "") << std::hex << op);
            fx::Fixture f = tu_fixture_with_stack(kStackTop);
            f.db({0x01, 0x00, 0xC0, 0x11, 0x00, 0xC0, 0x21, 0x00, 0xC0});  // bc, de, hl = 0xC000
            f.label("t");
            if (prefixed)
                f.db({0xCB});
            f.db({op, 0x80, 0xC0});  // operands: 0x80, or the word 0xC080
            f.label("end").jr("end");
            ASSERT_TRUE(tu_load(f.build(), HW_GB));
            ASSERT_TRUE(tu_run_until_pc(f.address_of("t"), 100));
            EXPECT_EQ(clocks_of_one_step(), expect);
        }
    }
}

// ---------------------------------------------------------------- M-cycle of each access

// Code and data in cartridge RAM, served by the test: every access there is
// logged with its M-cycle, counted from 1 at the start of the step.
struct Access {
    char kind;  // 'R' read (fetches included), 'W' write
    uint16_t address;
    uint32_t cycle;
    bool operator==(const Access& o) const { return kind == o.kind && address == o.address && cycle == o.cycle; }
};

std::ostream& operator<<(std::ostream& os, const Access& a)
{
    return os << a.kind << std::hex << a.address << std::dec << "@" << a.cycle;
}

uint8_t bus_ram[0x2000];
std::vector<Access> bus_log;
uint64_t bus_t0;

uint32_t bus_cycle() { return uint32_t((gbm->gb.Emulator.TotalClocks - bus_t0) / 4); }

u32 logging_read(gb_machine*, u32 address)
{
    bus_log.push_back({'R', uint16_t(address), bus_cycle()});
    return bus_ram[address - 0xA000];
}

void logging_write(gb_machine*, u32 address, u32 value)
{
    if (address < 0xA000)
        return;
    bus_log.push_back({'W', uint16_t(address), bus_cycle()});
    bus_ram[address - 0xA000] = uint8_t(value);
}

// Loads a program that jumps to 0xA000 and stops there with the logging bus in place.
testing::AssertionResult run_to_cartridge_ram()
{
    fx::Fixture f;
    f.db({0xC3, 0x00, 0xA0});      // jp 0xA000
    f.org(0x00).db({0x18, 0xFE});  // jr $ at 0x0000, for a dispatch that finds nothing
    f.org(0x40).db({0x18, 0xFE});
    f.org(0x48).db({0x18, 0xFE});
    if (!tu_load(f.build(), HW_GB))
        return testing::AssertionFailure() << "the cartridge was refused";
    memset(bus_ram, 0, sizeof(bus_ram));  // NOPs
    gbm->gb.Memory.MapperRead = logging_read;
    gbm->gb.Memory.MapperWrite = logging_write;
    if (!tu_run_until_pc(0xA000, 100))
        return testing::AssertionFailure() << "the program did not reach 0xA000";
    return testing::AssertionSuccess();
}

TEST_F(Cpu, EachAccessHappensInItsOwnMCycle)
{
    struct {
        const char* name;
        std::vector<uint8_t> code;
        uint8_t flags;
        bool dispatch;            // an interrupt is pending with IME set
        std::vector<Access> log;  // the instruction, then the next opcode fetch
    } cases[] = {
        {"nop", {0x00}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA001, 2}}},
        {"ld a,(nn)",
         {0xFA, 0x10, 0xA0},
         0,
         false,
         {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA002, 3}, {'R', 0xA010, 4}, {'R', 0xA003, 5}}},
        {"ld (nn),a",
         {0xEA, 0x10, 0xA0},
         0,
         false,
         {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA002, 3}, {'W', 0xA010, 4}, {'R', 0xA003, 5}}},
        {"ld (hl),n", {0x36, 0x55}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'W', 0xA010, 3}, {'R', 0xA002, 4}}},
        {"inc (hl)", {0x34}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA010, 2}, {'W', 0xA010, 3}, {'R', 0xA001, 4}}},
        {"set 0,(hl)",
         {0xCB, 0xC6},
         0,
         false,
         {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA010, 3}, {'W', 0xA010, 4}, {'R', 0xA002, 5}}},
        {"bit 0,(hl)",
         {0xCB, 0x46},
         0,
         false,
         {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA010, 3}, {'R', 0xA002, 4}}},
        {"push bc", {0xC5}, 0, false, {{'R', 0xA000, 1}, {'W', 0xA021, 3}, {'W', 0xA020, 4}, {'R', 0xA001, 5}}},
        {"pop bc", {0xC1}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA022, 2}, {'R', 0xA023, 3}, {'R', 0xA001, 4}}},
        {"call nn",
         {0xCD, 0x40, 0xA0},
         0,
         false,
         {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA002, 3}, {'W', 0xA021, 5}, {'W', 0xA020, 6}, {'R', 0xA040, 7}}},
        {"call nz not taken",
         {0xC4, 0x40, 0xA0},
         0x80,
         false,
         {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA002, 3}, {'R', 0xA003, 4}}},
        {"ret", {0xC9}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA022, 2}, {'R', 0xA023, 3}, {'R', 0xA030, 5}}},
        {"ret nz taken", {0xC0}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA022, 3}, {'R', 0xA023, 4}, {'R', 0xA030, 6}}},
        {"ret nz not taken", {0xC0}, 0x80, false, {{'R', 0xA000, 1}, {'R', 0xA001, 3}}},
        {"rst 38", {0xFF}, 0, false, {{'R', 0xA000, 1}, {'W', 0xA021, 3}, {'W', 0xA020, 4}}},
        {"ld (nn),sp",
         {0x08, 0x10, 0xA0},
         0,
         false,
         {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA002, 3}, {'W', 0xA010, 4}, {'W', 0xA011, 5}, {'R', 0xA003, 6}}},
        {"jp nn",
         {0xC3, 0x40, 0xA0},
         0,
         false,
         {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA002, 3}, {'R', 0xA040, 5}}},
        {"jr taken", {0x18, 0x02}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA004, 4}}},
        {"jr z not taken", {0x28, 0x02}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA002, 3}}},
        {"jp hl", {0xE9}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA010, 2}}},
        {"inc bc", {0x03}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA001, 3}}},
        {"add hl,bc", {0x09}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA001, 3}}},
        {"ld sp,hl", {0xF9}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA001, 3}}},
        {"add sp,e", {0xE8, 0x01}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA002, 5}}},
        {"ld hl,sp+e", {0xF8, 0x01}, 0, false, {{'R', 0xA000, 1}, {'R', 0xA001, 2}, {'R', 0xA002, 4}}},
        // Two internal cycles, the two pushes, the jump; the vector's code is in ROM.
        {"interrupt dispatch", {0x00}, 0, true, {{'W', 0xA021, 3}, {'W', 0xA020, 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(run_to_cartridge_ram());
        memcpy(bus_ram, c.code.data(), c.code.size());
        bus_ram[0x22] = 0x30;  // the word on the stack: 0xA030
        bus_ram[0x23] = 0xA0;
        gbm->gb.CPU.Reg16.HL = 0xA010;
        gbm->gb.CPU.Reg16.SP = 0xA022;
        gbm->gb.CPU.Reg8.F = c.flags;
        if (c.dispatch) {
            gbm->gb.Memory.HighRAM[127] = 0x01;
            gbm->gb.Memory.IO_Ports[IF_REG] = 0xE1;
            gbm->gb.Memory.InterruptMasterEnable = 1;
        }
        bus_log.clear();
        bus_t0 = gbm->gb.Emulator.TotalClocks;
        tu_run_steps(2);
        std::vector<Access> log(bus_log.begin(), bus_log.begin() + std::min(bus_log.size(), c.log.size()));
        EXPECT_EQ(log, c.log);
    }
}

// ---------------------------------------------------------------- EI, DI, HALT

// IE = ie, IF = if via the registers.
void request(fx::Fixture& f, uint8_t ie, uint8_t iflag) { f.db({0x3E, ie, 0xE0, 0xFF, 0x3E, iflag, 0xE0, 0x0F}); }

// Vector code: store B at 0xC000 and park.
void vblank_vector_stores_b(fx::Fixture& f) { f.org(0x40).db({0x78, 0xEA, 0x00, 0xC0}).label("vec").jr("vec"); }

TEST_F(Cpu, EiTakesEffectAfterTheNextInstruction)
{
    fx::Fixture f;
    f.db({0x31, kStackTop & 0xFF, kStackTop >> 8, 0x06, 0x00});  // ld sp; ld b,0
    request(f, 0x01, 0x01);
    f.db({0xFB, 0x04}).label("second").db({0x04});  // ei; inc b; inc b
    f.label("end").jr("end");
    vblank_vector_stores_b(f);
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    ASSERT_TRUE(tu_run_until_pc(f.address_of("vec"), 1000));
    EXPECT_EQ(gbm->gb.Memory.WorkRAM[0], 1);  // exactly one inc b ran before the dispatch
    EXPECT_EQ(GB_MemRead16(gbm, gbm->gb.CPU.Reg16.SP), f.address_of("second"));
    EXPECT_EQ(gbm->gb.Memory.InterruptMasterEnable, 0u);
}

TEST_F(Cpu, EiThenDiTakesNoInterrupt)
{
    fx::Fixture f;
    f.db({0x31, kStackTop & 0xFF, kStackTop >> 8, 0x06, 0x00});
    request(f, 0x01, 0x01);
    f.db({0xFB, 0xF3, 0x04, 0x04});  // ei; di; inc b; inc b
    f.label("end").jr("end");
    vblank_vector_stores_b(f);
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    ASSERT_TRUE(tu_run_until_pc(f.address_of("end"), 1000));
    tu_run_steps(20);
    EXPECT_EQ(gbm->gb.CPU.Reg16.PC, f.address_of("end"));
    EXPECT_EQ(gbm->gb.CPU.Reg8.B, 2);
}

// Every vector: ld c,0xEE; reti (a dispatch leaves its mark in C).
void marking_vectors(fx::Fixture& f)
{
    for (int v = 0x40; v <= 0x60; v += 8)
        f.org(v).db({0x0E, 0xEE, 0xD9});
}

// With IME clear, HALT sleeps until an enabled interrupt is requested, by any
// of the sources, then goes on with the next instruction and dispatches nothing.
TEST_F(Cpu, HaltWithInterruptsOffSleepsUntilARequestAndResumesWithoutDispatch)
{
    struct {
        const char* name;
        uint8_t ie;
        std::function<void(fx::Fixture&)> setup;
        int key;  // pressed once the CPU sleeps
    } cases[] = {
        {"vblank", 0x01, [](fx::Fixture&) {}, 0},
        {"stat lyc", 0x02,
         [](fx::Fixture& f) {
             f.db({0x3E, 100, 0xE0, 0x45, 0x3E, 0x40, 0xE0, 0x41});
         },
         0},
        {"timer", 0x04,
         [](fx::Fixture& f) {
             f.db({0xAF, 0xE0, 0x05, 0x3E, 0x05, 0xE0, 0x07});
         },
         0},
        {"serial", 0x08,
         [](fx::Fixture& f) {
             f.db({0x3E, 0x81, 0xE0, 0x02});
         },
         0},
        {"joypad", 0x10,
         [](fx::Fixture& f) {
             f.db({0x3E, 0x10, 0xE0, 0x00});
         },
         0x01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx::Fixture f;
        f.db({0x31, kStackTop & 0xFF, kStackTop >> 8, 0xF3, 0x01, 0x00, 0x00});  // ld sp; di; ld bc,0
        c.setup(f);
        request(f, c.ie, 0x00);
        f.db({0x76}).label("wake").db({0x04});  // halt; inc b
        f.label("end").jr("end");
        marking_vectors(f);
        ASSERT_TRUE(tu_load(f.build(), HW_GB));
        ASSERT_TRUE(tu_run_until_pc(f.address_of("wake"), 1000));
        ASSERT_EQ(gbm->gb.Emulator.cpu_state, (u32)CPU_HALTED);
        int slept = 0;
        while (gbm->gb.Emulator.cpu_state == CPU_HALTED && slept < 100000) {
            if (slept == 50)
                GB_MachineSetKeys(gbm, 0, c.key);
            GB_MachineStep(gbm);
            slept++;
        }
        GB_MachineSetKeys(gbm, 0, 0);
        EXPECT_GT(slept, 50);
        EXPECT_LT(slept, 100000);
        ASSERT_TRUE(tu_run_until_pc(f.address_of("end"), 10));
        EXPECT_EQ(gbm->gb.CPU.Reg8.B, 1);
        EXPECT_EQ(gbm->gb.CPU.Reg8.C, 0);  // nothing dispatched
        EXPECT_NE(gbm->gb.Memory.IO_Ports[IF_REG] & c.ie, 0);
        EXPECT_EQ(gbm->gb.Memory.InterruptMasterEnable, 0u);
    }
}

// HALT with IME clear while an enabled interrupt is pending does not sleep,
// and the byte after it is read twice.
TEST_F(Cpu, HaltBugReadsTheNextByteTwice)
{
    struct {
        const char* name;
        std::vector<uint8_t> after;
        uint8_t a, b;
    } cases[] = {
        {"inc b runs twice", {0x04}, 0x00, 2},
        {"ld a,n takes its own opcode as operand", {0x3E, 0x04}, 0x3E, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fx::Fixture f;
        f.db({0x31, kStackTop & 0xFF, kStackTop >> 8, 0xF3, 0x01, 0x00, 0x00});  // ld sp; di; ld bc,0
        request(f, 0x01, 0x01);
        f.db({0xAF, 0x76}).db(c.after);  // xor a; halt
        f.label("end").jr("end");
        marking_vectors(f);
        ASSERT_TRUE(tu_load(f.build(), HW_GB));
        ASSERT_TRUE(tu_run_until_pc(f.address_of("end"), 30));
        EXPECT_EQ(gbm->gb.CPU.Reg8.A, c.a);
        EXPECT_EQ(gbm->gb.CPU.Reg8.B, c.b);
        EXPECT_EQ(gbm->gb.CPU.Reg8.C, 0);
        EXPECT_EQ(gbm->gb.Emulator.cpu_state, (u32)CPU_RUNNING);
    }
}

// With IME set, HALT sleeps until a request and the wake-up dispatches; an
// interrupt already pending is taken at once. Either way it returns past HALT.
TEST_F(Cpu, HaltWithInterruptsOnDispatchesTheWakingInterrupt)
{
    for (int pending = 0; pending < 2; pending++) {
        SCOPED_TRACE(pending);
        fx::Fixture f;
        f.db({0x31, kStackTop & 0xFF, kStackTop >> 8, 0x06, 0x00});
        request(f, 0x01, pending ? 0x01 : 0x00);
        f.db({0xFB, 0x76}).label("after").db({0x04});  // ei; halt; inc b
        f.label("end").jr("end");
        vblank_vector_stores_b(f);
        ASSERT_TRUE(tu_load(f.build(), HW_GB));
        if (pending) {
            ASSERT_TRUE(tu_run_until_pc(f.address_of("vec"), 20));
        } else {
            ASSERT_TRUE(tu_run_until_pc(f.address_of("after"), 1000));
            ASSERT_EQ(gbm->gb.Emulator.cpu_state, (u32)CPU_HALTED);
            ASSERT_NE(gbm->gb.Emulator.CurrentScanLine, 144u);
            int slept = 0;
            while (gbm->gb.Emulator.cpu_state == CPU_HALTED && slept < 100000) {
                GB_MachineStep(gbm);
                slept++;
            }
            EXPECT_GT(slept, 10000);                            // most of a frame at 4 clocks a step
            EXPECT_EQ(gbm->gb.Emulator.CurrentScanLine, 144u);  // woken by the VBlank request
            // The waking M-cycle is the dispatch's first: the step ends at the vector.
            EXPECT_EQ(gbm->gb.CPU.Reg16.PC, 0x40);
            ASSERT_TRUE(tu_run_until_pc(f.address_of("vec"), 10));
        }
        EXPECT_EQ(GB_MemRead16(gbm, gbm->gb.CPU.Reg16.SP), f.address_of("after"));
        EXPECT_EQ(gbm->gb.CPU.Reg8.B, 0);
    }
}

// ---------------------------------------------------------------- dispatch

TEST_F(Cpu, DispatchTakesTheLowestPendingBitAndClearsOnlyIt)
{
    struct {
        uint8_t ie, iflag;
        uint16_t vector;
        uint8_t if_after;
    } cases[] = {
        {0x1F, 0x1F, 0x40, 0xFE}, {0x1E, 0x1F, 0x48, 0xFD}, {0x1C, 0x1E, 0x50, 0xFA},
        {0x18, 0x18, 0x58, 0xF0}, {0x10, 0x1F, 0x60, 0xEF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "IE=" << int(c.ie) << " IF=" << int(c.iflag));
        fx::Fixture f;
        f.db({0x31, kStackTop & 0xFF, kStackTop >> 8});
        f.db({0xAF, 0xE0, 0x40});  // LCD off: no requests of its own
        request(f, c.ie, c.iflag);
        f.db({0xFB, 0x00}).label("end").jr("end");
        for (int v = 0x40; v <= 0x60; v += 8)
            f.org(v).db({0x18, 0xFE});
        ASSERT_TRUE(tu_load(f.build(), HW_GB));
        tu_run_steps(30);
        EXPECT_EQ(gbm->gb.CPU.Reg16.PC, c.vector);
        EXPECT_EQ(gbm->gb.Memory.IO_Ports[IF_REG], c.if_after);
        EXPECT_EQ(gbm->gb.CPU.Reg16.SP, kStackTop - 2u);
    }
}

TEST_F(Cpu, DispatchTakesFiveMCyclesInEitherSpeed)
{
    for (int double_speed = 0; double_speed < 2; double_speed++) {
        SCOPED_TRACE(double_speed);
        fx::Fixture f = tu_fixture_with_stack(kStackTop, true);
        if (double_speed)
            f.db({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00});
        request(f, 0x04, 0x04);
        f.db({0xFB, 0x00}).label("wait").db({0x00});
        f.label("end").jr("end");
        f.org(0x50).db({0x00, 0x18, 0xFE});
        ASSERT_TRUE(tu_load(f.build(), HW_GBC));
        ASSERT_TRUE(tu_run_until_pc(f.address_of("wait"), 5000));
        EXPECT_EQ(clocks_of_one_step(), double_speed ? 10u + 2u : 20u + 4u);  // dispatch + nop at the vector
        EXPECT_EQ(gbm->gb.CPU.Reg16.PC, 0x51u);
    }
}

TEST_F(Cpu, DispatchWithStackPointerZeroWrapsToTheTop)
{
    fx::Fixture f;
    request(f, 0x01, 0x01);
    f.db({0x31, 0x00, 0x00, 0xFB, 0x00}).label("ret").db({0x00});  // ld sp,0; ei; nop
    f.label("end").jr("end");
    f.org(0x40).label("vec").jr("vec");
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    ASSERT_TRUE(tu_run_until_pc(0x40, 1000));
    uint16_t ret = f.address_of("ret");
    EXPECT_EQ(gbm->gb.CPU.Reg16.SP, 0xFFFEu);
    EXPECT_EQ(gbm->gb.Memory.HighRAM[126], ret & 0xFF);
    EXPECT_EQ(gbm->gb.Memory.HighRAM[127], ret >> 8);  // the high byte lands in IE
}

// With SP = 0 the push of PC's high byte writes IE; the vector comes from
// what is still pending after that write, or is 0x0000 when nothing is.
TEST_F(Cpu, DispatchTakesItsVectorAfterThePushIntoIe)
{
    struct {
        uint16_t pc;  // its high byte becomes IE
        uint8_t ie, iflag;
        uint16_t vector;
        uint8_t if_after;
    } cases[] = {
        {0x0150, 0x01, 0x01, 0x40, 0xE0},  // IE = 0x01: VBlank still enabled
        {0x0250, 0x01, 0x03, 0x48, 0xE1},  // IE = 0x02: the STAT request is taken instead
        {0x0450, 0x01, 0x01, 0x00, 0xE1},  // IE = 0x04: nothing pending, no request cleared
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "PC=" << c.pc << " IF=" << int(c.iflag));
        fx::Fixture f;
        f.label("end").jr("end");
        for (uint32_t v : {0x00u, 0x40u, 0x48u})
            f.org(v).db({0x18, 0xFE});
        f.fill(0x0150, 0x0500, 0x00);
        ASSERT_TRUE(tu_load(f.build(), HW_GB));
        gbm->gb.CPU.Reg16.PC = c.pc;
        gbm->gb.CPU.Reg16.SP = 0x0000;
        gbm->gb.Memory.HighRAM[127] = c.ie;
        gbm->gb.Memory.IO_Ports[IF_REG] = uint8_t(0xE0 | c.iflag);
        gbm->gb.Memory.InterruptMasterEnable = 1;
        GB_MachineStep(gbm);  // the dispatch, then the jr $ at the vector
        EXPECT_EQ(gbm->gb.CPU.Reg16.PC, c.vector);
        EXPECT_EQ(gbm->gb.Memory.HighRAM[127], c.pc >> 8);
        EXPECT_EQ(gbm->gb.Memory.HighRAM[126], c.pc & 0xFF);
        EXPECT_EQ(gbm->gb.Memory.IO_Ports[IF_REG], c.if_after);
        EXPECT_EQ(gbm->gb.CPU.Reg16.SP, 0xFFFEu);
    }
}

// ---------------------------------------------------------------- colour DMA stalls

// Source 0xC000, destination 0x8000, then CTRL; "next" follows the CTRL write.
fx::Fixture dma_program(bool double_speed, uint8_t ctrl)
{
    fx::Fixture f = tu_fixture_with_stack(kStackTop, true);
    if (double_speed)
        f.db({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00});
    f.db({0x3E, 0xC0, 0xE0, 0x51, 0xAF, 0xE0, 0x52, 0x3E, 0x80, 0xE0, 0x53, 0xAF, 0xE0, 0x54});
    f.db({0x3E, ctrl, 0xE0, 0x55}).label("next").db({0x00});
    f.label("end").jr("end");
    return f;
}

TEST_F(Cpu, GeneralDmaStallsThePreparationAndTheFirstBlock)
{
    for (int double_speed = 0; double_speed < 2; double_speed++) {
        SCOPED_TRACE(double_speed);
        fx::Fixture f = dma_program(double_speed, 0x00);  // one block
        ASSERT_TRUE(tu_load(f.build(), HW_GBC));
        ASSERT_TRUE(tu_run_until_pc(f.address_of("next"), 5000));
        for (int i = 0; i < 28 + 1; i++) {
            ASSERT_EQ(clocks_of_one_step(), double_speed ? 4u : 8u) << "stall step " << i;
            ASSERT_EQ(gbm->gb.CPU.Reg16.PC, f.address_of("next"));
        }
        GB_MachineStep(gbm);
        EXPECT_EQ(gbm->gb.CPU.Reg16.PC, f.address_of("next") + 1u);
    }
}

TEST_F(Cpu, HBlankDmaBlockStallsEightClocksInEitherSpeed)
{
    for (int double_speed = 0; double_speed < 2; double_speed++) {
        SCOPED_TRACE(double_speed);
        fx::Fixture f = dma_program(double_speed, 0x80);  // one block in the next horizontal blank
        ASSERT_TRUE(tu_load(f.build(), HW_GBC));
        ASSERT_TRUE(tu_run_until_pc(f.address_of("next"), 5000));
        int stalls = 0;
        for (int i = 0; i < 2000; i++) {  // more than a line; the loop's steps cost 4, 12 or half that
            uint32_t pc = gbm->gb.CPU.Reg16.PC;
            if (clocks_of_one_step() == 8) {
                EXPECT_EQ(gbm->gb.CPU.Reg16.PC, pc);
                stalls++;
            }
        }
        EXPECT_EQ(stalls, 1);
        EXPECT_EQ(memcmp(gbm->gb.Memory.VideoRAM, gbm->gb.Memory.WorkRAM, 16), 0);
    }
}

// ---------------------------------------------------------------- STOP and speed

TEST_F(Cpu, StopWithKey1RequestSwitchesSpeedBothWays)
{
    fx::Fixture f = tu_fixture_with_stack(kStackTop, true);
    f.db({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00}).label("fast");  // request; stop
    f.db({0xF0, 0x4D, 0xEA, 0x00, 0xC0});                      // ld a,(KEY1); ld (0xC000),a
    f.db({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00}).label("slow");
    f.db({0xF0, 0x4D, 0xEA, 0x01, 0xC0});
    f.label("end").jr("end");
    ASSERT_TRUE(tu_load(f.build(), HW_GBC));
    ASSERT_TRUE(tu_run_until_pc(f.address_of("fast"), 5000));
    EXPECT_EQ(gbm->gb.Emulator.DoubleSpeed, 1u);
    EXPECT_EQ(gbm->gb.Memory.IO_Ports[KEY1_REG], 0x80);
    EXPECT_EQ(gbm->gb.Emulator.cpu_state, (u32)CPU_RUNNING);
    ASSERT_TRUE(tu_run_until_pc(f.address_of("slow"), 5000));
    EXPECT_EQ(gbm->gb.Emulator.DoubleSpeed, 0u);
    EXPECT_EQ(gbm->gb.Memory.IO_Ports[KEY1_REG], 0x00);
    ASSERT_TRUE(tu_run_until_pc(f.address_of("end"), 5000));
    EXPECT_EQ(gbm->gb.Memory.WorkRAM[0], 0xFE);  // bit 7: double speed, as the program reads it
    EXPECT_EQ(gbm->gb.Memory.WorkRAM[1], 0x7E);
}

TEST_F(Cpu, StopWaitsForASelectedKeyWithoutTime)
{
    struct {
        int hw;
        uint8_t p1;
        int key;
        bool wakes;
    } cases[] = {
        {HW_GB, 0x10, 0x01, true},   // buttons selected, A held
        {HW_GB, 0x10, 0x10, false},  // buttons selected, Up held
        {HW_GB, 0x20, 0x40, true},   // directions selected, Down held
        {HW_GB, 0x30, 0xFF, false},  // nothing selected
        {HW_GBC, 0x10, 0x08, true},  // no KEY1 request: a colour machine stops too
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "hw " << c.hw << " p1 " << std::hex << int(c.p1) << " key " << c.key);
        fx::Fixture f = tu_fixture_with_stack(kStackTop, c.hw == HW_GBC);
        f.db({0x06, 0x00});
        f.db({0x3E, c.p1, 0xE0, 0x00, 0x10, 0x00}).label("stopped");  // P1; stop
        f.db({0x04}).label("end").jr("end");
        ASSERT_TRUE(tu_load(f.build(), c.hw));
        ASSERT_TRUE(tu_run_until_pc(f.address_of("stopped"), 100));
        ASSERT_EQ(gbm->gb.Emulator.cpu_state, (u32)CPU_STOPPED);
        uint64_t before = clocks_now();
        // Each step is a frame's end for the host's frame loop, and no time passes.
        for (int i = 0; i < 10; i++)
            EXPECT_TRUE(GB_MachineStep(gbm) & GB_STOP_FRAME);
        EXPECT_EQ(clocks_now(), before);
        EXPECT_EQ(gbm->gb.Emulator.cpu_state, (u32)CPU_STOPPED);
        GB_MachineSetKeys(gbm, 0, c.key);
        tu_run_steps(3);
        EXPECT_EQ(gbm->gb.CPU.Reg8.B, c.wakes ? 1 : 0);
        GB_MachineSetKeys(gbm, 0, 0);
    }
}

TEST_F(Cpu, CorruptedStopIsReportedAndStillStops)
{
    fx::Fixture f;
    f.db({0x10, 0x42}).label("after").db({0x00});
    f.label("end").jr("end");
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    int saved = EmulatorConfig.debug_msg_enable;
    EmulatorConfig.debug_msg_enable = 1;
    console_capture_begin();
    ASSERT_TRUE(tu_run_until_pc(f.address_of("after"), 100));
    std::string text = console_capture_end();
    EmulatorConfig.debug_msg_enable = saved;
    char expect[64];
    snprintf(expect, sizeof(expect), "Corrupted stop.\nPC: %04x\nROM: 1", f.address_of("after"));
    EXPECT_NE(text.find(expect), std::string::npos) << text;
    EXPECT_EQ(gbm->gb.Emulator.cpu_state, (u32)CPU_STOPPED);
}

// ---------------------------------------------------------------- undefined opcodes, breakpoints

TEST_F(Cpu, UndefinedOpcodesPauseWithTheirMessage)
{
    const uint8_t holes[] = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD};
    for (uint8_t op : holes) {
        SCOPED_TRACE(int(op));
        fx::Fixture f;
        f.label("hole").db({op}).label("past").db({0x04});
        f.label("end").jr("end");
        ASSERT_TRUE(tu_load(f.build(), HW_GB));
        ASSERT_TRUE(tu_run_until_pc(f.address_of("hole"), 100));
        uint8_t b = gbm->gb.CPU.Reg8.B;
        uint64_t before = clocks_now();
        u32 why = GB_MachineStep(gbm);
        char expect[64];
        // Reported at its own address; the machine stands after it.
        snprintf(expect, sizeof(expect), "Unidentified opcode. %02X\nPC: %04x\nROM: 1", op, f.address_of("hole"));
        EXPECT_EQ(console_last_error(), expect);
        EXPECT_EQ(gb_is_paused(gbm), 1);
        EXPECT_TRUE(why & GB_STOP_BREAK);
        EXPECT_EQ(gbm->gb.CPU.Reg16.PC, f.address_of("past"));
        EXPECT_EQ(clocks_now(), before + 4);  // the opcode fetch, nothing more
        EXPECT_EQ(gbm->gb.CPU.Reg8.B, b);
        GB_MachineSetPaused(gbm, 0);
    }
}

TEST_F(Cpu, BreakpointStopsBeforeTheInstructionAndADebuggerStepRunsIt)
{
    fx::Fixture f;
    f.db({0x06, 0x00}).label("bp").db({0x04, 0x04});
    f.label("end").jr("end");
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    GB_Debug_Breakpoint_Create_Array(gbm, 1);
    GB_Debug_Breakpoint_Set(gbm, 0, 1, f.address_of("bp"), "test");
    ASSERT_TRUE(tu_run_until_pc(f.address_of("bp"), 100));
    EXPECT_TRUE(GB_MachineStep(gbm) & GB_STOP_BREAK);
    EXPECT_EQ(gb_is_paused(gbm), 1);
    EXPECT_EQ(gbm->gb.CPU.Reg16.PC, f.address_of("bp"));
    EXPECT_EQ(gbm->gb.CPU.Reg8.B, 0);
    GB_MachineStep(gbm);  // paused: the debugger's single step executes
    EXPECT_EQ(gbm->gb.CPU.Reg8.B, 1);
    EXPECT_EQ(gbm->gb.CPU.Reg16.PC, f.address_of("bp") + 1u);
    GB_Debug_Breakpoint_Create_Array(gbm, 0);
}

}  // namespace
