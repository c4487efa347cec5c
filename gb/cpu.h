// SM83 interpreter.
#pragma once

#include "gameboy.h"

// Clocks at normal speed of each opcode and of each CB-prefixed opcode
// (prefix included); 0 for the conditional branches, 0xCB and the holes.
extern const u32 clocks_table[256];
extern const u32 clocks_table_cb[256];

void GB_CPUInit(void);
void GB_CPUStep(void);
