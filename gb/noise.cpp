// Noise channel bit tables, generated from the shift register at start-up.
#include "noise.h"

#include <cstring>

u8 noise_15[4096];
u8 noise_7[16];

// Runs the register from all ones: each step stores NOT bit 0, then shifts
// right with bit 0 XOR bit 1 fed into bit 14 (and bit 6 for the short mode).
static void gb_noise_fill(u8* table, u32 bits, bool short_mode)
{
    memset(table, 0, bits / 8);
    u32 lfsr = 0x7FFF;
    for (u32 k = 0; k < bits; k++) {
        if ((lfsr & 1) == 0)
            table[k >> 3] |= (u8)(0x80 >> (k & 7));
        u32 x = (lfsr ^ (lfsr >> 1)) & 1;
        lfsr = (lfsr >> 1) | (x << 14);
        if (short_mode)
            lfsr = (lfsr & ~0x40u) | (x << 6);
    }
}

static bool noise_built;

void GB_NoiseTablesInit(void)
{
    if (noise_built)
        return;
    gb_noise_fill(noise_15, 32768, false);
    gb_noise_fill(noise_7, 128, true);
    noise_built = true;
}

// Ready before main, so the mixer never sees empty tables.
static const struct gb_noise_boot {
    gb_noise_boot() { GB_NoiseTablesInit(); }
} gb_noise_boot_instance;
