// Serial port: transfer timing and the device plugged into the link.
#include "serial.h"
#include "instance.h"

#include "interrupts.h"
#include "printer.h"
#include "vantle/settings.h"

enum { SERIAL_NONE = 0, SERIAL_PRINTER = 1 };

void GB_SendNone(gb_machine*, u32) {}
u32 GB_RecvNone(gb_machine*) { return 0xFF; }

static void gb_serial_install(gb_machine* m, u32 device)
{
    gb_emulator& e = m->gb.Emulator;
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
static void gb_serial_edge(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    u8* io = m->gb.Memory.IO_Ports;
    // An externally clocked transfer waits for a partner that never comes.
    if (e.serial_enabled != 1 || (io[SC_REG] & 0x01) == 0)
        return;
    if (++e.serial_clocks < 8)
        return;
    e.serial_enabled = 0;
    GB_SetInterruptNextCycle(m, 0x08, false);
    u32 out = io[SB_REG];
    if (m->serial_monitor)
        m->serial_monitor(out);
    if (e.SerialSend_Fn)
        e.SerialSend_Fn(m, out);
    io[SC_REG] &= 0x7F;
    io[SB_REG] = (u8)((e.SerialRecv_Fn ? e.SerialRecv_Fn(m) : 0xFF) & 0xFF);
}

void GB_SerialClocks(gb_machine* m, int clocks)
{
    gb_emulator& e = m->gb.Emulator;
    // The counter stands still in the pause after a speed switch.
    if (e.serial_enabled != 1 || clocks <= 0 || e.speed_switch_wait)
        return;
    // The counter steps 4 an M-cycle at either speed. An edge shows one M-cycle before the
    // counter reaches the multiple of the period.
    u32 steps = (u32)clocks << e.DoubleSpeed;
    u32 now = e.DivCounter + 4 + 0x10000;
    u32 edges = now / e.serial_total_clocks - (now - steps) / e.serial_total_clocks;
    for (; edges > 0 && e.serial_enabled == 1; edges--)
        gb_serial_edge(m);
}

void GB_SerialCounterCleared(gb_machine* m, u32 old_counter)
{
    gb_emulator& e = m->gb.Emulator;
    // As the port sees it (an M-cycle ahead), the counter goes from old + 4 to 4.
    if (e.serial_enabled && ((old_counter + 4) & (e.serial_total_clocks >> 1)))
        gb_serial_edge(m);
}

void GB_SerialInit(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    e.serial_clocks = 0;
    e.serial_enabled = 0;
    e.serial_total_clocks = 512;
    e.serial_device = (u32)(*m->config).serial_device;
    gb_serial_install(m, e.serial_device);
    if (e.serial_device == SERIAL_PRINTER)
        GB_PrinterReset(m);
}

void GB_serialPlug(gb_machine* m, int device)
{
    gb_emulator& e = m->gb.Emulator;
    if (e.serial_device == SERIAL_PRINTER)
        GB_PrinterReset(m);
    e.serial_device = (u32)device;
    gb_serial_install(m, e.serial_device);
    if (e.serial_device == SERIAL_PRINTER)
        GB_PrinterReset(m);
}

void GB_SerialEnd(gb_machine* m)
{
    if (m->gb.Emulator.serial_device == SERIAL_PRINTER)
        GB_PrinterReset(m);
}
