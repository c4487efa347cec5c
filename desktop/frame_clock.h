// The screen window's frame counter: the driver counts the frames it runs, the
// once-a-second timer (its own thread) turns them into the rate and the caption
// "Vantle - Screen - N fps", which the main thread then puts on the window.
#pragma once

#include "vantle/types.h"

// A new screen window: no frames counted, no caption yet.
void FrameClock_Reset(void);
// The game was reset: counting starts again (the caption stays until the next second).
void FrameClock_Restart(void);
// The driver's run ended with these GB_STOP_ bits: a completed frame (GB_STOP_FRAME) is counted.
void FrameClock_Count(u32 stop_bits);
// Frames counted since the last second began (the frame pacing reads it).
u32 FrameClock_Frames(void);
// The timer's tick, once a second (any thread): the frames of that second become the
// rate and the caption, and counting starts again. Returns the rate.
u32 FrameClock_Second(void);
// The rate of the last whole second.
u32 FrameClock_FPS(void);
// The caption as last formatted ("" before the first second), never half-written.
void FrameClock_Caption(char* out, u32 size);
