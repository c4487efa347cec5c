// The noise channel's shift register.
#pragma once

#include "internal.h"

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

// n shifts. In the 15-bit mode eight go at once: the eight new bits are bits 0-7 XOR bits 1-8.
static inline u32 GB_NoiseSteps(u32 lfsr, bool short_mode, u32 n)
{
    if (!short_mode)
        for (; n >= 8; n -= 8)
            lfsr = (lfsr >> 8) | (((lfsr ^ (lfsr >> 1)) & 0xFF) << 7);
    for (; n; n--)
        lfsr = GB_NoiseStep(lfsr, short_mode);
    return lfsr;
}
