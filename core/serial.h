// Serial port and its devices.
#pragma once

#include "internal.h"

#include "gameboy.h"
#include "vantle/machine.h"

// The port after `clocks` dots, once the divider has counted them: an internally clocked
// transfer shifts a bit at each falling edge of its bit of the system counter.
void GB_SerialClocks(gb_machine* m, int clocks);
// The counter was cleared (a write to DIV): a falling edge if the port's bit was set.
void GB_SerialCounterCleared(gb_machine* m, u32 old_counter);
void GB_SerialInit(gb_machine* m);

// The link cable: the host's exchange function, called when this machine's internally
// clocked transfer ends, gives the byte the other machine had in SB (core/serial.cpp).
struct gb_link_cable {
    gb_link_exchange_fn exchange;  // null: the cable is not in use
    void* user;                    // the host's argument to exchange
    u32 out;                       // the byte just sent
};
void GB_SerialEnd(gb_machine* m);
void GB_serialPlug(gb_machine* m, int device);
void GB_SendNone(gb_machine* m, u32 byte);
u32 GB_RecvNone(gb_machine* m);
// The other machine's clock drives this port with the byte `in`: a transfer waiting on the
// external clock ends (SB = in, the serial interrupt); returns the byte shifted out (0xFF
// when no transfer waits).
u32 GB_SerialDrive(gb_machine* m, u32 in);
// Dots from now within which no internally clocked transfer can end, started now or under way.
u64 GB_SerialLookahead(gb_machine* m);

// Observer of every byte the machine sends, whatever the device (runner, tests); null = none.
