// SM83 interpreter and the scheduler (core/schedule.h). One GB_CPUStep runs one
// instruction (with an interrupt dispatch before it), one M-cycle of a halted CPU
// or one colour-DMA stall. Time passes one M-cycle at a time: each bus access of
// an instruction has its own cycle; cycles between events only count, and the
// LCD, timer, divider, sound and serial port are brought to the cycle before an
// access that can see them.
#include <cstddef>
#include <type_traits>

#include "cpu.h"
#include "instance.h"
#include "lcd_inline.h"

#include "debug.h"
#include "interrupts.h"
#include "interrupts_inline.h"
#include "joypad.h"
#include "memory.h"
#include "misuse.h"
#include "model.h"
#include "oam_bug.h"
#include "schedule.h"
#include "serial.h"
#include "sound.h"
#include "vantle/host.h"
#include "video.h"

#define R8 m->gb.CPU.Reg8
#define R16 m->gb.CPU.Reg16

// Register operands of the CB group by their 3-bit code; (HL) is code 6.
static const u8 cb_reg_offsets[8] = {offsetof(gb_cpu_8bit, B),
                                     offsetof(gb_cpu_8bit, C),
                                     offsetof(gb_cpu_8bit, D),
                                     offsetof(gb_cpu_8bit, E),
                                     offsetof(gb_cpu_8bit, H),
                                     offsetof(gb_cpu_8bit, L),
                                     0,
                                     offsetof(gb_cpu_8bit, A)};
static inline u8* cb_reg(gb_machine* m, u32 code) { return (u8*)&R8 + cb_reg_offsets[code]; }

// ---- time ----

// One M-cycle through the full clock path: every unit is brought to the moment
// of the CPU's access in this cycle, which follows the tick. The divider does
// not count during the pause after a speed switch.
template <bool Divider>
static inline __attribute__((always_inline)) void tick_cycle(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    const u32 dots = 4u >> e.DoubleSpeed;
    if (__builtin_expect(e.irq_next_cycle != 0, 0)) {
        const u32 flag = e.irq_next_cycle;
        e.irq_next_cycle = 0;
        GB_SetInterrupt(m, (int)flag);
    }
    if (Divider)
        gb_timer_mcycle(m);
    gb_lcd_clock(m, dots);
    if (__builtin_expect((e.OAMDMA.starting | e.OAMDMA.running) != 0, 0))
        gb_dma_mcycle(m);
    // The port counts only during a transfer on the internal clock; on the external
    // clock it waits for a partner that never comes.
    if (__builtin_expect(e.serial_enabled != 0, 0) && (m->gb.Memory.IO_Ports[SC_REG] & 0x01))
        GB_SerialClocks(m, (int)dots);
    e.TotalClocks += dots;
}

// The LCD steps that have waited for this moment, in their order.
static __attribute__((noinline)) void lcd_catch_up(gb_machine* m)
{
    gb_lcd_events(m);
    m->sched.lcd_due = m->sched.synced_at + gb_lcd_dots_to_next(m);
}

void gb_sched_sync(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    gb_schedule& s = m->sched;
    const u32 delta = (u32)(e.TotalClocks - s.synced_at);
    if (delta == 0)
        return;
    s.synced_at = e.TotalClocks;
    e.Clocks += (s32)delta;
    const u32 counter = e.DivCounter, ahead = counter + (delta << e.DoubleSpeed);  // 4 per M-cycle
    e.DivCounter = ahead & 0xFFFF;
    if (e.timer_enabled) {
        // TIMA's steps on the way, one per multiple of its period; the one that overflows is an event.
        const u32 shift = (u32)__builtin_ctz(e.timer_total_clocks);
        m->gb.Memory.IO_Ports[TIMA_REG] += (u8)((ahead >> shift) - (counter >> shift));
    }
    if (__builtin_expect(s.synced_at >= s.lcd_due, 0))
        lcd_catch_up(m);
    gb_sound_catch_up_backlog(m);
}

// The first M-cycle end at which a unit does more than count: the LCD's next
// event (or the frame's end while the LCD may run behind), the divider edge that
// overflows TIMA or steps the sound sequencer, the serial clock's next edge;
// every cycle while TIMA reloads or a sprite DMA runs.
void gb_sched_update(gb_machine* m)
{
    gb_schedule& s = m->sched;
    s.lcd_due = ~(u64)0;
    if (s.reference) {
        s.next_event = 0;
        s.sound_deadline = s.sound_halt_deadline = 0;
        return;
    }
    s.sound_deadline = s.sound_at + m->sound.quiet_clocks;
    s.sound_halt_deadline = ~(u64)0;
    const gb_emulator& e = m->gb.Emulator;
    if (e.timer_reload | e.irq_next_cycle | e.OAMDMA.starting | e.OAMDMA.running) {
        s.next_event = 0;
        return;
    }
    const u64 now = s.synced_at;
    const u32 d = 4u >> e.DoubleSpeed;
    // The divider's events: the sound sequencer's bit falling, and the TIMA step that overflows.
    const u32 counter = e.DivCounter;
    const u32 fall = gb_sound_fall_mask(m);
    u64 next = now + (u64)(((fall + 1) - (counter & fall)) >> 2) * d;
    if (e.timer_enabled) {
        const u32 period = e.timer_total_clocks;
        const u32 first = (period - (counter & (period - 1))) >> 2;  // M-cycles to the next step
        const u32 steps = 0x100u - m->gb.Memory.IO_Ports[TIMA_REG];
        const u64 overflow = now + ((u64)first + (u64)(steps - 1) * (period >> 2)) * d;
        if (overflow < next)
            next = overflow;
    }
    if (e.serial_enabled == 1 && (m->gb.Memory.IO_Ports[SC_REG] & 0x01)) {
        // The port sees the counter an M-cycle ahead: an edge in the cycle that brings
        // counter + 4 to a multiple of the bit's period.
        const u32 period = e.serial_total_clocks;
        if (period < 4 || (period & (period - 1)) != 0) {
            next = now;
        } else {
            u32 mcycles = ((period - ((e.DivCounter + 4) & (period - 1))) & (period - 1)) >> 2;
            if (mcycles == 0)
                mcycles = period >> 2;
            const u64 serial = now + (u64)mcycles * d;
            if (serial < next)
                next = serial;
        }
    }
    const u64 lcd_at = now + gb_lcd_dots_to_next(m);
    if (lcd_at < next) {
        const gb_memory& mem = m->gb.Memory;
        if ((!(GB_IE & 0x02) || !(mem.IO_Ports[STAT_REG] & 0x78)) && !(gb_colour_mode(e) && e.hdma_mode)) {
            s.lcd_due = lcd_at;  // the LCD may run behind up to the frame's end
            const u64 frame_end = now + gb_lcd_frame_end_dots(m);
            if (frame_end < next)
                next = frame_end;
        } else {
            next = lcd_at;
        }
    }
    s.next_event = next;
}

void gb_sound_catch_up_backlog(gb_machine* m)
{
    gb_schedule& s = m->sched;
    if (s.sound_at < s.step_start) {
        GB_SoundUpdateSteps(m, (u32)(s.step_start - s.sound_at), s.cycle_dots);
        s.sound_at = s.step_start;
    }
}

void gb_sound_catch_up(gb_machine* m)
{
    gb_schedule& s = m->sched;
    gb_sound_catch_up_backlog(m);
    const u64 now = m->gb.Emulator.TotalClocks;
    if (now != s.sound_at) {
        GB_SoundUpdate(m, (u32)(now - s.sound_at));
        s.sound_at = now;
    }
    s.sound_deadline = s.reference ? 0 : s.sound_at + m->sound.quiet_clocks;
}

template <bool Divider>
static __attribute__((noinline)) void slow_tick(gb_machine* m)
{
    gb_sched_sync(m);
    tick_cycle<Divider>(m);
    m->sched.synced_at = m->gb.Emulator.TotalClocks;
    gb_sched_update(m);
}

// The interpreter's hot state, kept in host registers while instructions run.
// TotalClocks, PC and step_start belong to it between hot_in and hot_out; the
// rest are copies of values the machine keeps, taken again after every call
// that may change them. Everything outside the interpreter sees the machine
// only through hot_out.
struct Hot {
    u64 clk;          // TotalClocks
    u64 next;         // gb_sched.next_event
    u64 stop;         // the step loop leaves its fast path when clk reaches it
    u64 limit;        // the run's clock limit
    u64 step_start;   // gb_sched.step_start
    const u8* code0;  // gb_sched.code_bank0
    const u8* code1;  // ROM_Curr
    u64 dots;         // gb_sched.cycle_dots
    u32 code0_end;    // 0x4000 when code0 is there, else 0
    u32 code1_size;   // 0x4000 when code1 is there, else 0
    u32 pc;
    u64 bound;  // an opcode fetch ending before it needs neither the step checks nor an event
};

// The fetch of the next opcode ends at clk + dots: before the next event, and with
// the step checks due only from clk >= stop on.
static inline __attribute__((always_inline)) void hot_bound(Hot& h)
{
    const u64 stop_end = h.stop + h.dots;
    h.bound = stop_end < h.stop ? h.next : (stop_end < h.next ? stop_end : h.next);
}

// The step loop's exit point: the clock limit, the end of a step past the sound
// deadline, or at once for the attention word or a finished frame.
static inline __attribute__((always_inline)) void hot_stop(gb_machine* m, Hot& h)
{
    u64 stop = h.limit;
    const u64 sound = m->sched.sound_deadline + 1;  // a step ending past the deadline wakes the unit
    if (sound != 0 && sound < stop)
        stop = sound;
    if (m->sched.attention | m->gb.Emulator.FrameDrawn)
        stop = 0;
    h.stop = stop;
    hot_bound(h);
}

static inline __attribute__((always_inline)) void hot_in(gb_machine* m, Hot& h)
{
    h.clk = m->gb.Emulator.TotalClocks;
    h.next = m->sched.next_event;
    h.step_start = m->sched.step_start;
    h.code0 = m->sched.code_bank0;
    h.code1 = m->gb.Memory.ROM_Curr;
    h.code0_end = h.code0 ? 0x4000 : 0;
    h.code1_size = h.code1 ? m->sched.code1_size : 0;
    h.dots = m->sched.cycle_dots;
    h.pc = R16.PC;
    hot_stop(m, h);
}

static inline __attribute__((always_inline)) void hot_out(gb_machine* m, const Hot& h)
{
    m->gb.Emulator.TotalClocks = h.clk;
    m->sched.step_start = h.step_start;
    R16.PC = h.pc;
}

// A call out of the interpreter to whatever may look at the machine or change it (an I/O
// access, a device, the full clock path): the hot state is written back first and taken
// again after, since the call may move the clock, PC, the banks or the schedule.
template <typename F>
static inline __attribute__((always_inline)) decltype(auto) call_out(gb_machine* m, Hot& h, F&& f)
{
    hot_out(m, h);
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        hot_in(m, h);
    } else {
        auto result = f();
        hot_in(m, h);
        return result;
    }
}

// One M-cycle: it only counts unless it reaches the next event.
static inline __attribute__((always_inline)) void tick(gb_machine* m, Hot& h)
{
    const u64 end = h.clk + h.dots;
    if (__builtin_expect(end >= h.next, 0)) {
        call_out(m, h, [&] { slow_tick<true>(m); });
    } else {
        h.clk = end;
    }
}

void gb_sched_attention_update(gb_machine* m)
{
    const gb_emulator& e = m->gb.Emulator;
    const gb_memory& mem = m->gb.Memory;
    m->sched.attention = m->sched.reference | (gb_colour_mode(e) && e.hdma_mode) | m->sched.joypad_keys | e.cpu_state |
                         e.speed_switch_wait | ((mem.IO_Ports[IF_REG] & GB_IE & 0x1F) && mem.InterruptMasterEnable) |
                         (m->debug.pc_watch != 0) | mem.ei_delay | e.halt_bug;
}

void gb_sched_speed_update(gb_machine* m) { m->sched.cycle_dots = 4u >> m->gb.Emulator.DoubleSpeed; }

void gb_sched_code_update(gb_machine* m)
{
    // Game Genie patches are on the bus: no direct code reads while one is in force.
    const bool patched = m->cheats.genie_count != 0;
    m->sched.code_bank0 = (m->gb.Emulator.enable_boot_rom || patched) ? nullptr : m->gb.Memory.ROM_Base;
    m->sched.code1_size = patched ? 0 : 0x4000;
}

static inline bool io_address(u32 address) { return address >= 0xFF00 && (address < 0xFF80 || address == 0xFFFF); }

// Registers see the counters as they are now; sound registers and wave RAM
// have the sound unit catch up first. A write may move the next event.
static __attribute__((noinline)) u32 io_read(gb_machine* m, u32 address)
{
    if (address - 0xFF10 < 0x30)
        gb_sound_catch_up(m);
    gb_sched_sync(m);
    return GB_MemRead8(m, address) & 0xFF;
}

static __attribute__((noinline)) void io_write(gb_machine* m, u32 address, u32 value)
{
    if (address - 0xFF10 < 0x30)
        gb_sound_catch_up(m);
    gb_sched_sync(m);
    GB_MemWrite8(m, address, value);
    gb_sched_update(m);
    gb_sched_code_update(m);  // the boot ROM may have been switched off
    gb_sched_attention_update(m);
}

static inline void break_to_debugger(gb_machine* m)
{
    gb_sched_sync(m);
    m->gb.Emulator.FrameDrawn = 1;
    gb_set_pause(m);
    GB_UpdateDebugger();
    PresentMainWindow();
}

// ---- bus accesses, each in its own M-cycle ----

static __attribute__((noinline)) void mapper_write(gb_machine* m, u32 address, u32 value)
{
    GB_MemWrite8(m, address, value);
    gb_sched_code_update(m);  // a bank controller may have moved bank 0
}

static __attribute__((noinline)) u32 code_byte_io(gb_machine* m, u32 address)
{
    gb_sched_sync(m);
    return GB_MemRead8(m, address) & 0xFF;
}

// Memory outside the I/O page changes none of the hot state; a cartridge's
// own hardware may look at the clock, and fault messages name PC.
// VRAM and OAM are where the LCD is first brought up to date when it runs behind; an
// access to 0xFE00-0xFEFF (of `kind`, gb_oam_bug_kind) may corrupt OAM on monochrome models.
static inline __attribute__((always_inline)) void memory_out(gb_machine* m, Hot& h, u32 address, u32 kind)
{
    m->gb.Emulator.TotalClocks = h.clk;
    R16.PC = h.pc;
    if (__builtin_expect(address - 0x8000 < 0x2000 || address - 0xFE00 < 0x100, 0)) {
        if (h.clk >= m->sched.lcd_due) {
            m->sched.step_start = h.step_start;
            gb_sched_sync(m);
            h.next = m->sched.next_event;  // a request may wait for the next M-cycle
            hot_stop(m, h);
        }
        if (address >= 0xFE00) {
            m->sched.step_start = h.step_start;
            gb_oam_bug(m, address, kind);
            h.next = m->sched.next_event;
            hot_stop(m, h);
        }
    }
}

static inline __attribute__((always_inline)) u32 memory_read(gb_machine* m, Hot& h, u32 address,
                                                             u32 kind = OAM_BUG_READ)
{
    memory_out(m, h, address, kind);
    return GB_MemRead8(m, address) & 0xFF;
}

// The 16-bit inc/dec unit puts `address` on the bus in this M-cycle (after its tick).
static inline __attribute__((always_inline)) void idu_bus(gb_machine* m, Hot& h, u32 address)
{
    if (__builtin_expect((address >> 8) == 0xFE, 0))
        call_out(m, h, [&] { gb_oam_bug(m, address, OAM_BUG_WRITE); });
}

static inline __attribute__((always_inline)) u32 read8(gb_machine* m, Hot& h, u32 address, u32 kind = OAM_BUG_READ)
{
    tick(m, h);
    if (address >= 0xFF00) {
        if (address - 0xFF80 < 0x7F && __builtin_expect(!m->debug.misuse.bus, 1))  // else through the checks
            return m->gb.Memory.HighRAM[address - 0xFF80];
        const u32 value = call_out(m, h, [&] { return io_read(m, address); });
        return value;
    }
    return memory_read(m, h, address, kind);
}

static inline __attribute__((always_inline)) void write8(gb_machine* m, Hot& h, u32 address, u32 value)
{
    tick(m, h);
    if (address >= 0xFF00) {
        if (address - 0xFF80 < 0x7F && __builtin_expect(!m->debug.misuse.bus, 1)) {
            m->gb.Memory.HighRAM[address - 0xFF80] = (u8)value;
        } else {
            call_out(m, h, [&] { io_write(m, address, value); });
        }
        return;
    }
    if (address < 0x8000) {
        call_out(m, h, [&] { mapper_write(m, address, value); });
        return;
    }
    memory_out(m, h, address, OAM_BUG_WRITE);
    GB_MemWrite8(m, address, value);
}

// A byte of the instruction stream. Code nearly always runs from cartridge
// ROM, which reads straight from the mapped banks; the boot ROM window and
// everything else go through the bus.
static inline __attribute__((always_inline)) u32 code_byte(gb_machine* m, Hot& h, u32 address)
{
    if (__builtin_expect(address < h.code0_end, 1))
        return h.code0[address];
    if (__builtin_expect(address - 0x4000 < h.code1_size, 1))
        return h.code1[address - 0x4000];
    if (!io_address(address))
        return memory_read(m, h, address, OAM_BUG_READ_IDU);  // PC's increment shares the cycle
    const u32 value = call_out(m, h, [&] { return code_byte_io(m, address); });
    return value;
}

static inline __attribute__((always_inline)) u32 fetch8(gb_machine* m, Hot& h)
{
    tick(m, h);
    const u32 pc = h.pc;
    h.pc = (pc + 1) & 0xFFFF;
    return code_byte(m, h, pc);
}

static inline __attribute__((always_inline)) u32 fetch16(gb_machine* m, Hot& h)
{
    u32 low = fetch8(m, h);
    return low | (fetch8(m, h) << 8);
}

// The high byte goes first, to SP - 1. The cycle before (its caller's tick) decrements SP.
static inline __attribute__((always_inline)) void push_word(gb_machine* m, Hot& h, u32 value)
{
    idu_bus(m, h, R16.SP);
    u32 sp = (R16.SP - 1) & 0xFFFF;
    write8(m, h, sp, (value >> 8) & 0xFF);
    sp = (sp - 1) & 0xFFFF;
    write8(m, h, sp, value & 0xFF);
    R16.SP = sp;
}

static inline __attribute__((always_inline)) u32 pop_word(gb_machine* m, Hot& h)
{
    u32 sp = R16.SP;
    u32 low = read8(m, h, sp, OAM_BUG_READ_IDU);  // the first increment shares the read's cycle
    u32 high = read8(m, h, (sp + 1) & 0xFFFF);
    R16.SP = (sp + 2) & 0xFFFF;
    return low | (high << 8);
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

static inline u8 inc8(gb_machine* m, u32 v)
{
    v &= 0xFF;
    R8.F = (u8)((R8.F & F_CARRY) | incdec.inc[v]);
    return (u8)(v + 1);
}

static inline u8 dec8(gb_machine* m, u32 v)
{
    v &= 0xFF;
    R8.F = (u8)((R8.F & F_CARRY) | incdec.dec[v]);
    return (u8)(v - 1);
}

static inline void add8(gb_machine* m, u32 x)
{
    u32 a = R8.A;
    u32 r = a + x;
    R8.F = ((r & 0xFF) == 0 ? F_ZERO : 0) | (((a & 0xF) + (x & 0xF)) > 0xF ? F_HALFCARRY : 0) |
           (r > 0xFF ? F_CARRY : 0);
    R8.A = (u8)r;
}

static inline void adc8(gb_machine* m, u32 x)
{
    u32 a = R8.A;
    u32 c = (R8.F >> 4) & 1;
    u32 r = a + x + c;
    R8.F = ((r & 0xFF) == 0 ? F_ZERO : 0) | (((a & 0xF) + (x & 0xF) + c) > 0xF ? F_HALFCARRY : 0) |
           (r > 0xFF ? F_CARRY : 0);
    R8.A = (u8)r;
}

static inline u8 sub_flags(gb_machine* m, u32 x)
{
    u32 a = R8.A;
    u32 r = (a - x) & 0xFF;
    R8.F = F_SUBTRACT | (r == 0 ? F_ZERO : 0) | ((a & 0xF) < (x & 0xF) ? F_HALFCARRY : 0) | (a < x ? F_CARRY : 0);
    return (u8)r;
}

static inline void sub8(gb_machine* m, u32 x) { R8.A = sub_flags(m, x); }
static inline void cp8(gb_machine* m, u32 x) { sub_flags(m, x); }

static inline void sbc8(gb_machine* m, u32 x)
{
    u32 a = R8.A;
    u32 c = (R8.F >> 4) & 1;
    u32 r = (a - x - c) & 0xFF;
    R8.F = F_SUBTRACT | (r == 0 ? F_ZERO : 0) | ((a & 0xF) < (x & 0xF) + c ? F_HALFCARRY : 0) |
           (a < x + c ? F_CARRY : 0);
    R8.A = (u8)r;
}

static inline void and8(gb_machine* m, u32 x)
{
    R8.A &= (u8)x;
    R8.F = F_HALFCARRY | (R8.A == 0 ? F_ZERO : 0);
}

static inline void xor8(gb_machine* m, u32 x)
{
    R8.A ^= (u8)x;
    R8.F = R8.A == 0 ? F_ZERO : 0;
}

static inline void or8(gb_machine* m, u32 x)
{
    R8.A |= (u8)x;
    R8.F = R8.A == 0 ? F_ZERO : 0;
}

static inline void add_hl(gb_machine* m, u32 x)
{
    u32 hl = R16.HL;
    u32 r = hl + x;
    R8.F = (R8.F & F_ZERO) | (((hl & 0xFFF) + (x & 0xFFF)) > 0xFFF ? F_HALFCARRY : 0) | (r > 0xFFFF ? F_CARRY : 0);
    R16.HL = r & 0xFFFF;
}

// SP plus a signed immediate, for ADD SP,e and LD HL,SP+e. The flags come
// from the low byte alone: H is the carry out of bit 3 and C the carry out
// of bit 7 of (SP & 0xFF) + e taken as an unsigned byte; Z and N are 0.
static inline __attribute__((always_inline)) u32 sp_plus_offset(gb_machine* m, Hot& h)
{
    u32 sp = R16.SP;
    u32 raw = fetch8(m, h);
    u32 low = (sp & 0xFF) + raw;
    R8.F = (u8)((((sp & 0xF) + (raw & 0xF)) > 0xF ? F_HALFCARRY : 0) | (low > 0xFF ? F_CARRY : 0));
    return (sp + (u32)(s32)(s8)(u8)raw) & 0xFFFF;
}

// Decimal adjust after a BCD add or subtract. After an add (N clear) a
// digit over 9 or a digit carry (H, C) adds 6 to that digit, and the upper
// correction sets C; after a subtract (N set) the flagged corrections are
// taken away and C stays as it was. H is always cleared, N kept.
static inline void daa(gb_machine* m)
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

static inline u32 shift_flags(gb_machine* m, u32 r, u32 carry)
{
    R8.F = ((r & 0xFF) == 0 ? F_ZERO : 0) | (carry ? F_CARRY : 0);
    return r & 0xFF;
}

// The operation after the CB byte; on (HL) a read cycle, and a write cycle
// unless it is BIT.
static inline __attribute__((always_inline)) void execute_cb(gb_machine* m, Hot& h, u32 cb)
{
    u32 code = cb & 7;
    u32 v = code == 6 ? read8(m, h, R16.HL) : *cb_reg(m, code);
    u32 bit = (cb >> 3) & 7;
    u32 carry_in = (R8.F >> 4) & 1;
    // clang-format off
    switch (cb >> 6) {
    case 0:
        switch (bit) {
        case 0: v = shift_flags(m, (v << 1) | (v >> 7), v & 0x80); break;            // RLC
        case 1: v = shift_flags(m, (v >> 1) | (v << 7), v & 0x01); break;            // RRC
        case 2: v = shift_flags(m, (v << 1) | carry_in, v & 0x80); break;           // RL
        case 3: v = shift_flags(m, (v >> 1) | (carry_in << 7), v & 0x01); break;    // RR
        case 4: v = shift_flags(m, v << 1, v & 0x80); break;                        // SLA
        case 5: v = shift_flags(m, (v >> 1) | (v & 0x80), v & 0x01); break;         // SRA
        case 6: v = shift_flags(m, ((v >> 4) | (v << 4)), 0); break;                // SWAP
        default: v = shift_flags(m, v >> 1, v & 0x01); break;                       // SRL
        }
        break;
    case 1:  // BIT: read only
        R8.F = (R8.F & F_CARRY) | F_HALFCARRY | ((v >> bit) & 1 ? 0 : F_ZERO);
        return;
    case 2: v &= ~(1u << bit); break;  // RES
    default: v |= 1u << bit; break;    // SET
    }
    // clang-format on
    if (code == 6)
        write8(m, h, R16.HL, v);
    else
        *cb_reg(m, code) = (u8)v;
}

// ---- branches ----

// JR: the offset, then an internal cycle when taken.
static inline __attribute__((always_inline)) void jump_relative(gb_machine* m, Hot& h, bool taken)
{
    u32 e = fetch8(m, h);
    if (taken) {
        tick(m, h);
        h.pc = (h.pc + (u32)(s32)(s8)(u8)e) & 0xFFFF;
    }
}

static inline __attribute__((always_inline)) void jump_if(gb_machine* m, Hot& h, bool taken)
{
    u32 target = fetch16(m, h);
    if (taken) {
        tick(m, h);
        h.pc = target;
    }
}

static inline __attribute__((always_inline)) void call_if(gb_machine* m, Hot& h, bool taken)
{
    u32 target = fetch16(m, h);
    if (taken) {
        tick(m, h);
        push_word(m, h, h.pc);
        h.pc = target;
    }
}

// RET: two pops, then an internal cycle that loads PC.
static inline __attribute__((always_inline)) void ret(gb_machine* m, Hot& h)
{
    u32 target = pop_word(m, h);
    tick(m, h);
    h.pc = target;
}

// RET cc: an internal cycle decides, then RET when taken.
static inline __attribute__((always_inline)) void return_if(gb_machine* m, Hot& h, bool taken)
{
    tick(m, h);
    if (taken)
        ret(m, h);
}

// ---- the step ----

static __attribute__((noinline)) void undefined_opcode(gb_machine* m, u32 opcode)
{
    break_to_debugger(m);
    // PC has moved past the opcode already.
    ErrorDialog("Unidentified opcode. %02X\nPC: %04x\nROM: %d", opcode, (R16.PC - 1) & 0xFFFF,
                (int)m->gb.Memory.selected_rom);
}

// Keys of the joypad P1 shows, in the groups that P1 selects.
static inline u32 selected_keys(gb_machine* m)
{
    return GB_JoypadSelectedKeys(m->gb.Memory.IO_Ports[P1_REG], GB_JoypadKeys(m));
}

static __attribute__((noinline)) u32 hdma_copy(gb_machine* m)
{
    gb_sched_sync(m);  // the copy reads through the bus
    return GBC_HDMAcopy(m);
}

// A colour-DMA stall: time passes, no instruction runs. True when it stalled.
// A block takes 8 clocks of the LCD at either speed; the preparation and the
// first block of a general transfer two M-cycles.
static inline __attribute__((always_inline)) bool hdma_stall(gb_machine* m, Hot& h)
{
    const u32 copied = call_out(m, h, [&] { return hdma_copy(m); });
    u32 cycles;
    switch (copied) {
    case 0:
        return false;
    case 1:
        cycles = m->gb.Emulator.DoubleSpeed ? 4 : 2;
        break;
    default:
        cycles = 2;
        break;
    }
    for (u32 i = 0; i < cycles; i++)
        tick(m, h);
    return true;
}

// Halted M-cycles that can pass at once, up to max: none reaches the next
// event or wakes the sound unit, and each starts before clock_limit.
static inline u32 halt_skip(gb_machine* m, const Hot& h, u32 max, u64 clock_limit)
{
    const u64 t0 = h.clk;
    const u64 deadline = m->sched.sound_halt_deadline;
    const u32 shift = 2 - m->gb.Emulator.DoubleSpeed;  // an M-cycle is 4 dots, 2 at double speed
    if (h.next <= t0 || deadline < t0)
        return 0;
    u64 k = (h.next - t0 - 1) >> shift;
    const u64 k_sound = (deadline - t0) >> shift;
    if (k_sound < k)
        k = k_sound;
    if (clock_limit) {
        const u64 k_limit = clock_limit > t0 ? ((clock_limit - t0 - 1) >> shift) + 1 : 0;
        if (k_limit < k)
            k = k_limit;
    }
    return k < max ? (u32)k : max;
}

// The step's clocks go to the sound unit when they wake it (in reference mode always).
static inline __attribute__((always_inline)) void step_end(gb_machine* m, Hot& h)
{
    if (__builtin_expect(h.clk > m->sched.sound_deadline, 0)) {
        call_out(m, h, [&] { gb_sound_catch_up(m); });
    }
}

// M-cycles of a halted (1) or stopped (2) CPU, or of the pause after a speed
// switch. A halted CPU wakes when an enabled interrupt is requested; until the
// next event nothing can request one, so those cycles pass at once. Returns
// the steps taken (one per M-cycle).
static inline __attribute__((always_inline)) u32 halted_cycles(gb_machine* m, Hot& h, u32 max_steps, u64 clock_limit)
{
    gb_emulator& emu = m->gb.Emulator;
    if (emu.speed_switch_wait) {
        call_out(m, h, [&] { slow_tick<false>(m); });
        emu.speed_switch_wait--;
        return 1;
    }
    if (emu.cpu_state == CPU_HALTED) {
        u32 skipped = 0;
        if (!(m->gb.Memory.IO_Ports[IF_REG] & GB_IE & 0x1F) && emu.hdma_mode != HDMA_GENERAL) {
            // The quiet cycles at once, then the one that reaches the event as a step of its own.
            skipped = halt_skip(m, h, max_steps - 1, clock_limit);
            if (skipped) {
                h.clk += (u64)skipped << (2 - emu.DoubleSpeed);
                h.step_start = h.clk;  // each skipped M-cycle was a step
                if (clock_limit && h.clk >= clock_limit)
                    return skipped;
            }
        }
        tick(m, h);
        if (m->gb.Memory.IO_Ports[IF_REG] & GB_IE & 0x1F)
            emu.cpu_state = CPU_RUNNING;
        return skipped + 1;
    }
    // Stopped: no time passes; the frame loop gets one step per call.
    emu.FrameDrawn = 1;
    if (selected_keys(m))
        emu.cpu_state = CPU_RUNNING;
    return 1;
}

// A halted CPU's steps from event to event, each ended as the frame loop ends a
// step, while nothing else would run between them: up to its wake-up, the end
// of the frame or a limit. Held keys, a colour DMA, the debugger's PC watch and
// reference mode take their step-by-step path instead; none of them changes
// while the CPU is halted.
static inline __attribute__((always_inline)) u32 halted_step(gb_machine* m, Hot& h, u32 max_steps, u64 clock_limit)
{
    gb_emulator& emu = m->gb.Emulator;
    u32 steps = halted_cycles(m, h, max_steps, clock_limit);
    if ((m->sched.reference | m->sched.joypad_keys) || (gb_colour_mode(emu) && emu.hdma_mode) ||
        (m->debug.pc_watch & GB_PC_WATCH_BREAK) || emu.speed_switch_wait)
        return steps;
    while (emu.cpu_state == CPU_HALTED && steps < max_steps && !emu.FrameDrawn &&
           (!clock_limit || h.clk < clock_limit)) {
        step_end(m, h);
        h.step_start = h.clk;
        steps += halted_cycles(m, h, max_steps - steps, clock_limit);
    }
    return steps;
}

// The rare work between fetch and execute: a pending EI takes effect, and
// the halt bug takes back the PC step of the fetch just made.
static inline __attribute__((always_inline)) void before_execute(gb_machine* m, Hot& h)
{
    gb_memory& mem = m->gb.Memory;
    if (mem.ei_delay) {
        mem.ei_delay = 0;
        mem.InterruptMasterEnable = 1;
    }
    if (m->gb.Emulator.halt_bug) {
        m->gb.Emulator.halt_bug = 0;
        h.pc = (h.pc - 1) & 0xFFFF;
    }
}

// Interrupt dispatch, 5 M-cycles: two internal cycles, PC's high byte pushed,
// then its low byte, then the jump. The vector is chosen after the high byte
// is written: when that write lands in IE and leaves nothing pending, the
// CPU jumps to 0x0000 and no request is cleared.
// The dispatch from the SP decrement on: the two pushes of PC, then the jump to the
// vector of the highest pending request (IE is read between the pushes).
static inline __attribute__((always_inline)) void dispatch_push_and_jump(gb_machine* m, Hot& h)
{
    gb_memory& mem = m->gb.Memory;
    idu_bus(m, h, R16.SP);
    u32 pc = h.pc;
    u32 sp = (R16.SP - 1) & 0xFFFF;
    write8(m, h, sp, pc >> 8);
    u32 pending = mem.IO_Ports[IF_REG] & GB_IE & 0x1F;
    sp = (sp - 1) & 0xFFFF;
    write8(m, h, sp, pc & 0xFF);
    R16.SP = sp;
    tick(m, h);
    if (pending) {
        u32 index = (u32)__builtin_ctz(pending);
        mem.IO_Ports[IF_REG] &= (u8) ~(1u << index);
        h.pc = 0x40 + index * 8;
    } else {
        h.pc = 0x0000;
    }
}

static inline __attribute__((always_inline)) void dispatch_interrupt(gb_machine* m, Hot& h)
{
    m->gb.Memory.InterruptMasterEnable = 0;
    tick(m, h);
    tick(m, h);
    dispatch_push_and_jump(m, h);
}

// A request seen at the end of an opcode fetch: that fetch was the dispatch's
// first cycle and its opcode is dropped. The rest are as above: an internal
// cycle, the two pushes, the jump; the vector's opcode is fetched next.
static __attribute__((noinline)) bool interrupt_at_fetch(gb_machine* m)
{
    const gb_memory& mem = m->gb.Memory;
    return (mem.IO_Ports[IF_REG] & GB_IE & 0x1F) && mem.InterruptMasterEnable &&
           m->gb.Emulator.cpu_state == CPU_RUNNING;
}

static inline __attribute__((always_inline)) void dispatch_after_fetch(gb_machine* m, Hot& h)
{
    m->gb.Memory.InterruptMasterEnable = 0;
    tick(m, h);
    dispatch_push_and_jump(m, h);
    call_out(m, h, [&] { gb_sched_attention_update(m); });
}

// The opcode fetch, the last M-cycle of the instruction before: the CPU looks for
// an interrupt at its end. Requests come only from the full clock path (or from an
// instruction's own I/O write, seen at the next step), so only that path looks.
static inline __attribute__((always_inline)) u32 fetch_opcode(gb_machine* m, Hot& h)
{
    for (;;) {
        const u64 end = h.clk + h.dots;
        if (__builtin_expect(end < h.next, 1)) {
            h.clk = end;
            break;
        }
        call_out(m, h, [&] { slow_tick<true>(m); });
        const bool taken = call_out(m, h, [&] { return interrupt_at_fetch(m); });
        if (__builtin_expect(!taken, 1))
            break;
        dispatch_after_fetch(m, h);
    }
    const u32 pc = h.pc;
    h.pc = (pc + 1) & 0xFFFF;
    return code_byte(m, h, pc) & 0xFF;
}

static __attribute__((noinline)) bool breakpoint_check(gb_machine* m)
{
    gb_sched_sync(m);  // a hook may look at any part of the machine
    if (gb_is_paused(m) || !GB_Debug_Breakpoint_Check(m, R16.PC))
        return false;
    break_to_debugger(m);
    return true;
}

static inline __attribute__((always_inline)) bool breakpoint_hit(gb_machine* m, Hot& h)
{
    const bool hit = call_out(m, h, [&] { return breakpoint_check(m); });
    return hit;
}

// STOP after its second byte: with a speed switch requested on colour hardware,
// the speed changes, the divider restarts and the CPU pauses for 2050 M-cycles;
// otherwise the CPU stops until a key.
static __attribute__((noinline)) void stop_switch(gb_machine* m, u32 second)
{
    gb_emulator& emu = m->gb.Emulator;
    gb_memory& mem = m->gb.Memory;
    gb_sched_sync(m);
    if (second != 0)
        DebugMessage("Corrupted stop.\nPC: %04x\nROM: %d", R16.PC, (int)mem.selected_rom);
    GB_DivWrite(m);
    if (gb_colour_mode(emu) && (mem.IO_Ports[KEY1_REG] & 0x01)) {
        emu.DoubleSpeed ^= 1;
        mem.IO_Ports[KEY1_REG] = (u8)(emu.DoubleSpeed << 7);
        emu.speed_switch_wait = 2050;
        GB_DivEventsUpdate(m);
        gb_sched_speed_update(m);
    } else {
        emu.cpu_state = CPU_STOPPED;
    }
    gb_sched_update(m);
}

// STOP: the byte after it is skipped.
static inline __attribute__((always_inline)) void stop_instruction(gb_machine* m, Hot& h)
{
    const u32 second = code_byte(m, h, h.pc);
    h.pc = (h.pc + 1) & 0xFFFF;
    call_out(m, h, [&] { stop_switch(m, second); });
}

// The rare cases of a step, all behind one word (gb_sched_attention_update): a
// colour-DMA stall, a held key, a halted or stopped CPU, an interrupt dispatch,
// a breakpoint, a pending EI or the HALT bug. Returns the steps taken when that
// was the whole step, or 0 with the opcode fetched.
static inline __attribute__((always_inline)) u32 attention_step(gb_machine* m, Hot& h, u32 max_steps, u64 clock_limit,
                                                                u32& opcode)
{
    gb_emulator& emu = m->gb.Emulator;
    gb_memory& mem = m->gb.Memory;
    // Colour DMA: the engine does nothing while no transfer is set up.
    if (gb_colour_mode(emu) && __builtin_expect(emu.hdma_mode != HDMA_OFF, 0) && hdma_stall(m, h)) {
        gb_sched_attention_update(m);
        return 1;
    }

    if (__builtin_expect(m->sched.joypad_keys != 0, 0)) {
        call_out(m, h, [&] { GB_JoypadInterruptCheck(m); });
    }

    // A halted or stopped CPU takes no interrupt; only a breakpoint stops it.
    if (__builtin_expect((emu.cpu_state | emu.speed_switch_wait) != 0, 0)) {
        if (__builtin_expect((m->debug.pc_watch & GB_PC_WATCH_BREAK) != 0, 0)) {  // the misuse checks skip halts
            if (breakpoint_hit(m, h))
                return 1;
            max_steps = 1;
        }
        const bool halted = emu.cpu_state == CPU_HALTED && !emu.speed_switch_wait;
        const u32 steps = halted_step(m, h, max_steps, clock_limit);
        if (emu.cpu_state | emu.speed_switch_wait)
            return steps;
        gb_sched_attention_update(m);  // woken
        if (!halted)
            return steps;
        // The halted CPU fetches the byte after HALT in every M-cycle and drops it; the
        // cycle that saw the request keeps its fetch, or is the dispatch's first.
        if (interrupt_at_fetch(m)) {
            dispatch_after_fetch(m, h);
            return steps;
        }
        const u32 pc = h.pc;
        if (__builtin_expect((m->debug.pc_watch & GB_PC_WATCH_MISUSE) != 0, 0))
            gb_misuse_woken(m, pc);  // the accesses of this instruction name it
        h.pc = (pc + 1) & 0xFFFF;
        opcode = code_byte(m, h, pc) & 0xFF;
        return 0;
    }

    if (__builtin_expect((mem.IO_Ports[IF_REG] & GB_IE & 0x1F) != 0, 0) && mem.InterruptMasterEnable)
        dispatch_interrupt(m, h);

    if (__builtin_expect(m->debug.pc_watch != 0, 0) && breakpoint_hit(m, h))
        return 1;
    gb_sched_attention_update(m);  // it may have been raised for nothing (an interrupt request)

    // A pending EI or the HALT bug keep the word raised: only an instruction sets them.
    opcode = fetch_opcode(m, h);
    if ((mem.ei_delay | emu.halt_bug) != 0) {
        before_execute(m, h);
        gb_sched_attention_update(m);
    }
    return 0;
}
// clang-format off
#define ALU_GROUP(base, OP)                   \
    case base + 0: OP(m, R8.B); break;           \
    case base + 1: OP(m, R8.C); break;           \
    case base + 2: OP(m, R8.D); break;           \
    case base + 3: OP(m, R8.E); break;           \
    case base + 4: OP(m, R8.H); break;           \
    case base + 5: OP(m, R8.L); break;           \
    case base + 6: OP(m, read8(m, h, R16.HL)); break;  \
    case base + 7: OP(m, R8.A); break;

#define INC16(reg)                      \
    tick(m, h);                             \
    idu_bus(m, h, R16.reg);                 \
    R16.reg = (R16.reg + 1) & 0xFFFF;
#define DEC16(reg)                      \
    tick(m, h);                             \
    idu_bus(m, h, R16.reg);                 \
    R16.reg = (R16.reg - 1) & 0xFFFF;

// One instruction after its opcode fetch.
static inline __attribute__((always_inline)) void execute(gb_machine* m, Hot& h, u32 opcode)
{
    gb_emulator& emu = m->gb.Emulator;
    gb_memory& mem = m->gb.Memory;
    switch (opcode) {
    // ---- 0x00-0x3F: loads, 16-bit arithmetic, rotates, relative jumps ----
    case 0x00: break;
    case 0x01: R16.BC = fetch16(m, h); break;
    case 0x11: R16.DE = fetch16(m, h); break;
    case 0x21: R16.HL = fetch16(m, h); break;
    case 0x31: R16.SP = fetch16(m, h); break;
    case 0x02: write8(m, h, R16.BC, R8.A); break;
    case 0x12: write8(m, h, R16.DE, R8.A); break;
    case 0x22:
        write8(m, h, R16.HL, R8.A);
        R16.HL = (R16.HL + 1) & 0xFFFF;
        break;
    case 0x32:
        write8(m, h, R16.HL, R8.A);
        R16.HL = (R16.HL - 1) & 0xFFFF;
        break;
    case 0x0A: R8.A = (u8)read8(m, h, R16.BC); break;
    case 0x1A: R8.A = (u8)read8(m, h, R16.DE); break;
    case 0x2A:
        R8.A = (u8)read8(m, h, R16.HL, OAM_BUG_READ_IDU);
        R16.HL = (R16.HL + 1) & 0xFFFF;
        break;
    case 0x3A:
        R8.A = (u8)read8(m, h, R16.HL, OAM_BUG_READ_IDU);
        R16.HL = (R16.HL - 1) & 0xFFFF;
        break;
    case 0x03: INC16(BC) break;
    case 0x13: INC16(DE) break;
    case 0x23: INC16(HL) break;
    case 0x33: INC16(SP) break;
    case 0x0B: DEC16(BC) break;
    case 0x1B: DEC16(DE) break;
    case 0x2B: DEC16(HL) break;
    case 0x3B: DEC16(SP) break;
    case 0x09: tick(m, h); add_hl(m, R16.BC); break;
    case 0x19: tick(m, h); add_hl(m, R16.DE); break;
    case 0x29: tick(m, h); add_hl(m, R16.HL); break;
    case 0x39: tick(m, h); add_hl(m, R16.SP); break;
    case 0x04: R8.B = inc8(m, R8.B); break;
    case 0x0C: R8.C = inc8(m, R8.C); break;
    case 0x14: R8.D = inc8(m, R8.D); break;
    case 0x1C: R8.E = inc8(m, R8.E); break;
    case 0x24: R8.H = inc8(m, R8.H); break;
    case 0x2C: R8.L = inc8(m, R8.L); break;
    case 0x34: write8(m, h, R16.HL, inc8(m, read8(m, h, R16.HL))); break;
    case 0x3C: R8.A = inc8(m, R8.A); break;
    case 0x05: R8.B = dec8(m, R8.B); break;
    case 0x0D: R8.C = dec8(m, R8.C); break;
    case 0x15: R8.D = dec8(m, R8.D); break;
    case 0x1D: R8.E = dec8(m, R8.E); break;
    case 0x25: R8.H = dec8(m, R8.H); break;
    case 0x2D: R8.L = dec8(m, R8.L); break;
    case 0x35: write8(m, h, R16.HL, dec8(m, read8(m, h, R16.HL))); break;
    case 0x3D: R8.A = dec8(m, R8.A); break;
    case 0x06: R8.B = (u8)fetch8(m, h); break;
    case 0x0E: R8.C = (u8)fetch8(m, h); break;
    case 0x16: R8.D = (u8)fetch8(m, h); break;
    case 0x1E: R8.E = (u8)fetch8(m, h); break;
    case 0x26: R8.H = (u8)fetch8(m, h); break;
    case 0x2E: R8.L = (u8)fetch8(m, h); break;
    case 0x36: {
        u32 n = fetch8(m, h);
        write8(m, h, R16.HL, n);
        break;
    }
    case 0x3E: R8.A = (u8)fetch8(m, h); break;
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
    case 0x08: {  // LD (nn),SP
        u32 address = fetch16(m, h);
        write8(m, h, address, R16.SP & 0xFF);
        write8(m, h, (address + 1) & 0xFFFF, R16.SP >> 8);
        break;
    }
    case 0x10:
        stop_instruction(m, h);
        gb_sched_attention_update(m);
        hot_stop(m, h);
        break;
    case 0x18: jump_relative(m, h, true); break;
    case 0x20: jump_relative(m, h, !(R8.F & F_ZERO)); break;
    case 0x28: jump_relative(m, h, R8.F & F_ZERO); break;
    case 0x30: jump_relative(m, h, !(R8.F & F_CARRY)); break;
    case 0x38: jump_relative(m, h, R8.F & F_CARRY); break;
    case 0x27: daa(m); break;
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
    case 0x46: R8.B = (u8)read8(m, h, R16.HL); break;
    case 0x47: R8.B = R8.A; break;
    case 0x48: R8.C = R8.B; break;
    case 0x49: break;
    case 0x4A: R8.C = R8.D; break;
    case 0x4B: R8.C = R8.E; break;
    case 0x4C: R8.C = R8.H; break;
    case 0x4D: R8.C = R8.L; break;
    case 0x4E: R8.C = (u8)read8(m, h, R16.HL); break;
    case 0x4F: R8.C = R8.A; break;
    case 0x50: R8.D = R8.B; break;
    case 0x51: R8.D = R8.C; break;
    case 0x52: break;
    case 0x53: R8.D = R8.E; break;
    case 0x54: R8.D = R8.H; break;
    case 0x55: R8.D = R8.L; break;
    case 0x56: R8.D = (u8)read8(m, h, R16.HL); break;
    case 0x57: R8.D = R8.A; break;
    case 0x58: R8.E = R8.B; break;
    case 0x59: R8.E = R8.C; break;
    case 0x5A: R8.E = R8.D; break;
    case 0x5B: break;
    case 0x5C: R8.E = R8.H; break;
    case 0x5D: R8.E = R8.L; break;
    case 0x5E: R8.E = (u8)read8(m, h, R16.HL); break;
    case 0x5F: R8.E = R8.A; break;
    case 0x60: R8.H = R8.B; break;
    case 0x61: R8.H = R8.C; break;
    case 0x62: R8.H = R8.D; break;
    case 0x63: R8.H = R8.E; break;
    case 0x64: break;
    case 0x65: R8.H = R8.L; break;
    case 0x66: R8.H = (u8)read8(m, h, R16.HL); break;
    case 0x67: R8.H = R8.A; break;
    case 0x68: R8.L = R8.B; break;
    case 0x69: R8.L = R8.C; break;
    case 0x6A: R8.L = R8.D; break;
    case 0x6B: R8.L = R8.E; break;
    case 0x6C: R8.L = R8.H; break;
    case 0x6D: break;
    case 0x6E: R8.L = (u8)read8(m, h, R16.HL); break;
    case 0x6F: R8.L = R8.A; break;
    case 0x70: write8(m, h, R16.HL, R8.B); break;
    case 0x71: write8(m, h, R16.HL, R8.C); break;
    case 0x72: write8(m, h, R16.HL, R8.D); break;
    case 0x73: write8(m, h, R16.HL, R8.E); break;
    case 0x74: write8(m, h, R16.HL, R8.H); break;
    case 0x75: write8(m, h, R16.HL, R8.L); break;
    case 0x76:  // HALT
        // The CPU sleeps until an enabled interrupt is requested, whatever
        // IME says. If one is already pending it does not sleep at all: with
        // IME set the interrupt is taken next; with IME clear the byte after
        // HALT is read twice (PC fails to advance once).
        if (!(mem.IO_Ports[IF_REG] & GB_IE & 0x1F))
            emu.cpu_state = CPU_HALTED;
        else if (!mem.InterruptMasterEnable)
            emu.halt_bug = 1;
        gb_sched_attention_update(m);
        hot_stop(m, h);
        break;
    case 0x77: write8(m, h, R16.HL, R8.A); break;
    case 0x78: R8.A = R8.B; break;
    case 0x79: R8.A = R8.C; break;
    case 0x7A: R8.A = R8.D; break;
    case 0x7B: R8.A = R8.E; break;
    case 0x7C: R8.A = R8.H; break;
    case 0x7D: R8.A = R8.L; break;
    case 0x7E: R8.A = (u8)read8(m, h, R16.HL); break;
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
    case 0xC6: add8(m, fetch8(m, h)); break;
    case 0xCE: adc8(m, fetch8(m, h)); break;
    case 0xD6: sub8(m, fetch8(m, h)); break;
    case 0xDE: sbc8(m, fetch8(m, h)); break;
    case 0xE6: and8(m, fetch8(m, h)); break;
    case 0xEE: xor8(m, fetch8(m, h)); break;
    case 0xF6: or8(m, fetch8(m, h)); break;
    case 0xFE: cp8(m, fetch8(m, h)); break;
    case 0xC0: return_if(m, h, !(R8.F & F_ZERO)); break;
    case 0xC8: return_if(m, h, R8.F & F_ZERO); break;
    case 0xD0: return_if(m, h, !(R8.F & F_CARRY)); break;
    case 0xD8: return_if(m, h, R8.F & F_CARRY); break;
    case 0xC2: jump_if(m, h, !(R8.F & F_ZERO)); break;
    case 0xCA: jump_if(m, h, R8.F & F_ZERO); break;
    case 0xD2: jump_if(m, h, !(R8.F & F_CARRY)); break;
    case 0xDA: jump_if(m, h, R8.F & F_CARRY); break;
    case 0xC4: call_if(m, h, !(R8.F & F_ZERO)); break;
    case 0xCC: call_if(m, h, R8.F & F_ZERO); break;
    case 0xD4: call_if(m, h, !(R8.F & F_CARRY)); break;
    case 0xDC: call_if(m, h, R8.F & F_CARRY); break;
    case 0xC1: R16.BC = pop_word(m, h); break;
    case 0xD1: R16.DE = pop_word(m, h); break;
    case 0xE1: R16.HL = pop_word(m, h); break;
    case 0xF1: R16.AF = pop_word(m, h) & 0xFFF0; break;
    case 0xC5: tick(m, h); push_word(m, h, R16.BC); break;
    case 0xD5: tick(m, h); push_word(m, h, R16.DE); break;
    case 0xE5: tick(m, h); push_word(m, h, R16.HL); break;
    case 0xF5: tick(m, h); push_word(m, h, R16.AF); break;
    case 0xC3: jump_if(m, h, true); break;
    case 0xCD: call_if(m, h, true); break;
    case 0xC9: ret(m, h); break;
    case 0xD9:
        ret(m, h);
        mem.InterruptMasterEnable = 1;
        gb_sched_attention_update(m);
        hot_stop(m, h);
        break;
    case 0xC7:
    case 0xCF:
    case 0xD7:
    case 0xDF:
    case 0xE7:
    case 0xEF:
    case 0xF7:
    case 0xFF:
        tick(m, h);
        push_word(m, h, h.pc);
        h.pc = opcode & 0x38;
        break;
    case 0xCB: execute_cb(m, h, fetch8(m, h)); break;
    case 0xE0: {
        u32 n = fetch8(m, h);
        write8(m, h, 0xFF00 | n, R8.A);
        break;
    }
    case 0xF0: {
        u32 n = fetch8(m, h);
        R8.A = (u8)read8(m, h, 0xFF00 | n);
        break;
    }
    case 0xE2: write8(m, h, 0xFF00 | R8.C, R8.A); break;
    case 0xF2: R8.A = (u8)read8(m, h, 0xFF00 | R8.C); break;
    case 0xEA: {
        u32 address = fetch16(m, h);
        write8(m, h, address, R8.A);
        break;
    }
    case 0xFA: {
        u32 address = fetch16(m, h);
        R8.A = (u8)read8(m, h, address);
        break;
    }
    case 0xE8: {  // ADD SP,e: two internal cycles
        u32 sp = sp_plus_offset(m, h);
        tick(m, h);
        tick(m, h);
        R16.SP = sp;
        break;
    }
    case 0xF8: {  // LD HL,SP+e: one internal cycle
        u32 hl = sp_plus_offset(m, h);
        tick(m, h);
        R16.HL = hl;
        break;
    }
    case 0xF9:
        tick(m, h);
        R16.SP = R16.HL;
        break;
    case 0xE9: h.pc = R16.HL; break;
    case 0xF3:
        mem.InterruptMasterEnable = 0;
        mem.ei_delay = 0;
        gb_sched_attention_update(m);
        hot_stop(m, h);
        break;
    case 0xFB:
        mem.ei_delay = 1;
        m->sched.attention = 1;
        h.stop = 0;
        h.bound = 0;
        break;

    // The eleven holes of the opcode map: stop for the debugger.
    // Each names its own byte, so the opcode is not kept past the dispatch.
#define UNDEFINED(op) case op: call_out(m, h, [&] { undefined_opcode(m, op); }); break;
    UNDEFINED(0xD3) UNDEFINED(0xDB) UNDEFINED(0xDD) UNDEFINED(0xE3) UNDEFINED(0xE4) UNDEFINED(0xEB)
    UNDEFINED(0xEC) UNDEFINED(0xED) UNDEFINED(0xF4) UNDEFINED(0xFC) UNDEFINED(0xFD)
#undef UNDEFINED
    default:  // every byte has its case above
        __builtin_unreachable();
    }
}
// clang-format on

// One step: an instruction (after a dispatch), a colour-DMA stall, or halted
// M-cycles (up to max_steps of them, each starting before clock_limit, 0: no
// limit). Returns the steps taken.
u32 GB_CPUStep(gb_machine* m, u32 max_steps, u64 clock_limit)
{
    Hot h;
    h.limit = ~(u64)0;
    hot_in(m, h);
    h.step_start = h.clk;
    u32 steps = 0, opcode = 0;
    if (__builtin_expect(m->sched.attention != 0, 0))
        steps = attention_step(m, h, max_steps ? max_steps : 1, clock_limit, opcode);
    else
        opcode = fetch_opcode(m, h);
    if (steps == 0) {
        execute(m, h, opcode);
        steps = 1;
    }
    step_end(m, h);
    hot_out(m, h);
    return steps;
}

// The frame loop: steps as GB_CPUStep takes them, with the checks between
// steps (the previous step's sound, the frame, the limit, the attention word)
// behind one compare of the clock.
bool GB_CPURunFrame(gb_machine* m, u64 clock_limit)
{
    const gb_emulator& e = m->gb.Emulator;
    Hot h;
    h.limit = clock_limit;
    hot_in(m, h);
    h.stop = 0;  // the first step takes the checks
    h.bound = 0;
    bool stepped = false;
    for (;;) {
        u32 opcode;
        const u64 fetched = h.clk + h.dots;
        if (__builtin_expect(fetched < h.bound, 1)) {
            h.step_start = h.clk;
            h.clk = fetched;
            const u32 pc = h.pc;
            h.pc = (pc + 1) & 0xFFFF;
            opcode = code_byte(m, h, pc);
        } else if (h.clk >= h.stop) {
            if (stepped)
                step_end(m, h);
            if (e.FrameDrawn || h.clk >= clock_limit) {
                hot_out(m, h);
                return e.FrameDrawn != 0;
            }
            stepped = true;
            h.step_start = h.clk;
            hot_stop(m, h);
            if (m->sched.attention) {
                u32 fetched_opcode = 0;
                const u32 steps = attention_step(m, h, 0xFFFFFFFFu, clock_limit, fetched_opcode);
                hot_stop(m, h);
                if (steps)
                    continue;
                opcode = fetched_opcode;
            } else {
                opcode = fetch_opcode(m, h);
            }
        } else {
            h.step_start = h.clk;
            opcode = fetch_opcode(m, h);
        }
        execute(m, h, opcode);
    }
}

void GB_CPURunBegin(gb_machine* m)
{
    gb_schedule& s = m->sched;
    const u64 now = m->gb.Emulator.TotalClocks;
    s.synced_at = s.sound_at = s.step_start = now;
    s.joypad_keys = (u32)GB_Input_Held(m);
    gb_sched_speed_update(m);
    gb_sched_update(m);
    gb_sched_attention_update(m);
    gb_sched_code_update(m);
}

void GB_CPURunEnd(gb_machine* m)
{
    gb_sched_sync(m);
    m->sched.step_start = m->gb.Emulator.TotalClocks;
    gb_sound_catch_up_backlog(m);  // all of it: every step has ended
    GB_SoundFlush(m);              // and the frames in it, for the host
}

void GB_CPUSetReferenceTiming(gb_machine* m, int on)
{
    m->sched.reference = on ? 1 : 0;
    gb_sched_update(m);
}

void GB_CPUInit(gb_machine* m)
{
    gb_emulator& emu = m->gb.Emulator;

    GB_CPUInterruptsInit(m);

    emu.ScreenMode = 2;
    m->gb.Memory.IO_Ports[STAT_REG] = 2;
    emu.CurrentScanLine = 0;
    emu.cpu_state = CPU_RUNNING;
    emu.DoubleSpeed = 0;
    GB_DivEventsUpdate(m);
    emu.halt_bug = 0;
    emu.speed_switch_wait = 0;
    m->gb.Memory.ei_delay = 0;
    if (gb_colour_mode(emu)) {
        emu.ScreenMode = 1;
        m->gb.Memory.IO_Ports[STAT_REG] = 1;
        emu.CurrentScanLine = 144;
    }

    // The boot ROM starts from zeroed registers; without one, the power-on sequence loads the
    // values it would have left.
    R16.AF = R16.BC = R16.DE = R16.HL = R16.SP = R16.PC = 0;
}
