// Output bits of the noise channel's shift registers, most significant bit first.
#pragma once

#include "gameboy.h"

extern u8 noise_15[4096];  // 15-bit register: 32767 steps plus the first again
extern u8 noise_7[16];     // 7-bit register: 127 steps plus the first again

// Fills both tables; runs once at start-up, later calls do nothing.
void GB_NoiseTablesInit(void);
