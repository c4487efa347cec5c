// SM83 interpreter.
#pragma once

#include "gameboy.h"

extern const u32 clocks_table[256];
extern const u32 clocks_table_cb[256];

void GB_CPUInit(void);
void GB_CPUStep(void);
void GB_CPUClock(int clocks);
