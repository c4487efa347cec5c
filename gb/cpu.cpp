// SM83 interpreter. One GB_CPUStep runs one instruction, one slice of a
// halted CPU or one colour-DMA stall, with interrupt dispatch and the clock
// bookkeeping that drives the LCD, timer, divider, sound and serial port.
#include "cpu.h"

#include "debug.h"
#include "host.h"
#include "interrupts.h"
#include "interrupts_inline.h"
#include "joypad.h"
#include "memory.h"
#include "serial.h"
#include "sound.h"

#define R8 GameBoy.CPU.Reg8
#define R16 GameBoy.CPU.Reg16

// Clocks per opcode at normal speed. 0: conditional branches (they charge
// their own amount), the 0xCB prefix and the undefined opcodes.
const u32 clocks_table[256] = {
    //  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    4,  12, 8,  8,  4,  4,  8,  4,  20, 8,  8,  8,  4,  4,  8,  4,   // 0x00
    4,  12, 8,  8,  4,  4,  8,  4,  12, 8,  8,  8,  4,  4,  8,  4,   // 0x10
    0,  12, 8,  8,  4,  4,  8,  4,  0,  8,  8,  8,  4,  4,  8,  4,   // 0x20
    0,  12, 8,  8,  12, 12, 12, 4,  0,  8,  8,  8,  4,  4,  8,  4,   // 0x30
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x40
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x50
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x60
    8,  8,  8,  8,  8,  8,  4,  8,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x70
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x80
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0x90
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0xA0
    4,  4,  4,  4,  4,  4,  8,  4,  4,  4,  4,  4,  4,  4,  8,  4,   // 0xB0
    0,  12, 0,  16, 0,  16, 8,  16, 0,  16, 0,  0,  0,  24, 8,  16,  // 0xC0
    0,  12, 0,  0,  0,  16, 8,  16, 0,  16, 0,  0,  0,  0,  8,  16,  // 0xD0
    12, 12, 8,  0,  0,  16, 8,  16, 16, 4,  16, 0,  0,  0,  8,  16,  // 0xE0
    12, 12, 8,  4,  0,  16, 8,  16, 12, 8,  16, 4,  0,  0,  8,  16,  // 0xF0
};

// Clocks per CB-prefixed opcode, prefix included: 8 on a register, 16 on
// (HL), 12 for BIT b,(HL) which only reads.
const u32 clocks_table_cb[256] = {
    //  0   1   2   3   4   5   6   7   8   9   A   B   C   D   E   F
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0x00
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0x10
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0x20
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0x30
    8,  8,  8,  8,  8,  8,  12, 8,  8,  8,  8,  8,  8,  8,  12, 8,   // 0x40
    8,  8,  8,  8,  8,  8,  12, 8,  8,  8,  8,  8,  8,  8,  12, 8,   // 0x50
    8,  8,  8,  8,  8,  8,  12, 8,  8,  8,  8,  8,  8,  8,  12, 8,   // 0x60
    8,  8,  8,  8,  8,  8,  12, 8,  8,  8,  8,  8,  8,  8,  12, 8,   // 0x70
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0x80
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0x90
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0xA0
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0xB0
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0xC0
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0xD0
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0xE0
    8,  8,  8,  8,  8,  8,  16, 8,  8,  8,  8,  8,  8,  8,  16, 8,   // 0xF0
};

// Register operands of the CB group by their 3-bit code; (HL) is code 6.
static u8* const cb_regs[8] = {&R8.B, &R8.C, &R8.D, &R8.E, &R8.H, &R8.L, nullptr, &R8.A};

// The serial port and the delayed VBlank request: idle almost always.
static __attribute__((noinline)) void clock_rare(int clocks)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    if (e.serial_enabled)  // the port counts only during a transfer
        GB_SerialClocks(clocks);
    if (e.VBL_clocks_delay) {
        e.VBL_clocks_delay -= clocks;
        if (e.VBL_clocks_delay <= 0) {
            GB_SetInterrupt(1);
            e.VBL_clocks_delay = 0;
        }
    }
}

// The sound unit neither reads nor changes what the serial port and the
// VBlank request touch, so it is advanced last.
static inline __attribute__((always_inline)) void cpu_clock(int clocks)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    e.TotalClocks += (u32)clocks;
    e.Clocks += clocks;
    if (e.timer_enabled)
        e.TimerClocks += clocks;
    e.DivClocks += clocks;
    if (__builtin_expect((e.serial_enabled | (u32)e.VBL_clocks_delay) != 0, 0))
        clock_rare(clocks);
    GB_SoundUpdate((u32)clocks);
}

void GB_CPUClock(int clocks) { cpu_clock(clocks); }

static inline void break_to_debugger(void)
{
    GameBoy.Emulator.FrameDrawn = 1;
    gb_set_pause();
    GB_UpdateDebugger();
    PresentMainWindow();
}

static inline u32 rd8(u32 address) { return GB_MemRead8(address) & 0xFF; }

// A byte of the instruction stream. Code nearly always runs from cartridge
// ROM, which reads straight from the mapped banks; the boot ROM window and
// everything else go through the bus.
static inline __attribute__((always_inline)) u32 code_byte(u32 address)
{
    const _GB_MEMORY_& m = GameBoy.Memory;
    if (address < 0x4000) {
        if (__builtin_expect(!GameBoy.Emulator.enable_boot_rom && m.ROM_Base != nullptr, 1))
            return m.ROM_Base[address];
    } else if (address < 0x8000) {
        if (__builtin_expect(m.ROM_Curr != nullptr, 1))
            return m.ROM_Curr[address - 0x4000];
    }
    return GB_MemRead8(address) & 0xFF;
}

static inline u32 fetch8(void)
{
    u32 pc = R16.PC;
    R16.PC = (pc + 1) & 0xFFFF;
    return code_byte(pc);
}

// Both bytes of an immediate word that does not straddle a ROM area.
static __attribute__((noinline)) u32 code_word_slow(u32 address)
{
    u32 low = code_byte(address);
    return low | (code_byte((address + 1) & 0xFFFF) << 8);
}

static inline u32 fetch16(void)
{
    const _GB_MEMORY_& m = GameBoy.Memory;
    u32 pc = R16.PC;
    R16.PC = (pc + 2) & 0xFFFF;
    if (pc < 0x3FFF) {
        if (__builtin_expect(!GameBoy.Emulator.enable_boot_rom && m.ROM_Base != nullptr, 1))
            return m.ROM_Base[pc] | ((u32)m.ROM_Base[pc + 1] << 8);
    } else if (pc >= 0x4000 && pc < 0x7FFF) {
        if (__builtin_expect(m.ROM_Curr != nullptr, 1))
            return m.ROM_Curr[pc - 0x4000] | ((u32)m.ROM_Curr[pc - 0x3FFF] << 8);
    }
    return code_word_slow(pc);
}

static inline void push16(u32 value)
{
    R16.SP = (R16.SP - 2) & 0xFFFF;
    GB_MemWrite16(R16.SP, value);
}

static inline u32 pop16(void)
{
    u32 v = GB_MemRead16(R16.SP) & 0xFFFF;
    R16.SP = (R16.SP + 2) & 0xFFFF;
    return v;
}

// ---- arithmetic and logic, flags as the SM83 sets them ----

// Z and H of INC and DEC by the operand before the operation.
struct incdec_flags {
    u8 inc[256], dec[256];
};

static constexpr incdec_flags make_incdec_flags()
{
    incdec_flags t{};
    for (int v = 0; v < 256; v++) {
        t.inc[v] = (u8)((((v + 1) & 0xFF) == 0 ? F_ZERO : 0) | ((v & 0xF) == 0xF ? F_HALFCARRY : 0));
        t.dec[v] = (u8)(F_SUBTRACT | (((v - 1) & 0xFF) == 0 ? F_ZERO : 0) | ((v & 0xF) == 0 ? F_HALFCARRY : 0));
    }
    return t;
}

static constexpr incdec_flags incdec = make_incdec_flags();

static inline u8 inc8(u32 v)
{
    v &= 0xFF;
    R8.F = (u8)((R8.F & F_CARRY) | incdec.inc[v]);
    return (u8)(v + 1);
}

static inline u8 dec8(u32 v)
{
    v &= 0xFF;
    R8.F = (u8)((R8.F & F_CARRY) | incdec.dec[v]);
    return (u8)(v - 1);
}

static inline void add8(u32 x)
{
    u32 a = R8.A;
    u32 r = a + x;
    R8.F = ((r & 0xFF) == 0 ? F_ZERO : 0) | (((a & 0xF) + (x & 0xF)) > 0xF ? F_HALFCARRY : 0) |
           (r > 0xFF ? F_CARRY : 0);
    R8.A = (u8)r;
}

static inline void adc8(u32 x)
{
    u32 a = R8.A;
    u32 c = (R8.F >> 4) & 1;
    u32 r = a + x + c;
    R8.F = ((r & 0xFF) == 0 ? F_ZERO : 0) | (((a & 0xF) + (x & 0xF) + c) > 0xF ? F_HALFCARRY : 0) |
           (r > 0xFF ? F_CARRY : 0);
    R8.A = (u8)r;
}

static inline u8 sub_flags(u32 x)
{
    u32 a = R8.A;
    u32 r = (a - x) & 0xFF;
    R8.F = F_SUBTRACT | (r == 0 ? F_ZERO : 0) | ((a & 0xF) < (x & 0xF) ? F_HALFCARRY : 0) | (a < x ? F_CARRY : 0);
    return (u8)r;
}

static inline void sub8(u32 x) { R8.A = sub_flags(x); }
static inline void cp8(u32 x) { sub_flags(x); }

static inline void sbc8(u32 x)
{
    u32 a = R8.A;
    u32 c = (R8.F >> 4) & 1;
    u32 r = (a - x - c) & 0xFF;
    R8.F = F_SUBTRACT | (r == 0 ? F_ZERO : 0) | ((a & 0xF) < (x & 0xF) + c ? F_HALFCARRY : 0) |
           (a < x + c ? F_CARRY : 0);
    R8.A = (u8)r;
}

static inline void and8(u32 x)
{
    R8.A &= (u8)x;
    R8.F = F_HALFCARRY | (R8.A == 0 ? F_ZERO : 0);
}

static inline void xor8(u32 x)
{
    R8.A ^= (u8)x;
    R8.F = R8.A == 0 ? F_ZERO : 0;
}

static inline void or8(u32 x)
{
    R8.A |= (u8)x;
    R8.F = R8.A == 0 ? F_ZERO : 0;
}

static inline void add_hl(u32 x)
{
    u32 hl = R16.HL;
    u32 r = hl + x;
    R8.F = (R8.F & F_ZERO) | (((hl & 0xFFF) + (x & 0xFFF)) > 0xFFF ? F_HALFCARRY : 0) | (r > 0xFFFF ? F_CARRY : 0);
    R16.HL = r & 0xFFFF;
}

// SP plus a signed immediate, for ADD SP,e and LD HL,SP+e. The flags come
// from the low byte alone: H is the carry out of bit 3 and C the carry out
// of bit 7 of (SP & 0xFF) + e taken as an unsigned byte; Z and N are 0.
static inline u32 sp_plus_offset(void)
{
    u32 sp = R16.SP;
    u32 raw = fetch8();
    u32 low = (sp & 0xFF) + raw;
    R8.F = (u8)((((sp & 0xF) + (raw & 0xF)) > 0xF ? F_HALFCARRY : 0) | (low > 0xFF ? F_CARRY : 0));
    return (sp + (u32)(s32)(s8)(u8)raw) & 0xFFFF;
}

// Decimal adjust after a BCD add or subtract. After an add (N clear) a
// digit over 9 or a digit carry (H, C) adds 6 to that digit, and the upper
// correction sets C; after a subtract (N set) the flagged corrections are
// taken away and C stays as it was. H is always cleared, N kept.
static inline void daa(void)
{
    u32 a = R8.A;
    u32 f = R8.F;
    u32 carry = f & F_CARRY;
    if (!(f & F_SUBTRACT)) {
        if (carry || a > 0x99) {
            a += 0x60;
            carry = F_CARRY;
        }
        if ((f & F_HALFCARRY) || (a & 0x0F) > 0x09)
            a += 0x06;
    } else {
        if (carry)
            a -= 0x60;
        if (f & F_HALFCARRY)
            a -= 0x06;
    }
    a &= 0xFF;
    R8.A = (u8)a;
    R8.F = (u8)((a == 0 ? F_ZERO : 0) | (f & F_SUBTRACT) | carry);
}

// ---- the CB group ----

static inline u32 shift_flags(u32 r, u32 carry)
{
    R8.F = ((r & 0xFF) == 0 ? F_ZERO : 0) | (carry ? F_CARRY : 0);
    return r & 0xFF;
}

static void execute_cb(u32 cb)
{
    u32 code = cb & 7;
    u32 v = code == 6 ? rd8(R16.HL) : *cb_regs[code];
    u32 bit = (cb >> 3) & 7;
    u32 carry_in = (R8.F >> 4) & 1;
    switch (cb >> 6) {
    case 0:
        switch (bit) {
        case 0: v = shift_flags((v << 1) | (v >> 7), v & 0x80); break;            // RLC
        case 1: v = shift_flags((v >> 1) | (v << 7), v & 0x01); break;            // RRC
        case 2: v = shift_flags((v << 1) | carry_in, v & 0x80); break;           // RL
        case 3: v = shift_flags((v >> 1) | (carry_in << 7), v & 0x01); break;    // RR
        case 4: v = shift_flags(v << 1, v & 0x80); break;                        // SLA
        case 5: v = shift_flags((v >> 1) | (v & 0x80), v & 0x01); break;         // SRA
        case 6: v = shift_flags(((v >> 4) | (v << 4)), 0); break;                // SWAP
        default: v = shift_flags(v >> 1, v & 0x01); break;                       // SRL
        }
        break;
    case 1:  // BIT: read only
        R8.F = (R8.F & F_CARRY) | F_HALFCARRY | ((v >> bit) & 1 ? 0 : F_ZERO);
        return;
    case 2: v &= ~(1u << bit); break;  // RES
    default: v |= 1u << bit; break;    // SET
    }
    if (code == 6)
        GB_MemWrite8(R16.HL, v);
    else
        *cb_regs[code] = (u8)v;
}

// ---- the step ----

// The branches, taken when `taken`; each tells whether it was.
static inline __attribute__((always_inline)) bool jump_relative(bool taken)
{
    u32 pc = R16.PC;
    u32 e = code_byte(pc);
    R16.PC = (pc + 1 + (taken ? (u32)(s32)(s8)(u8)e : 0)) & 0xFFFF;
    return taken;
}

static inline __attribute__((always_inline)) bool jump_if(bool taken)
{
    u32 target = fetch16();
    if (taken)
        R16.PC = target;
    return taken;
}

static inline __attribute__((always_inline)) bool call_if(bool taken)
{
    u32 target = fetch16();
    if (taken) {
        push16(R16.PC);
        R16.PC = target;
    }
    return taken;
}

static inline __attribute__((always_inline)) bool return_if(bool taken)
{
    if (taken)
        R16.PC = pop16();
    return taken;
}

static void undefined_opcode(u32 opcode)
{
    break_to_debugger();
    ErrorDialog("Unidentified opcode. %02X\nPC: %04x\nROM: %d", opcode, R16.PC, (int)GameBoy.Memory.selected_rom);
}

// Keys of player 0 in the groups that P1 selects.
static inline u32 selected_keys(void)
{
    return GB_JoypadLines(GameBoy.Memory.IO_Ports[P1_REG], (u32)GB_Input_Get(0));
}

// A colour-DMA stall: time passes, no instruction runs. True when it stalled.
static __attribute__((noinline)) bool hdma_stall(void)
{
    _EMULATOR_INFO_& emu = GameBoy.Emulator;
    switch (GBC_HDMAcopy()) {
    case 0: return false;
    case 1: cpu_clock(8); break;
    case 2: cpu_clock(8 >> emu.DoubleSpeed); break;
    default: cpu_clock(emu.DoubleSpeed ? 4 : 8); break;
    }
    gb_handle_clock();
    return true;
}

// One step of a halted (1) or stopped (2) CPU.
static __attribute__((noinline)) void halted_step(void)
{
    _EMULATOR_INFO_& emu = GameBoy.Emulator;
    if (emu.CPUHalt == 1) {
        cpu_clock(4 >> emu.DoubleSpeed);
        gb_handle_clock();
        return;
    }
    // Stopped: no time passes; the frame loop gets one step per call.
    __atomic_store_n(&emu.FrameCount, __atomic_load_n(&emu.FrameCount, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
    emu.FrameDrawn = 1;
    if (selected_keys())
        emu.CPUHalt = 0;
}

// Set by HALT with IME clear and an enabled interrupt already pending: the
// next opcode fetch does not advance PC.
static u32 halt_bug;

// The rare work between fetch and execute: a pending EI takes effect, and
// the halt bug takes back the PC step of the fetch just made.
static __attribute__((noinline)) void before_execute(void)
{
    _GB_MEMORY_& mem = GameBoy.Memory;
    if (mem.interrupts_enable_count) {
        mem.interrupts_enable_count = 0;
        mem.InterruptMasterEnable = 1;
    }
    if (halt_bug) {
        halt_bug = 0;
        R16.PC = (R16.PC - 1) & 0xFFFF;
    }
}

// An interrupt is due: the dispatch and its 14 clocks.
static __attribute__((noinline)) void dispatch_interrupt(void)
{
    if (GB_CPUHandleInterrupts())
        cpu_clock(14 >> GameBoy.Emulator.DoubleSpeed);
}

static __attribute__((noinline)) bool breakpoint_hit(void)
{
    if (gb_is_paused() || !GB_Debug_Breakpoint_Check(R16.PC))
        return false;
    break_to_debugger();
    return true;
}

#define ALU_GROUP(base, OP)                 \
    case base + 0: OP(R8.B); break;         \
    case base + 1: OP(R8.C); break;         \
    case base + 2: OP(R8.D); break;         \
    case base + 3: OP(R8.E); break;         \
    case base + 4: OP(R8.H); break;         \
    case base + 5: OP(R8.L); break;         \
    case base + 6: OP(rd8(R16.HL)); break;  \
    case base + 7: OP(R8.A); break;

void GB_CPUStep(void)
{
    _EMULATOR_INFO_& emu = GameBoy.Emulator;
    _GB_MEMORY_& mem = GameBoy.Memory;

    // Colour DMA: the engine does nothing while no transfer is set up.
    if (emu.CGBEnabled && __builtin_expect(emu.HDMAenabled != 0, 0) && hdma_stall())
        return;

    gb_handle_clock();

    // A halted or stopped CPU takes no interrupt; only a breakpoint stops it.
    if (__builtin_expect(emu.CPUHalt != 0, 0)) {
        if (!(__builtin_expect(gb_breakpoint_array_len > 0, 0) && breakpoint_hit()))
            halted_step();
        return;
    }

    if (__builtin_expect((mem.IO_Ports[IF_REG] & GB_IE & 0x1F) != 0, 0) && mem.InterruptMasterEnable)
        dispatch_interrupt();

    if (__builtin_expect(gb_breakpoint_array_len > 0, 0) && breakpoint_hit())
        return;

    u32 opcode = fetch8();
    if (__builtin_expect((mem.interrupts_enable_count | halt_bug) != 0, 0))
        before_execute();
    u32 clocks = clocks_table[opcode];

    switch (opcode) {
    // ---- 0x00-0x3F: loads, 16-bit arithmetic, rotates, relative jumps ----
    case 0x00: break;
    case 0x01: R16.BC = fetch16(); break;
    case 0x11: R16.DE = fetch16(); break;
    case 0x21: R16.HL = fetch16(); break;
    case 0x31: R16.SP = fetch16(); break;
    case 0x02: GB_MemWrite8(R16.BC, R8.A); break;
    case 0x12: GB_MemWrite8(R16.DE, R8.A); break;
    case 0x22:
        GB_MemWrite8(R16.HL, R8.A);
        R16.HL = (R16.HL + 1) & 0xFFFF;
        break;
    case 0x32:
        GB_MemWrite8(R16.HL, R8.A);
        R16.HL = (R16.HL - 1) & 0xFFFF;
        break;
    case 0x0A: R8.A = (u8)rd8(R16.BC); break;
    case 0x1A: R8.A = (u8)rd8(R16.DE); break;
    case 0x2A:
        R8.A = (u8)rd8(R16.HL);
        R16.HL = (R16.HL + 1) & 0xFFFF;
        break;
    case 0x3A:
        R8.A = (u8)rd8(R16.HL);
        R16.HL = (R16.HL - 1) & 0xFFFF;
        break;
    case 0x03: R16.BC = (R16.BC + 1) & 0xFFFF; break;
    case 0x13: R16.DE = (R16.DE + 1) & 0xFFFF; break;
    case 0x23: R16.HL = (R16.HL + 1) & 0xFFFF; break;
    case 0x33: R16.SP = (R16.SP + 1) & 0xFFFF; break;
    case 0x0B: R16.BC = (R16.BC - 1) & 0xFFFF; break;
    case 0x1B: R16.DE = (R16.DE - 1) & 0xFFFF; break;
    case 0x2B: R16.HL = (R16.HL - 1) & 0xFFFF; break;
    case 0x3B: R16.SP = (R16.SP - 1) & 0xFFFF; break;
    case 0x09: add_hl(R16.BC); break;
    case 0x19: add_hl(R16.DE); break;
    case 0x29: add_hl(R16.HL); break;
    case 0x39: add_hl(R16.SP); break;
    case 0x04: R8.B = inc8(R8.B); break;
    case 0x0C: R8.C = inc8(R8.C); break;
    case 0x14: R8.D = inc8(R8.D); break;
    case 0x1C: R8.E = inc8(R8.E); break;
    case 0x24: R8.H = inc8(R8.H); break;
    case 0x2C: R8.L = inc8(R8.L); break;
    case 0x34: GB_MemWrite8(R16.HL, inc8(rd8(R16.HL))); break;
    case 0x3C: R8.A = inc8(R8.A); break;
    case 0x05: R8.B = dec8(R8.B); break;
    case 0x0D: R8.C = dec8(R8.C); break;
    case 0x15: R8.D = dec8(R8.D); break;
    case 0x1D: R8.E = dec8(R8.E); break;
    case 0x25: R8.H = dec8(R8.H); break;
    case 0x2D: R8.L = dec8(R8.L); break;
    case 0x35: GB_MemWrite8(R16.HL, dec8(rd8(R16.HL))); break;
    case 0x3D: R8.A = dec8(R8.A); break;
    case 0x06: R8.B = (u8)fetch8(); break;
    case 0x0E: R8.C = (u8)fetch8(); break;
    case 0x16: R8.D = (u8)fetch8(); break;
    case 0x1E: R8.E = (u8)fetch8(); break;
    case 0x26: R8.H = (u8)fetch8(); break;
    case 0x2E: R8.L = (u8)fetch8(); break;
    case 0x36: {
        u32 n = fetch8();
        GB_MemWrite8(R16.HL, n);
        break;
    }
    case 0x3E: R8.A = (u8)fetch8(); break;
    case 0x07: {  // RLCA
        u32 a = R8.A;
        R8.A = (u8)((a << 1) | (a >> 7));
        R8.F = (a & 0x80) ? F_CARRY : 0;
        break;
    }
    case 0x0F: {  // RRCA
        u32 a = R8.A;
        R8.A = (u8)((a >> 1) | (a << 7));
        R8.F = (a & 0x01) ? F_CARRY : 0;
        break;
    }
    case 0x17: {  // RLA
        u32 a = R8.A;
        R8.A = (u8)((a << 1) | ((R8.F >> 4) & 1));
        R8.F = (a & 0x80) ? F_CARRY : 0;
        break;
    }
    case 0x1F: {  // RRA
        u32 a = R8.A;
        R8.A = (u8)((a >> 1) | ((R8.F & F_CARRY) << 3));
        R8.F = (a & 0x01) ? F_CARRY : 0;
        break;
    }
    case 0x08: GB_MemWrite16(fetch16(), R16.SP); break;
    case 0x10: {  // STOP
        u32 second = fetch8();
        if (second != 0)
            DebugMessage("Corrupted stop.\nPC: %04x\nROM: %d", R16.PC, (int)mem.selected_rom);
        if (emu.CGBEnabled && (mem.IO_Ports[KEY1_REG] & 0x01)) {
            emu.DoubleSpeed ^= 1;
            mem.IO_Ports[KEY1_REG] = (u8)(emu.DoubleSpeed << 7);
        } else {
            emu.CPUHalt = 2;
        }
        break;
    }
    case 0x18: jump_relative(true); break;
    case 0x20: clocks = jump_relative(!(R8.F & F_ZERO)) ? 12 : 8; break;
    case 0x28: clocks = jump_relative(R8.F & F_ZERO) ? 12 : 8; break;
    case 0x30: clocks = jump_relative(!(R8.F & F_CARRY)) ? 12 : 8; break;
    case 0x38: clocks = jump_relative(R8.F & F_CARRY) ? 12 : 8; break;
    case 0x27: daa(); break;
    case 0x2F:
        R8.A = (u8)~R8.A;
        R8.F |= F_SUBTRACT | F_HALFCARRY;
        break;
    case 0x37: R8.F = (R8.F & F_ZERO) | F_CARRY; break;
    case 0x3F: R8.F = (R8.F & (F_ZERO | F_CARRY)) ^ F_CARRY; break;

    // ---- 0x40-0x7F: 8-bit register loads, HALT ----
    case 0x40: break;
    case 0x41: R8.B = R8.C; break;
    case 0x42: R8.B = R8.D; break;
    case 0x43: R8.B = R8.E; break;
    case 0x44: R8.B = R8.H; break;
    case 0x45: R8.B = R8.L; break;
    case 0x46: R8.B = (u8)rd8(R16.HL); break;
    case 0x47: R8.B = R8.A; break;
    case 0x48: R8.C = R8.B; break;
    case 0x49: break;
    case 0x4A: R8.C = R8.D; break;
    case 0x4B: R8.C = R8.E; break;
    case 0x4C: R8.C = R8.H; break;
    case 0x4D: R8.C = R8.L; break;
    case 0x4E: R8.C = (u8)rd8(R16.HL); break;
    case 0x4F: R8.C = R8.A; break;
    case 0x50: R8.D = R8.B; break;
    case 0x51: R8.D = R8.C; break;
    case 0x52: break;
    case 0x53: R8.D = R8.E; break;
    case 0x54: R8.D = R8.H; break;
    case 0x55: R8.D = R8.L; break;
    case 0x56: R8.D = (u8)rd8(R16.HL); break;
    case 0x57: R8.D = R8.A; break;
    case 0x58: R8.E = R8.B; break;
    case 0x59: R8.E = R8.C; break;
    case 0x5A: R8.E = R8.D; break;
    case 0x5B: break;
    case 0x5C: R8.E = R8.H; break;
    case 0x5D: R8.E = R8.L; break;
    case 0x5E: R8.E = (u8)rd8(R16.HL); break;
    case 0x5F: R8.E = R8.A; break;
    case 0x60: R8.H = R8.B; break;
    case 0x61: R8.H = R8.C; break;
    case 0x62: R8.H = R8.D; break;
    case 0x63: R8.H = R8.E; break;
    case 0x64: break;
    case 0x65: R8.H = R8.L; break;
    case 0x66: R8.H = (u8)rd8(R16.HL); break;
    case 0x67: R8.H = R8.A; break;
    case 0x68: R8.L = R8.B; break;
    case 0x69: R8.L = R8.C; break;
    case 0x6A: R8.L = R8.D; break;
    case 0x6B: R8.L = R8.E; break;
    case 0x6C: R8.L = R8.H; break;
    case 0x6D: break;
    case 0x6E: R8.L = (u8)rd8(R16.HL); break;
    case 0x6F: R8.L = R8.A; break;
    case 0x70: GB_MemWrite8(R16.HL, R8.B); break;
    case 0x71: GB_MemWrite8(R16.HL, R8.C); break;
    case 0x72: GB_MemWrite8(R16.HL, R8.D); break;
    case 0x73: GB_MemWrite8(R16.HL, R8.E); break;
    case 0x74: GB_MemWrite8(R16.HL, R8.H); break;
    case 0x75: GB_MemWrite8(R16.HL, R8.L); break;
    case 0x76:  // HALT
        // The CPU sleeps until an enabled interrupt is requested, whatever
        // IME says. If one is already pending it does not sleep at all: with
        // IME set the interrupt is taken next; with IME clear the byte after
        // HALT is read twice (PC fails to advance once).
        if (!(mem.IO_Ports[IF_REG] & GB_IE & 0x1F))
            emu.CPUHalt = 1;
        else if (!mem.InterruptMasterEnable)
            halt_bug = 1;
        break;
    case 0x77: GB_MemWrite8(R16.HL, R8.A); break;
    case 0x78: R8.A = R8.B; break;
    case 0x79: R8.A = R8.C; break;
    case 0x7A: R8.A = R8.D; break;
    case 0x7B: R8.A = R8.E; break;
    case 0x7C: R8.A = R8.H; break;
    case 0x7D: R8.A = R8.L; break;
    case 0x7E: R8.A = (u8)rd8(R16.HL); break;
    case 0x7F: break;

    // ---- 0x80-0xBF: arithmetic and logic on A ----
    ALU_GROUP(0x80, add8)
    ALU_GROUP(0x88, adc8)
    ALU_GROUP(0x90, sub8)
    ALU_GROUP(0x98, sbc8)
    ALU_GROUP(0xA0, and8)
    ALU_GROUP(0xA8, xor8)
    ALU_GROUP(0xB0, or8)
    ALU_GROUP(0xB8, cp8)

    // ---- 0xC0-0xFF: control, stack, immediates, high page ----
    case 0xC6: add8(fetch8()); break;
    case 0xCE: adc8(fetch8()); break;
    case 0xD6: sub8(fetch8()); break;
    case 0xDE: sbc8(fetch8()); break;
    case 0xE6: and8(fetch8()); break;
    case 0xEE: xor8(fetch8()); break;
    case 0xF6: or8(fetch8()); break;
    case 0xFE: cp8(fetch8()); break;
    case 0xC0: clocks = return_if(!(R8.F & F_ZERO)) ? 20 : 8; break;
    case 0xC8: clocks = return_if(R8.F & F_ZERO) ? 20 : 8; break;
    case 0xD0: clocks = return_if(!(R8.F & F_CARRY)) ? 20 : 8; break;
    case 0xD8: clocks = return_if(R8.F & F_CARRY) ? 20 : 8; break;
    case 0xC2: clocks = jump_if(!(R8.F & F_ZERO)) ? 16 : 12; break;
    case 0xCA: clocks = jump_if(R8.F & F_ZERO) ? 16 : 12; break;
    case 0xD2: clocks = jump_if(!(R8.F & F_CARRY)) ? 16 : 12; break;
    case 0xDA: clocks = jump_if(R8.F & F_CARRY) ? 16 : 12; break;
    case 0xC4: clocks = call_if(!(R8.F & F_ZERO)) ? 24 : 12; break;
    case 0xCC: clocks = call_if(R8.F & F_ZERO) ? 24 : 12; break;
    case 0xD4: clocks = call_if(!(R8.F & F_CARRY)) ? 24 : 12; break;
    case 0xDC: clocks = call_if(R8.F & F_CARRY) ? 24 : 12; break;
    case 0xC1: R16.BC = pop16(); break;
    case 0xD1: R16.DE = pop16(); break;
    case 0xE1: R16.HL = pop16(); break;
    case 0xF1: R16.AF = pop16() & 0xFFF0; break;
    case 0xC5: push16(R16.BC); break;
    case 0xD5: push16(R16.DE); break;
    case 0xE5: push16(R16.HL); break;
    case 0xF5: push16(R16.AF); break;
    case 0xC3: R16.PC = fetch16(); break;
    case 0xCD: {
        u32 target = fetch16();
        push16(R16.PC);
        R16.PC = target;
        break;
    }
    case 0xC9: R16.PC = pop16(); break;
    case 0xD9:
        R16.PC = pop16();
        mem.InterruptMasterEnable = 1;
        break;
    case 0xC7:
    case 0xCF:
    case 0xD7:
    case 0xDF:
    case 0xE7:
    case 0xEF:
    case 0xF7:
    case 0xFF:
        push16(R16.PC);
        R16.PC = opcode & 0x38;
        break;
    case 0xCB: {
        u32 cb = fetch8();
        execute_cb(cb);
        clocks = clocks_table_cb[cb];
        break;
    }
    case 0xE0: GB_MemWrite8(0xFF00 | fetch8(), R8.A); break;
    case 0xF0: R8.A = (u8)rd8(0xFF00 | fetch8()); break;
    case 0xE2: GB_MemWrite8(0xFF00 | R8.C, R8.A); break;
    case 0xF2: R8.A = (u8)rd8(0xFF00 | R8.C); break;
    case 0xEA: GB_MemWrite8(fetch16(), R8.A); break;
    case 0xFA: R8.A = (u8)rd8(fetch16()); break;
    case 0xE8: R16.SP = sp_plus_offset(); break;
    case 0xF8: R16.HL = sp_plus_offset(); break;
    case 0xF9: R16.SP = R16.HL; break;
    case 0xE9: R16.PC = R16.HL; break;
    case 0xF3:
        mem.InterruptMasterEnable = 0;
        mem.interrupts_enable_count = 0;
        break;
    case 0xFB: mem.interrupts_enable_count = 1; break;

    // The eleven holes of the opcode map: stop for the debugger.
    case 0xD3:
    case 0xDB:
    case 0xDD:
    case 0xE3:
    case 0xE4:
    case 0xEB:
    case 0xEC:
    case 0xED:
    case 0xF4:
    case 0xFC:
    case 0xFD:
        undefined_opcode(opcode);
        return;
    }

    cpu_clock((int)(clocks >> emu.DoubleSpeed));
}

void GB_CPUInit(void)
{
    _EMULATOR_INFO_& emu = GameBoy.Emulator;

    GB_CPUInterruptsInit();

    emu.ScreenMode = 2;
    GameBoy.Memory.IO_Ports[STAT_REG] = 2;
    emu.CurrentScanLine = 0;
    emu.CPUHalt = 0;
    emu.DoubleSpeed = 0;
    emu.halt_not_executed = 0;
    halt_bug = 0;
    GameBoy.Memory.interrupts_enable_count = 0;
    if (emu.CGBEnabled == 1) {
        emu.ScreenMode = 1;
        GameBoy.Memory.IO_Ports[STAT_REG] = 1;
        emu.CurrentScanLine = 144;
    }

    if (emu.boot_rom_loaded) {
        R16.AF = R16.BC = R16.DE = R16.HL = R16.SP = R16.PC = 0;
        return;
    }

    R8.F = 0xB0;
    if (emu.CGBEnabled) {
        R16.BC = 0x0000;
        R16.DE = 0xFF56;
        R16.HL = 0x000D;
    } else {
        R16.BC = 0x0013;
        R16.DE = 0x00D8;
        R16.HL = 0x014D;
    }
    R16.PC = 0x0100;
    R16.SP = 0xFFFE;
    switch (emu.HardwareType) {
    case HW_GB: R8.A = 0x01; break;
    case HW_GBP: R8.A = 0xFF; break;
    case HW_SGB: R8.A = 0x01; break;
    case HW_SGB2: R8.A = 0xFF; break;
    case HW_GBC: R8.A = 0x11; break;
    case HW_GBA:
        R8.A = 0x11;
        R8.B |= 0x01;
        break;
    default: break;
    }
}
