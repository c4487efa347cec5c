// The debugger's view of the machine: the CPU registers, memory read without side
// effects, the memory editor's write and what the I/O registers window shows.
#include "debug.h"
#include "instance.h"

#include <cstring>

#include "memory.h"
#include "schedule.h"

// ---- CPU registers -----------------------------------------------------------------

void GB_Debug_GetRegisters(gb_machine* m, gb_registers* r)
{
    const gb_cpu_16bit& c = m->gb.CPU.Reg16;
    r->af = (u16)c.AF;
    r->bc = (u16)c.BC;
    r->de = (u16)c.DE;
    r->hl = (u16)c.HL;
    r->sp = (u16)c.SP;
    r->pc = (u16)c.PC;
    r->ime = m->gb.Memory.InterruptMasterEnable ? 1 : 0;
    r->halted = m->gb.Emulator.cpu_state == CPU_HALTED;
    r->stopped = m->gb.Emulator.cpu_state == CPU_STOPPED;
}

void GB_Debug_SetRegisters(gb_machine* m, const gb_registers* r)
{
    gb_cpu_16bit& c = m->gb.CPU.Reg16;
    c.AF = r->af & 0xFFF0u;
    c.BC = r->bc;
    c.DE = r->de;
    c.HL = r->hl;
    c.SP = r->sp;
    c.PC = r->pc;
    gb_memory& mem = m->gb.Memory;
    if ((r->ime != 0) != (mem.InterruptMasterEnable != 0)) {
        mem.InterruptMasterEnable = r->ime ? 1 : 0;
        mem.ei_delay = 0;
    }
    m->gb.Emulator.cpu_state = r->stopped ? CPU_STOPPED : (r->halted ? CPU_HALTED : CPU_RUNNING);
    gb_sched_attention_update(m);  // a halted CPU or an enabled interrupt is seen at the next step
}

// ---- memory ------------------------------------------------------------------------

u8 GB_Debug_ReadMemory(gb_machine* m, u32 address)
{
    address &= 0xFFFF;
    if (address < 0xFF00 || address > 0xFF7F)
        return (u8)gb_mem_read8_direct(m, address);  // memory, the cartridge's controller: reads only
    // A register read may store what it computed (P1 keeps its input lines): the stored
    // byte is put back. The sound unit catches up first, as for any read of it; between
    // runs it has nothing left to catch up.
    u8* stored = &m->gb.Memory.IO_Ports[address & 0x7F];
    const u8 kept = *stored;
    u32 value = GB_MemReadReg8(m, address);
    *stored = kept;
    return (u8)value;
}

void GB_Debug_WriteMemory(gb_machine* m, u32 address, u8 value) { gb_mem_write8_direct(m, address & 0xFFFF, value); }

// ---- the I/O registers view --------------------------------------------------------

void GB_Debug_GetIOView(gb_machine* m, gb_io_view* v)
{
    memset(v, 0, sizeof(*v));
    for (u32 i = 0; i < 0x80; i++)
        v->io[i] = GB_Debug_ReadMemory(m, 0xFF00 + i);
    v->ie = GB_Debug_ReadMemory(m, 0xFFFF);

    const gb_memory& mem = m->gb.Memory;
    const gb_emulator& e = m->gb.Emulator;
    v->ime = mem.InterruptMasterEnable ? 1 : 0;
    v->dma_mode = e.hdma_mode == HDMA_GENERAL  ? GB_DEBUG_DMA_GENERAL
                  : e.hdma_mode == HDMA_HBLANK ? GB_DEBUG_DMA_HBLANK
                                               : GB_DEBUG_DMA_NONE;
    v->dma_source = mem.IO_Ports[HDMA1_REG] * 256u + mem.IO_Ports[HDMA2_REG];
    v->dma_dest = (0x8000u + mem.IO_Ports[HDMA3_REG] * 256u + mem.IO_Ports[HDMA4_REG]) & 0xFFFF;

    v->mbc = (int)e.MemoryController;
    v->rom_bank = mem.selected_rom;
    v->ram_bank = mem.selected_ram;
    v->ram_enabled = (int)mem.RAMEnabled;
    v->mbc_mode = (int)mem.mbc_mode;

    // The timer and the divider both count on the 16-bit counter behind DIV.
    v->screen_clocks = e.Clocks;
    v->timer_period = e.timer_total_clocks;
    v->timer_clocks = e.DivCounter % (e.timer_total_clocks ? e.timer_total_clocks : 1);
    v->timer_enabled = (int)e.timer_enabled;
    v->div_clocks = e.DivCounter & 0xFF;
    v->serial_clocks = e.serial_clocks;
    v->serial_enabled = (int)e.serial_enabled;
    v->serial_period = e.serial_total_clocks;
    v->double_speed = e.DoubleSpeed == 1;
}
