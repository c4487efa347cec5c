// Memory bus, I/O registers and the DMA engines.
#pragma once

#include "internal.h"

#include "gameboy.h"

u32 GB_MemRead8(gb_machine* m, u32 address);
u32 GB_MemRead16(gb_machine* m, u32 address);
void GB_MemWrite8(gb_machine* m, u32 address, u32 value);
void GB_MemWrite16(gb_machine* m, u32 address, u32 value);
// The bus without the misuse checks and watchpoints: the DMA engines, the debugger, power-on.
u32 gb_mem_read8_direct(gb_machine* m, u32 address);
void gb_mem_write8_direct(gb_machine* m, u32 address, u32 value);
void GB_MemInit(gb_machine* m);
// Colour hardware from here on runs as a monochrome machine (its palettes mapped by BGP/OBPx).
void GB_EnterCompatibilityMode(gb_machine* m);

// One M-cycle of the sprite attribute DMA (0xFF46).
void gb_dma_mcycle(gb_machine* m);

u32 GB_MemReadReg8(gb_machine* m, u32 address);
// The keys the P1 input lines show: player 1's, on the Super Game Boy those of the
// joypad it presents. The joypad interrupt and the wake-up from STOP see these.
u32 GB_JoypadKeys(gb_machine* m);
void GB_MemWriteReg8(gb_machine* m, u32 address, u32 value);

// 0 nothing done, 1 block moved, 2 general transfer preparing, 3 first general block moved.
u32 GBC_HDMAcopy(gb_machine* m);
