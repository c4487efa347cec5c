// Serial port: transfer timing and the device plugged into the link.
#include "serial.h"
#include "instance.h"

#include "interrupts.h"
#include "model.h"
#include "printer.h"
#include "vantle/settings.h"

enum { SERIAL_NONE = 0, SERIAL_PRINTER = 1, SERIAL_LINK = 2 };

void GB_SendNone(gb_machine*, u32) {}
u32 GB_RecvNone(gb_machine*) { return 0xFF; }

// The link cable: the byte sent is kept for the host, which answers with the other side's SB
// (0xFF while no other machine is at the end of the cable).
static void gb_send_link(gb_machine* m, u32 byte) { m->cable.out = byte & 0xFF; }

static u32 gb_recv_link(gb_machine* m)
{
    gb_link_cable& c = m->cable;
    return c.exchange ? c.exchange(c.user, m->gb.Emulator.TotalClocks, c.out) & 0xFF : 0xFF;
}

static void gb_serial_install(gb_machine* m, u32 device)
{
    gb_emulator& e = m->gb.Emulator;
    if (device == SERIAL_LINK) {
        e.SerialSend_Fn = gb_send_link;
        e.SerialRecv_Fn = gb_recv_link;
    } else if (device == SERIAL_PRINTER) {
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
    // The link cable stays plugged in across a reset.
    e.serial_device = m->cable.exchange ? (u32)SERIAL_LINK : (u32)(*m->config).serial_device;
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

u32 GB_SerialDrive(gb_machine* m, u32 in)
{
    gb_emulator& e = m->gb.Emulator;
    u8* io = m->gb.Memory.IO_Ports;
    // Only a transfer waiting on the external clock shifts; an idle port reads as no partner.
    if (e.serial_enabled != 1 || (io[SC_REG] & 0x81) != 0x80)
        return 0xFF;
    const u32 out = io[SB_REG];
    e.serial_enabled = 0;
    if (m->serial_monitor)
        m->serial_monitor(out);
    io[SC_REG] &= 0x7F;
    io[SB_REG] = (u8)(in & 0xFF);
    GB_SetInterrupt(m, 0x08);
    return out;
}

u64 GB_SerialLookahead(gb_machine* m)
{
    // The end is seen at the start of the M-cycle of the eighth edge. After the first edge,
    // which may come at once (a write to DIV), each further one needs the port's bit of the
    // system counter (as the port sees it, 4 steps ahead) to rise again: at least half a bit
    // time less one M-cycle, after a natural edge or a write to DIV. A transfer can be started
    // again at any moment, with the fastest bit colour mode has (16 counter steps).
    const gb_emulator& e = m->gb.Emulator;
    const bool colour = gb_colour_mode(e);
    // A speed switch stops the counter for 2050 M-cycles, longer than any window here.
    const u64 dots_per_mcycle = e.DoubleSpeed ? 2 : 4;
    const auto edge_gap = [&](u64 steps) { return (steps / 2 - 4) / 4 * dots_per_mcycle; };
    u64 ahead = 7 * edge_gap(colour ? 16 : 512);
    if (e.serial_enabled == 1 && (m->gb.Memory.IO_Ports[SC_REG] & 0x01)) {
        const u64 left = e.serial_clocks < 8 ? 8 - e.serial_clocks : 1;
        const u64 under_way = (left - 1) * edge_gap(e.serial_total_clocks);
        if (under_way < ahead)
            ahead = under_way;
    }
    return ahead;
}
