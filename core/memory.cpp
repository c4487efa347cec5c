// Memory bus, I/O registers, sprite DMA and the colour-mode video RAM DMA.
#include "memory.h"
#include "instance.h"
#include "util.h"

#include <cstdlib>

#include "interrupts.h"
#include "joypad.h"
#include "model.h"
#include "sgb.h"
#include "sound.h"
#include "vantle/host.h"
#include "video.h"

// 0xFEA0-0xFECF map straight; 0xFED0-0xFEFF all fold onto the last 16 bytes.
static inline u32 gb_unusable_index(u32 address)
{
    return address < 0xFED0 ? address - 0xFEA0 : 0x20 + (address & 0x0F);
}

// ---------------------------------------------------------------- bus

static inline u32 gb_read_low_rom(gb_machine* m, u32 address)
{
    const gb_emulator& e = m->gb.Emulator;
    if (e.enable_boot_rom &&
        (address <= 0x00FF || (e.HardwareType == HW_GBC && address >= 0x0200 && address <= 0x08FF))) {
        // A boot image shorter than its window reads as open bus past its end.
        if (e.boot_rom != nullptr && address < e.boot_rom_size)
            return e.boot_rom[address];
        return 0xFF;
    }
    const u8* rom = m->gb.Memory.ROM_Base;
    const u32 value = rom ? rom[address] : 0xFF;
    if (__builtin_expect(m->cheats.genie_count != 0, 0))
        return gb_cheat_rom_byte(m, address, value);
    return value;
}

// Addresses past 16 bits are a caller's fault: reported, then folded. Kept out
// of line so the common paths need no saved registers.
__attribute__((noinline, cold)) static u32 gb_read_far(gb_machine* m, u32 address)
{
    DebugMessage("Read address %04x\nPC: %04x\nROM: %d", address, m->gb.CPU.Reg16.PC, m->gb.Memory.selected_rom);
    return GB_MemReadReg8(m, address & 0xFFFF);
}

__attribute__((noinline, cold)) static void gb_write_far(gb_machine* m, u32 address, u32 value)
{
    DebugMessage("Wrote address %04x\nPC: %04x\nROM: %d", address, m->gb.CPU.Reg16.PC, m->gb.Memory.selected_rom);
    GB_MemWrite8(m, address & 0xFFFF, value);
}

static inline __attribute__((always_inline)) u32 mem_read8(gb_machine* m, u32 address)
{
    gb_memory& mem = m->gb.Memory;
    if (address > 0xFFFF)
        return gb_read_far(m, address);
    switch (address >> 12) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
        return gb_read_low_rom(m, address);
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7: {
        const u32 value = mem.ROM_Curr ? mem.ROM_Curr[address - 0x4000] : 0xFF;
        if (__builtin_expect(m->cheats.genie_count != 0, 0))
            return gb_cheat_rom_byte(m, address, value);
        return value;
    }
    case 0x8:
    case 0x9:
        if (m->gb.Emulator.LCD.lock & LCD_LOCK_VRAM_READ)  // the LCD is drawing
            return 0xFF;
        return mem.VideoRAM_Curr ? mem.VideoRAM_Curr[address - 0x8000] : 0xFF;
    case 0xA:
    case 0xB:
        return mem.MapperRead ? (mem.MapperRead(m, address) & 0xFF) : 0xFF;
    case 0xC:
        return mem.WorkRAM[address - 0xC000];
    case 0xD:
        return mem.WorkRAM_Curr ? mem.WorkRAM_Curr[address - 0xD000] : 0xFF;
    case 0xE:
        return mem.WorkRAM[address - 0xE000];
    default:  // 0xF: the busy high page first
        if (address >= 0xFF80)
            return mem.HighRAM[address - 0xFF80];
        if (address >= 0xFF00)
            return GB_MemReadReg8(m, address);
        if (address >= 0xFEA0)
            return m->gb.Emulator.HardwareType == HW_GBC ? mem.UnusableRAM[gb_unusable_index(address)] : 0xFF;
        if (address >= 0xFE00)
            // the sprite DMA owns OAM while it copies
            return ((m->gb.Emulator.LCD.lock & LCD_LOCK_OAM_READ) || m->gb.Emulator.OAMDMA.running)
                       ? 0xFF
                       : mem.ObjAttrMem[address - 0xFE00];
        return mem.WorkRAM_Curr ? mem.WorkRAM_Curr[address - 0xF000] : 0xFF;
    }
}

// Stack and 16-bit operands mostly live in the fixed work RAM bank or in high
// RAM: a word wholly inside one of them is read or written in one go. The
// last high RAM byte is IE, whose write rechecks the STAT line, so writes
// take the fast path only below it.
u32 GB_MemRead16(gb_machine* m, u32 address)
{
    gb_memory& mem = m->gb.Memory;
    if (address - 0xC000 < 0x0FFF) {
        const u8* p = &mem.WorkRAM[address - 0xC000];
        return p[0] | ((u32)p[1] << 8);
    }
    if (address - 0xFF80 < 0x7F) {
        const u8* p = &mem.HighRAM[address - 0xFF80];
        return p[0] | ((u32)p[1] << 8);
    }
    u32 low = GB_MemRead8(m, address);
    u32 high = GB_MemRead8(m, (address + 1) & 0xFFFF);
    return low | (high << 8);
}

static inline __attribute__((always_inline)) void mem_write8(gb_machine* m, u32 address, u32 value)
{
    gb_memory& mem = m->gb.Memory;
    if (address > 0xFFFF) {
        gb_write_far(m, address, value);
        return;
    }
    value &= 0xFF;
    switch (address >> 12) {
    case 0x0:
    case 0x1:
    case 0x2:
    case 0x3:
    case 0x4:
    case 0x5:
    case 0x6:
    case 0x7:
    case 0xA:
    case 0xB:
        if (mem.MapperWrite)
            mem.MapperWrite(m, address, value);
        return;
    case 0x8:
    case 0x9:
        if (mem.VideoRAM_Curr && !(m->gb.Emulator.LCD.lock & LCD_LOCK_VRAM_WRITE))
            mem.VideoRAM_Curr[address - 0x8000] = (u8)value;
        return;
    case 0xC:
        mem.WorkRAM[address - 0xC000] = (u8)value;
        return;
    case 0xD:
        if (mem.WorkRAM_Curr)
            mem.WorkRAM_Curr[address - 0xD000] = (u8)value;
        return;
    case 0xE:
        mem.WorkRAM[address - 0xE000] = (u8)value;
        return;
    default:  // 0xF: the busy high page first
        if (address >= 0xFF80) {
            mem.HighRAM[address - 0xFF80] = (u8)value;
            if (address == 0xFFFF)  // IE
                GB_CheckStatSignal(m);
        } else if (address >= 0xFF00) {
            GB_MemWriteReg8(m, address, value);
        } else if (address >= 0xFEA0) {
            if (m->gb.Emulator.HardwareType == HW_GBC)
                mem.UnusableRAM[gb_unusable_index(address)] = (u8)value;
        } else if (address >= 0xFE00) {
            if (!(m->gb.Emulator.LCD.lock & LCD_LOCK_OAM_WRITE) && !m->gb.Emulator.OAMDMA.running) {
                u8& at = mem.ObjAttrMem[address - 0xFE00];
                if (at != (u8)value) {
                    at = (u8)value;
                    GB_VideoOAMChanged(m);
                }
            }
        } else if (mem.WorkRAM_Curr) {
            mem.WorkRAM_Curr[address - 0xF000] = (u8)value;
        }
        return;
    }
}

// The CPU's bus: one flag test leads to the misuse checks and watchpoints (core/misuse.h).
// bus_end is 0x10000, or 0 while a check or watchpoint is on: the one compare that sends a
// caller's address past 16 bits to its report also sends every access to the checks.
u32 GB_MemRead8(gb_machine* m, u32 address)
{
    if (__builtin_expect(address >= m->debug.misuse.bus_end, 0))
        return address > 0xFFFF ? gb_read_far(m, address) : gb_misuse_read(m, address);
    return mem_read8(m, address);
}

void GB_MemWrite8(gb_machine* m, u32 address, u32 value)
{
    if (__builtin_expect(address >= m->debug.misuse.bus_end, 0)) {
        if (address > 0xFFFF)
            gb_write_far(m, address, value);
        else
            gb_misuse_write(m, address, value);
        return;
    }
    mem_write8(m, address, value);
}

// Out of line: the bus above stays as it was for the callers that inline it.
__attribute__((noinline)) u32 gb_mem_read8_direct(gb_machine* m, u32 address) { return mem_read8(m, address); }
__attribute__((noinline)) void gb_mem_write8_direct(gb_machine* m, u32 address, u32 value)
{
    mem_write8(m, address, value);
}

void GB_MemWrite16(gb_machine* m, u32 address, u32 value)
{
    gb_memory& mem = m->gb.Memory;
    if (address - 0xC000 < 0x0FFF) {
        u8* p = &mem.WorkRAM[address - 0xC000];
        p[0] = (u8)value;
        p[1] = (u8)(value >> 8);
        return;
    }
    if (address - 0xFF80 < 0x7E) {
        u8* p = &mem.HighRAM[address - 0xFF80];
        p[0] = (u8)value;
        p[1] = (u8)(value >> 8);
        return;
    }
    GB_MemWrite8(m, address, value & 0xFF);
    GB_MemWrite8(m, (address + 1) & 0xFFFF, (value >> 8) & 0xFF);
}

// Power-on register values. With a boot ROM mapped these are the values it starts from; without
// one they are the values the model's boot ROM leaves at 0x0100 (the colour registers as in
// colour mode: the compatibility switch comes afterwards).
void GB_MemInit(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    u8* io = m->gb.Memory.IO_Ports;
    const bool boot = e.enable_boot_rom != 0;
    const bool colour = gb_colour_hardware(e);

    gb_misuse_power_on(m);
    m->gb.Memory.InterruptMasterEnable = 0;
    m->gb.Memory.RAMEnabled = 0;
    GB_IE = 0;
    e.OAMDMA = gb_oam_dma{};

    mem_write8(m, 0xFF0F, boot ? 0xE0 : 0xE1);
    mem_write8(m, 0xFF05, 0x00);
    mem_write8(m, 0xFF06, 0x00);
    mem_write8(m, 0xFF07, 0x00);

    mem_write8(m, 0xFF40, 0x91);

    mem_write8(m, 0xFF42, 0x00);
    mem_write8(m, 0xFF43, 0x00);
    mem_write8(m, 0xFF45, 0x00);
    mem_write8(m, 0xFF47, 0xFC);
    mem_write8(m, 0xFF48, 0xFF);
    mem_write8(m, 0xFF49, 0xFF);
    mem_write8(m, 0xFF4A, 0x00);
    mem_write8(m, 0xFF4B, 0x00);

    // Set directly: a write would start a transfer or a DMA.
    io[SB_REG] = 0x00;
    io[SC_REG] = colour && !boot ? 0x7F : 0x00;
    io[DMA_REG] = colour ? 0x00 : 0xFF;
    // Monochrome boot ROMs leave both joypad rows selected, the others neither.
    io[P1_REG] = (boot || e.HardwareType == HW_GB || e.HardwareType == HW_GBP) ? 0x00 : 0x30;

    io[0x72] = 0x00;
    io[0x73] = 0x00;
    io[0x74] = 0x00;
    io[0x75] = 0x00;
    io[0x6C] = 0xFE;

    // The divider counts from 0 at power-on; the hand-off without a boot ROM sets it later.
    e.DivCounter = 0;
    io[DIV_REG] = 0x00;
    io[LY_REG] = 0x00;

    if (gb_colour_mode(e)) {
        io[LY_REG] = 0x90;
        mem_write8(m, 0xFF70, 0xF8);
        mem_write8(m, 0xFF4F, 0xFE);
        io[KEY1_REG] = 0x7E;
        io[HDMA1_REG] = io[HDMA2_REG] = io[HDMA3_REG] = io[HDMA4_REG] = 0xFF;
        io[HDMA5_REG] = 0xFF;
        io[RP_REG] = 0x00;
        e.hdma_mode = HDMA_OFF;
        e.HBlankHDMAdone = 0;
        e.gdma_preparation_time_countdown = -1;
        for (int i = 0; i < 64; i++) {
            e.bg_pal[i] = 0xFF;
            e.spr_pal[i] = (u32)(GB_MachineRandom(m) & 0xFF);
        }
    }
    GB_LCDPowerOn(m);
}

void GB_EnterCompatibilityMode(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    e.CGBEnabled = 0;
    e.gbc_in_gb_mode = 1;
    e.DrawScanlineFn = GBC_GB_ScreenDrawScanline;
}

// ---------------------------------------------------------------- sprite DMA

// One M-cycle of the sprite DMA. A write to 0xFF46 starts a copy two M-cycles later (a copy
// already running keeps OAM meanwhile); it then moves one byte per M-cycle and holds OAM for
// the 160 M-cycles of the copy. Sources from 0xE000 up read the work RAM below them.
void gb_dma_mcycle(gb_machine* m)
{
    gb_oam_dma& d = m->gb.Emulator.OAMDMA;
    if (d.running && d.index == 0xA0)
        d.running = 0;
    if (d.starting != 0 && --d.starting == 0) {
        d.running = 1;
        d.index = 0;
        d.source = d.pending;
    }
    if (d.running) {
        u32 source = d.source + d.index;
        if (source >= 0xE000)
            source &= 0xDFFF;
        const u8 byte = (u8)mem_read8(m, source);
        u8& at = m->gb.Memory.ObjAttrMem[d.index];
        if (at != byte) {
            at = byte;
            GB_VideoOAMChanged(m);
        }
        d.index++;
    }
}

static void gb_sprite_dma(gb_machine* m, u32 value)
{
    gb_oam_dma& d = m->gb.Emulator.OAMDMA;
    d.pending = value << 8;
    d.starting = 2;
}

// ---------------------------------------------------------------- registers

// P1 outside Super Game Boy mode: player 0's keys on the selected rows, pressed = 0.
static u32 gb_joypad_read(gb_machine* m)
{
    u8* io = m->gb.Memory.IO_Ports;
    u32 result = GB_JoypadP1(io[P1_REG], (u32)GB_Input_Get(m, 0));
    io[P1_REG] = (u8)result;
    return result;
}

u32 GB_JoypadKeys(gb_machine* m) { return m->gb.Emulator.SGBEnabled ? SGB_JoypadKeys(m) : (u32)GB_Input_Get(m, 0); }

u32 GB_MemReadReg8(gb_machine* m, u32 address)
{
    if (address < 0xFF00 || address > 0xFF7F)
        return 0xFF;
    const gb_emulator& e = m->gb.Emulator;
    const u8* io = m->gb.Memory.IO_Ports;
    const u32 reg = address & 0x7F;
    const u32 stored = io[reg];
    const bool cgb = gb_colour_mode(e);
    const bool colour = gb_colour_hardware(e);  // also in compatibility mode
    if (reg >= 0x10 && reg < 0x40)
        return GB_SoundRegRead(m, address);

    switch (reg) {
    case 0x00:
        return e.SGBEnabled ? (SGB_ReadP1(m) & 0xFF) : gb_joypad_read(m);
    case 0x01:
        return stored;
    case 0x02:
        return stored | (cgb ? 0x7C : 0x7E);
    case 0x04:
        return GB_DivRead(m);
    case 0x05:
    case 0x06:
        return stored;
    case 0x07:
        return stored | 0xF8;
    case 0x0F:
        return stored | 0xE0;

    case 0x40:
        return stored;
    case 0x41:
        return e.lcd_on ? (stored | 0x80) : ((stored & 0x7C) | 0x80);
    case 0x42:
    case 0x43:
        return stored;
    case 0x44:
        return e.lcd_on ? stored : 0;
    case 0x45:
    case 0x46:
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4B:
        return stored;

    case 0x4D:
        return cgb ? (stored | 0x7E) : 0xFF;
    case 0x4F:
        return colour ? (stored | 0xFE) : 0xFF;
    case 0x50:
        return 0xFF;
    case 0x51:
    case 0x52:
    case 0x53:
    case 0x54:
    case 0x55:
        return cgb ? stored : 0xFF;
    case 0x56:
        return cgb ? (stored | 0x3E) : 0xFF;
    case 0x68:
    case 0x6A:
        return colour ? (stored | 0x40) : 0xFF;
    case 0x69:
    case 0x6B: {
        if (!cgb || (e.LCD.lock & LCD_LOCK_VRAM_READ))  // palette memory is busy in mode 3
            return 0xFF;
        const u32* pal = reg == 0x69 ? e.bg_pal : e.spr_pal;
        return pal[io[reg - 1] & 0x3F] & 0xFF;
    }
    case 0x6C:
        return cgb ? (stored | 0xFE) : 0xFF;
    case 0x70:
        return cgb ? stored : 0xFF;
    case 0x72:
    case 0x73:
        return colour ? stored : 0xFF;
    case 0x74:
        return cgb ? stored : 0xFF;
    case 0x75:
        return colour ? (stored | 0x8F) : 0xFF;
    case 0x76:  // the channels' outputs
    case 0x77:
        return colour ? GB_SoundPcmRead(m, address) : 0xFF;
    default:
        return 0xFF;
    }
}

static void gb_serial_start(gb_machine* m, u32 value)
{
    gb_emulator& e = m->gb.Emulator;
    // Counter steps per bit: 8192 Hz, or 262144 Hz with the fast clock of colour mode; twice
    // that in double speed, as the counter runs on the CPU clock.
    e.serial_enabled = 1;
    e.serial_clocks = 0;
    e.serial_total_clocks = (gb_colour_mode(e) && (value & 0x02)) ? 16 : 512;
}

static void gb_boot_rom_off(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    if (e.enable_boot_rom != 1)
        return;
    e.enable_boot_rom = 0;
    if (gb_colour_mode(e) && (m->gb.Memory.IO_Ports[0x6C] & 0x01))
        GB_EnterCompatibilityMode(m);  // the colour boot ROM chose it for a monochrome game
}

static void gb_hdma_control(gb_machine* m, u32 value)
{
    gb_emulator& e = m->gb.Emulator;
    u8* io = m->gb.Memory.IO_Ports;
    io[HDMA5_REG] = (u8)value;
    if (e.hdma_mode == HDMA_OFF) {
        if (value & 0x80) {
            e.hdma_mode = HDMA_HBLANK;
            e.HBlankHDMAdone = 0;
            io[HDMA5_REG] = (u8)(value & 0x7F);
        } else {
            e.hdma_mode = HDMA_GENERAL;
            e.gdma_preparation_time_countdown = 28;
        }
    } else if ((value & 0x80) == 0) {
        e.hdma_mode = HDMA_OFF;
        io[HDMA5_REG] = (u8)(value | 0x80);
    }
}

// Colour palette data: store at the selected index (not while the LCD draws, in
// mode 3), then step the index if bit 7 asks.
static void gb_palette_write(gb_machine* m, u32 select_reg, u32 data_reg, u32* palette, u32 value)
{
    u8* io = m->gb.Memory.IO_Ports;
    io[data_reg] = (u8)value;
    u32 select = io[select_reg];
    if (!(m->gb.Emulator.LCD.lock & LCD_LOCK_VRAM_WRITE))
        palette[select & 0x3F] = value;
    if (select & 0x80)
        io[select_reg] = (u8)((select & 0x80) | 0x40 | ((select + 1) & 0x3F));
}

static void gb_wram_bank(gb_machine* m, u32 value)
{
    gb_memory& mem = m->gb.Memory;
    u32 n = value & 7;
    u32 index = n == 0 ? 0 : n - 1;  // bank 0 means bank 1; the register reads back as written
    mem.IO_Ports[SVBK_REG] = (u8)(value | 0xF8);
    mem.selected_wram = index;
    // A missing bank reads 0xFF and drops writes (the bus checks the pointer).
    mem.WorkRAM_Curr = mem.WorkRAM_Switch[index];
}

void GB_MemWriteReg8(gb_machine* m, u32 address, u32 value)
{
    if (address < 0xFF00 || address > 0xFF7F)
        return;
    gb_emulator& e = m->gb.Emulator;
    gb_memory& mem = m->gb.Memory;
    u8* io = mem.IO_Ports;
    const u32 reg = address & 0x7F;
    const bool cgb = gb_colour_mode(e);
    const bool colour = gb_colour_hardware(e);
    value &= 0xFF;
    if (reg >= 0x10 && reg < 0x40) {
        GB_SoundRegWrite(m, address, value);
        return;
    }

    switch (reg) {
    case 0x00:
        if (e.SGBEnabled)
            SGB_WriteP1(m, value);
        io[P1_REG] = (u8)(value & 0xF0);
        return;
    case 0x01:
        io[reg] = (u8)value;
        return;
    case 0x02:
        io[reg] = (u8)value;
        if (value & 0x80)
            gb_serial_start(m, value);
        return;
    case 0x04:
        GB_DivWrite(m);
        return;
    case 0x05:
        GB_TimaWrite(m, value);
        return;
    case 0x06:
        GB_TmaWrite(m, value);
        return;
    case 0x07:
        GB_TacWrite(m, value);
        return;
    case 0x0F:
        io[reg] = (u8)(value | 0xE0);
        return;

    case 0x40:
    case 0x42:
    case 0x43:
        GB_LCDWriteRegister(m, reg, value);
        return;
    case 0x41:
        GB_LCDWriteSTAT(m, value);
        return;
    case 0x44:
        return;
    case 0x45:
        GB_LCDWriteLYC(m, value);
        return;
    case 0x46:
        io[reg] = (u8)value;
        gb_sprite_dma(m, value);
        return;
    case 0x47:
    case 0x48:
    case 0x49:
    case 0x4A:
    case 0x4B:
        GB_LCDWriteRegister(m, reg, value);
        return;

    case 0x4D:
        if (cgb)
            io[reg] = (u8)((io[reg] & 0xFE) | (value & 0x01));
        return;
    case 0x4F:
        if (cgb) {
            io[reg] = (u8)(value | 0xFE);
            mem.selected_vram = value & 1;
            mem.VideoRAM_Curr = mem.VideoRAM + (mem.selected_vram ? 0x2000 : 0);
        }
        return;
    case 0x50:
        gb_boot_rom_off(m);
        return;
    case 0x51:
        if (cgb && e.hdma_mode == HDMA_OFF)
            io[reg] = (u8)value;
        return;
    case 0x52:
    case 0x54:
        if (cgb && e.hdma_mode == HDMA_OFF)
            io[reg] = (u8)(value & 0xF0);
        return;
    case 0x53:
        if (cgb && e.hdma_mode == HDMA_OFF)
            io[reg] = (u8)(value & 0x1F);
        return;
    case 0x55:
        if (cgb)
            gb_hdma_control(m, value);
        return;
    case 0x56:  // bits 0, 6 and 7; bit 1 reads 1 while no light comes in
        if (cgb)
            io[reg] = (u8)(value & 0xC1);
        return;
    case 0x68:
    case 0x6A:
        if (cgb)
            io[reg] = (u8)(value | 0x40);
        return;
    case 0x69:
        if (cgb)
            gb_palette_write(m, BCPS_REG, BCPD_REG, e.bg_pal, value);
        return;
    case 0x6B:
        if (cgb)
            gb_palette_write(m, OCPS_REG, OCPD_REG, e.spr_pal, value);
        return;
    case 0x6C:
        if (cgb)
            io[reg] = (u8)(value | 0xFE);
        return;
    case 0x70:
        if (cgb)
            gb_wram_bank(m, value);
        return;
    case 0x72:
    case 0x73:
        if (colour)
            io[reg] = (u8)value;
        return;
    case 0x74:
        if (cgb)
            io[reg] = (u8)value;
        return;
    case 0x75:
        if (colour)
            io[reg] = (u8)(value & 0x70);
        return;
    default:  // 0x76, 0x77 and the unused addresses
        return;
    }
}

// ---------------------------------------------------------------- colour DMA

// One 16-byte block from SRC to video RAM DST (the VBK bank), then step both and the count.
static void gb_hdma_block(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    u8* io = m->gb.Memory.IO_Ports;
    u32 source = ((u32)io[HDMA1_REG] << 8) | io[HDMA2_REG];
    u32 dest = 0x8000 + ((u32)(io[HDMA3_REG] & 0x1F) << 8) + io[HDMA4_REG];
    for (u32 i = 0; i < 16; i++)
        mem_write8(m, dest + i, mem_read8(m, (source + i) & 0xFFFF));
    source += 16;
    dest += 16;
    io[HDMA1_REG] = (u8)((source >> 8) & 0xFF);
    io[HDMA2_REG] = (u8)(source & 0xFF);
    io[HDMA3_REG] = (u8)((dest >> 8) & 0x1F);
    io[HDMA4_REG] = (u8)(dest & 0xFF);

    if (io[HDMA5_REG] == 0) {
        if (e.hdma_mode == HDMA_HBLANK)
            e.HBlankHDMAdone = 0;
        e.hdma_mode = HDMA_OFF;
        io[HDMA5_REG] = 0xFF;
    } else {
        io[HDMA5_REG] = (u8)((io[HDMA5_REG] - 1) & 0x7F);
    }
}

u32 GBC_HDMAcopy(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    switch (e.hdma_mode) {
    case HDMA_GENERAL:
        if (e.gdma_preparation_time_countdown > 0) {
            e.gdma_preparation_time_countdown--;
            return 2;
        }
        gb_hdma_block(m);
        if (e.gdma_preparation_time_countdown == 0) {
            e.gdma_preparation_time_countdown = -1;
            return 3;
        }
        return 1;
    case HDMA_HBLANK:
        if (e.lcd_on == 0 || e.cpu_state)
            return 0;
        if (e.ScreenMode != 0) {
            e.HBlankHDMAdone = 0;
            return 0;
        }
        if (e.HBlankHDMAdone == 0) {
            e.HBlankHDMAdone = 1;
            gb_hdma_block(m);
            return 1;
        }
        return 0;
    default:
        return 0;
    }
}
