// The joypad matrix: which of P1's four input lines the held keys pull low.
// One rule for every reader: the P1 register, the Super Game Boy's P1, the
// joypad interrupt and the wake-up from STOP.
#pragma once

#include "internal.h"

#include "gameboy.h"

// The held keys on the rows P1 selects (key bits as below; 0: none): bit 5 low selects
// the buttons (A, B, Select, Start), bit 4 low the directions (Right, Left, Up, Down).
// `keys`: bits 0-3 A, B, Select, Start; 4-7 Up, Right, Down, Left.
static inline u32 GB_JoypadSelectedKeys(u32 p1, u32 keys)
{
    return keys & (((p1 & 0x20) ? 0u : 0x0Fu) | ((p1 & 0x10) ? 0u : 0xF0u));
}

// P1's input lines (bits 0-3, 1 = pulled low) for those keys; with both rows selected
// either row pulls a line.
static inline u32 GB_JoypadLines(u32 p1, u32 keys)
{
    u32 k = GB_JoypadSelectedKeys(p1, keys);
    return (k & 0x0F) | ((k >> 5) & 1) | ((k >> 6) & 2) | ((k >> 2) & 4) | ((k >> 3) & 8);
}

// P1 as read: bits 7-6 read 1, bits 5-4 the row selection, bits 3-0 the lines (0 = pressed).
static inline u32 GB_JoypadP1(u32 p1, u32 keys) { return (p1 & 0x30) | 0xC0 | (~GB_JoypadLines(p1, keys) & 0x0F); }
