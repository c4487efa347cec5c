// Serial port and its devices.
#pragma once

#include "gameboy.h"

void GB_SerialClocks(int clocks);
void GB_SerialInit(void);
void GB_SerialEnd(void);
void GB_serialPlug(int device);
void GB_SendNone(u32 byte);
u32 GB_RecvNone(void);

// Observer of every byte the machine sends, whatever the device (runner, tests); null = none.
extern serial_send_fn_ptr GB_SerialMonitor;
