// Serial port: transfer timing and the device plugged into the link.
#include "serial.h"

#include "interrupts.h"
#include "printer.h"
#include "vantle/settings.h"


enum { SERIAL_NONE = 0, SERIAL_PRINTER = 1 };

void GB_SendNone(u32 byte) { (void)byte; }
u32 GB_RecvNone(void) { return 0xFF; }

static void gb_serial_install(u32 device)
{
    gb_emulator& e = GameBoy.Emulator;
    if (device == SERIAL_PRINTER) {
        e.SerialSend_Fn = GB_SendPrinter;
        e.SerialRecv_Fn = GB_RecvPrinter;
    } else {
        e.SerialSend_Fn = GB_SendNone;
        e.SerialRecv_Fn = GB_RecvNone;
    }
}

// The internal clock is a bit of the system counter (the one behind DIV): its edges fall where
// the counter puts them, not counted from the write to SC. serial_total_clocks is the
// counter's period of that bit; serial_clocks counts the bits shifted.
static void gb_serial_edge(void)
{
    gb_emulator& e = GameBoy.Emulator;
    u8* io = GameBoy.Memory.IO_Ports;
    // An externally clocked transfer waits for a partner that never comes.
    if (e.serial_enabled != 1 || (io[SC_REG] & 0x01) == 0)
        return;
    if (++e.serial_clocks < 8)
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

void GB_SerialClocks(int clocks)
{
    gb_emulator& e = GameBoy.Emulator;
    // The counter stands still in the pause after a speed switch.
    if (e.serial_enabled != 1 || clocks <= 0 || e.speed_switch_wait)
        return;
    // The counter steps 4 an M-cycle at either speed. An edge shows one M-cycle before the
    // counter reaches the multiple of the period.
    u32 steps = (u32)clocks << e.DoubleSpeed;
    u32 now = e.DivCounter + 4 + 0x10000;
    u32 edges = now / e.serial_total_clocks - (now - steps) / e.serial_total_clocks;
    for (; edges > 0 && e.serial_enabled == 1; edges--)
        gb_serial_edge();
}

void GB_SerialCounterCleared(u32 old_counter)
{
    gb_emulator& e = GameBoy.Emulator;
    // As the port sees it (an M-cycle ahead), the counter goes from old + 4 to 4.
    if (e.serial_enabled && ((old_counter + 4) & (e.serial_total_clocks >> 1)))
        gb_serial_edge();
}

void GB_SerialInit(void)
{
    gb_emulator& e = GameBoy.Emulator;
    e.serial_clocks = 0;
    e.serial_enabled = 0;
    e.serial_total_clocks = 512;
    e.serial_device = (u32)EmulatorConfig.serial_device;
    gb_serial_install(e.serial_device);
    if (e.serial_device == SERIAL_PRINTER)
        GB_PrinterReset();
}

void GB_serialPlug(int device)
{
    gb_emulator& e = GameBoy.Emulator;
    if (e.serial_device == SERIAL_PRINTER)
        GB_PrinterReset();
    e.serial_device = (u32)device;
    gb_serial_install(e.serial_device);
    if (e.serial_device == SERIAL_PRINTER)
        GB_PrinterReset();
}

void GB_SerialEnd(void)
{
    if (GameBoy.Emulator.serial_device == SERIAL_PRINTER)
        GB_PrinterReset();
}
