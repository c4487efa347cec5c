// The noise channel's shift register.
#pragma once

#include "gameboy.h"

// One shift: bit 0 XOR bit 1 goes into bit 14 (and into bit 6 in the 7-bit
// mode), the rest moves right. The channel outputs NOT bit 0. Starts at 0x7FFF.
static inline u32 GB_NoiseStep(u32 lfsr, bool short_mode)
{
    u32 x = (lfsr ^ (lfsr >> 1)) & 1;
    lfsr = (lfsr >> 1) | (x << 14);
    if (short_mode)
        lfsr = (lfsr & ~0x40u) | (x << 6);
    return lfsr;
}
