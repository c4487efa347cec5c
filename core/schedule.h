// When the machine next has work beyond counting clocks.
//
// Between events the divider (and TIMA with it, up to the step that overflows)
// and the LCD's dot counter only count, and the sound unit only adds its clocks
// up: those counters run behind TotalClocks and catch up (gb_sched_sync) before
// anything reads them. An M-cycle that reaches next_event takes the full clock
// path.
//
// While no enabled interrupt can come from the LCD (IE bit 1 or every STAT
// source off) and no colour DMA waits on it, the LCD's own steps do not wait
// for their M-cycle either: they run when the CPU next reads or writes an I/O
// register, VRAM or OAM, at the next full clock path, or at the end of a run,
// in the order and with the state they would have had on time. Only the
// frame's end (VBlank) stays an event.
//
// In reference mode (GB_MachineSetReferenceTiming) every M-cycle takes the full
// path, the sound unit gets its clocks at the end of every step and a halted
// CPU passes one M-cycle per step: the machine as it runs step by step, for
// checking that the fast path ends up in the same state.
#pragma once

#include "internal.h"

#include "gameboy.h"

struct gb_schedule {
    u64 next_event;      // TotalClocks at which an M-cycle's end needs the full clock path
    u64 synced_at;       // TotalClocks the divider and LCD counters stand at
    u64 sound_at;        // TotalClocks up to which the sound unit has its clocks
    u64 sound_deadline;  // past it a step's clocks wake the sound unit (sound_at + its quiet clocks)
    // Past it a halted CPU's M-cycles wake the sound unit: none but in reference mode (the unit
    // takes a halted stretch's M-cycles as steps of their own when it catches up).
    u64 sound_halt_deadline;
    u64 step_start;   // TotalClocks at the start of the current step
    u64 lcd_due;      // TotalClocks of the LCD's next step while it runs behind (all ones: it runs on time)
    u32 reference;    // step by step: no laziness, no skipped halts
    u32 cycle_dots;   // dots of an M-cycle at the current speed: 4, or 2 at double speed
    u32 joypad_keys;  // any player's keys: the joypad interrupt check runs only while one is held
    // Non-zero when a step may have more to do than run an instruction: that step takes the
    // slow path (attention_step, core/cpu.cpp), which recomputes the word. It is the OR that
    // gb_sched_attention_update takes of: reference, a colour DMA (CGBEnabled && hdma_mode),
    // joypad_keys, cpu_state, speed_switch_wait, IF & IE with IME set, debug.pc_watch,
    // ei_delay and halt_bug. The rule: whoever changes one of these must call
    // gb_sched_attention_update or set attention to 1, so that the next step looks (a word
    // raised for nothing costs one slow step; a change not seen is lost until something else
    // looks). Inside an instruction the hot loop's stop must be reset too (hot_stop, or
    // h.stop = 0 as EI does). CPU writes to I/O and IE pass io_write, which calls the update;
    // GB_SetInterrupt only raises the word. Only gb_sched_attention_update lowers it.
    u32 attention;
    // An LCD step runs in the M-cycle it belongs to (not in a lazy catch-up, not a register
    // write's recheck): its request reaches IF at the next M-cycle.
    u32 lcd_on_time;
    const u8* code_bank0;  // where instructions at 0x0000-0x3FFF come from directly (null: the bus)
    u32 code1_size;        // 0x4000: instructions at 0x4000-0x7FFF come from ROM_Curr directly; 0: the bus
};

// The lagging counters brought to TotalClocks (the sound unit keeps its own lag).
void gb_sched_sync(gb_machine* m);
// Recomputes next_event and the sound deadline from the state now (after gb_sched_sync).
void gb_sched_update(gb_machine* m);
// attention from the state now: a colour DMA, a held key, a halted or stopped CPU, an
// interrupt to dispatch, breakpoints, a pending EI or the HALT bug (always in reference mode).
void gb_sched_attention_update(gb_machine* m);
// cycle_dots after a speed switch.
void gb_sched_speed_update(gb_machine* m);
// code_bank0 and code1_size after the boot ROM switch, bank 0 or the Game Genie patches may have changed.
void gb_sched_code_update(gb_machine* m);
// The sound unit gets the clocks up to TotalClocks; those of earlier steps are
// given first and apart, as the step-by-step machine gave them.
void gb_sound_catch_up(gb_machine* m);
// The sound unit gets the clocks of the earlier steps only.
void gb_sound_catch_up_backlog(gb_machine* m);
