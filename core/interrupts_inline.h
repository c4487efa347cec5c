// The divider and timer for one M-cycle, inlined into the CPU's tick. The
// rare work (a TIMA step, its reload, a sound sequencer step) stays out of line.
#pragma once

#include "internal.h"

#include "instance.h"

// The counter bit whose falling edge steps the sound frame sequencer, as the
// mask of the bits below and including it.
static inline u32 gb_sound_fall_mask(gb_machine* m) { return (0x2000u << m->gb.Emulator.DoubleSpeed) - 1; }

// The counter reached a multiple of div_event_mask + 1: TIMA and the sound
// sequencer step if their bits fell.
void gb_div_events(gb_machine* m, u32 counter);
// The M-cycle after an overflow: TMA into TIMA and the timer request; then the
// cycle after that ends the reload window.
void gb_timer_reload_step(gb_machine* m);

// One M-cycle of the divider: the counter counts 4 (at either speed: it runs
// on the CPU clock). TIMA steps on the falling edge of the selected bit, which
// with steps of 4 is the moment the bits up to it all turn 0; so does the
// sound sequencer with bit 12 (13 at double speed).
static inline __attribute__((always_inline)) void gb_timer_mcycle(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    if (__builtin_expect(e.timer_reload != 0, 0))
        gb_timer_reload_step(m);
    u32 c = (e.DivCounter + 4) & 0xFFFF;
    e.DivCounter = c;
    if (__builtin_expect((c & e.div_event_mask) == 0, 0))
        gb_div_events(m, c);
}
