// Serial port: transfer timing and the device plugged into the link.
#include "serial.h"

#include "settings.h"
#include "interrupts.h"

serial_send_fn_ptr GB_SerialMonitor;

enum { SERIAL_NONE = 0, SERIAL_PRINTER = 1 };

void GB_SendNone(u32 byte) { (void)byte; }
u32 GB_RecvNone(void) { return 0xFF; }

// The printer is not emulated yet: device 1 gets the empty link too, so a
// program talking to it sees nothing attached (0xFF answers).
static void gb_serial_install(u32 device)
{
    (void)device;
    GameBoy.Emulator.SerialSend_Fn = GB_SendNone;
    GameBoy.Emulator.SerialRecv_Fn = GB_RecvNone;
}

// Clears what a printer holds; nothing to clear until the printer exists.
static void gb_printer_reset(void) {}

void GB_SerialClocks(int clocks)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    u8* io = GameBoy.Memory.IO_Ports;
    // An externally clocked transfer waits for a partner that never comes.
    if (e.serial_enabled != 1 || (io[SC_REG] & 0x01) == 0)
        return;
    e.serial_clocks += (u32)clocks;
    if (e.serial_clocks <= e.serial_total_clocks)
        return;
    e.serial_enabled = 0;
    GB_SetInterrupt(0x08);
    u32 out = io[SB_REG];
    if (GB_SerialMonitor)
        GB_SerialMonitor(out);
    if (e.SerialSend_Fn)
        e.SerialSend_Fn(out);
    io[SC_REG] &= 0x7F;
    io[SB_REG] = (u8)((e.SerialRecv_Fn ? e.SerialRecv_Fn() : 0xFF) & 0xFF);
}

void GB_SerialInit(void)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    e.serial_clocks = 0;
    e.serial_enabled = 0;
    e.serial_device = (u32)EmulatorConfig.serial_device;
    gb_serial_install(e.serial_device);
    if (e.serial_device == SERIAL_PRINTER)
        gb_printer_reset();
}

void GB_serialPlug(int device)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    if (e.serial_device == SERIAL_PRINTER)
        gb_printer_reset();
    e.serial_device = (u32)device;
    gb_serial_install(e.serial_device);
    if (e.serial_device == SERIAL_PRINTER)
        gb_printer_reset();
}

void GB_SerialEnd(void)
{
    if (GameBoy.Emulator.serial_device == SERIAL_PRINTER)
        gb_printer_reset();
}
