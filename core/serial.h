// Serial port and its devices.
#pragma once

#include "gameboy.h"

// The port after `clocks` dots, once the divider has counted them: an internally clocked
// transfer shifts a bit at each falling edge of its bit of the system counter.
void GB_SerialClocks(int clocks);
// The counter was cleared (a write to DIV): a falling edge if the port's bit was set.
void GB_SerialCounterCleared(u32 old_counter);
void GB_SerialInit(void);
void GB_SerialEnd(void);
void GB_serialPlug(int device);
void GB_SendNone(u32 byte);
u32 GB_RecvNone(void);

// Observer of every byte the machine sends, whatever the device (runner, tests); null = none.
