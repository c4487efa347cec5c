// The divider and timer for one M-cycle, inlined into the CPU's tick. The
// rare work (a TIMA step, its reload, a sound sequencer step) stays out of line.
#pragma once

#include "gameboy.h"

// TIMA + 1, overflowing to 0 with the reload one M-cycle later.
void gb_tima_increment(void);
// The M-cycle after an overflow: TMA into TIMA and the timer request; then the
// cycle after that ends the reload window.
void gb_timer_reload_step(void);
// Counter bit 12 (13 at double speed) fell: the sound frame sequencer steps.
void gb_div_sound_fall(void);

// The counter bit whose falling edge steps the sound frame sequencer, as the
// mask of the bits below and including it.
static inline u32 gb_div_sound_mask(void) { return (0x2000u << GameBoy.Emulator.DoubleSpeed) - 1; }

// One M-cycle of the divider: the counter counts 4 (at either speed: it runs
// on the CPU clock), and TIMA steps on the falling edge of the selected bit,
// which with steps of 4 is the moment the bits up to it all turn 0.
static inline __attribute__((always_inline)) void gb_timer_mcycle(void)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    if (__builtin_expect(e.timer_reload != 0, 0))
        gb_timer_reload_step();
    u32 c = (e.DivCounter + 4) & 0xFFFF;
    e.DivCounter = c;
    if (e.timer_enabled && (c & (e.timer_total_clocks - 1)) == 0)
        gb_tima_increment();
    if (__builtin_expect((c & gb_div_sound_mask()) == 0, 0))
        gb_div_sound_fall();
}
