// Serial port and its devices.
#pragma once

#include "internal.h"

#include "gameboy.h"

// The port after `clocks` dots, once the divider has counted them: an internally clocked
// transfer shifts a bit at each falling edge of its bit of the system counter.
void GB_SerialClocks(gb_machine* m, int clocks);
// The counter was cleared (a write to DIV): a falling edge if the port's bit was set.
void GB_SerialCounterCleared(gb_machine* m, u32 old_counter);
void GB_SerialInit(gb_machine* m);
void GB_SerialEnd(gb_machine* m);
void GB_serialPlug(gb_machine* m, int device);
void GB_SendNone(gb_machine* m, u32 byte);
u32 GB_RecvNone(gb_machine* m);

// Observer of every byte the machine sends, whatever the device (runner, tests); null = none.
