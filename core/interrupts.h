// Interrupt requests, the joypad interrupt, the divider and timer registers, and the
// once-a-second host tick with the cartridge clock's lock (the LCD's timing: core/video.h).
#pragma once

#include "internal.h"

#include "gameboy.h"

// Requests the interrupts of `flag` (IF bits); one that IE enables wakes a halted or stopped
// CPU. Raises the attention word.
void GB_SetInterrupt(gb_machine* m, int flag);
// The LCD's and the serial port's requests reach IF one M-cycle after the unit raises
// them on time (at the start of the next full clock path, which the schedule makes the
// next M-cycle); `now` for one raised in an M-cycle already past or by a register write.
void GB_SetInterruptNextCycle(gb_machine* m, int flag, bool now);
// A held joypad key of a selected group requests the joypad interrupt.
void GB_JoypadInterruptCheck(gb_machine* m);

// Divider and timer registers: DIV (counter bits 8-15; a write clears the
// counter), TIMA, TMA and TAC writes with their edge and reload rules.
u32 GB_DivRead(gb_machine* m);
void GB_DivWrite(gb_machine* m);
void GB_TimaWrite(gb_machine* m, u32 value);
void GB_TmaWrite(gb_machine* m, u32 value);
void GB_TacWrite(gb_machine* m, u32 value);
// Recomputes which counter values the divider's tick looks at (after a TAC
// write or a speed change).
void GB_DivEventsUpdate(gb_machine* m);
void GB_CPUInterruptsInit(gb_machine* m);
void GB_CPUInterruptsEnd(gb_machine* m);

// The real-time clock is ticked by the timer thread and read by the machine:
// every access to Timer/LatchedTime holds this lock.
void GB_RTCLock(gb_machine* m);
void GB_RTCUnlock(gb_machine* m);
// Advance the running clock one second (holds the lock itself).
void GB_RTCTick(gb_machine* m);
