// Interrupts, timer, divider, LCD timing and the once-a-second tick.
#pragma once

#include "gameboy.h"


void GB_SetInterrupt(int flag);
// A held joypad key of a selected group requests the joypad interrupt.
void GB_JoypadInterruptCheck(void);

// Divider and timer registers: DIV (counter bits 8-15; a write clears the
// counter), TIMA, TMA and TAC writes with their edge and reload rules.
u32 GB_DivRead(void);
void GB_DivWrite(void);
void GB_TimaWrite(u32 value);
void GB_TmaWrite(u32 value);
void GB_TacWrite(u32 value);
// Recomputes which counter values the divider's tick looks at (after a TAC
// write or a speed change).
void GB_DivEventsUpdate(void);
void GB_CPUInterruptsInit(void);
void GB_CPUInterruptsEnd(void);

// Host timer callback, once a second (any thread): FPS, caption text, clock.
u32 GB_HandleFPS(u32 interval, void* param);
// Copies window_caption for the thread that sets the window title (the
// timer thread rewrites it; this copy is never half-written).
void GB_WindowCaptionGet(char* out, u32 size);

// The real-time clock is ticked by the timer thread and read by the machine:
// every access to Timer/LatchedTime holds this lock.
void GB_RTCLock(void);
void GB_RTCUnlock(void);
// Advance the running clock one second (holds the lock itself).
void GB_RTCTick(void);
