// The LCD's dot counter, inlined into the CPU's clock path.
#pragma once

#include "internal.h"

#include "instance.h"
#include "video.h"

// Dots from now to the LCD's next step (0: it is due).
inline u32 gb_lcd_dots_to_next(gb_machine* m)
{
    const gb_emulator& e = m->gb.Emulator;
    const s64 dots = (s64)e.LCD.next_dot - (s64)(u32)e.Clocks;
    return dots > 0 ? (u32)dots : 0;
}
// Advances the LCD by `dots` (4 per M-cycle at normal speed, 2 at double speed).
inline void gb_lcd_clock(gb_machine* m, u32 dots)
{
    gb_emulator& e = m->gb.Emulator;
    e.Clocks += (s32)dots;
    if ((u32)e.Clocks >= e.LCD.next_dot)
        gb_lcd_events(m);
}
