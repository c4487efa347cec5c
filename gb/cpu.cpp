// PLACEHOLDER: replaced by the CPU interpreter.
#include "cpu.h"
const u32 clocks_table[256] = {0};
const u32 clocks_table_cb[256] = {0};
void GB_CPUInit(void) {}
void GB_CPUStep(void) { GameBoy.Emulator.FrameDrawn = 1; }
void GB_CPUClock(int) {}
