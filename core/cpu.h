// SM83 interpreter.
#pragma once

#include "internal.h"

#include "gameboy.h"

void GB_CPUInit(gb_machine* m);
// One step (see cpu_step): an instruction, a colour-DMA stall, or up to
// max_steps halted M-cycles each starting before clock_limit (0: none).
// Returns the steps taken. Runs go between GB_CPURunBegin and GB_CPURunEnd,
// which leave every counter up to date for the host.
u32 GB_CPUStep(gb_machine* m, u32 max_steps, u64 clock_limit);
// Steps until FrameDrawn is set (true) or TotalClocks reaches clock_limit (false);
// a halted stretch stops at the limit.
bool GB_CPURunFrame(gb_machine* m, u64 clock_limit);
void GB_CPURunBegin(gb_machine* m);
void GB_CPURunEnd(gb_machine* m);
// Reference timing: every M-cycle through the full clock path, the sound unit
// at every step's end, a halted CPU one M-cycle per step.
void GB_CPUSetReferenceTiming(gb_machine* m, int on);
