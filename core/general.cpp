// Power on, power off and reset, in the order the parts start; without a boot ROM, the
// state the model's boot ROM leaves at 0x0100 (registers, video RAM, palettes, the LCD's place).
#include "general.h"
#include "instance.h"
#include "lcd_inline.h"

#include <cstring>
#include <initializer_list>

#include "cpu.h"
#include "interrupts.h"
#include "mbc.h"
#include "memory.h"
#include "model.h"
#include "serial.h"
#include "sgb.h"
#include "sound.h"
#include "vantle/host.h"
#include "vantle/settings.h"
#include "video.h"

// ---------------------------------------------------------------------------------------------
// The state a boot ROM leaves at 0x0100, for machines started without one

enum {
    HDR_LOGO = 0x104,
    HDR_TITLE = 0x134,
    HDR_CGB_FLAG = 0x143,
    HDR_NEW_LICENSEE = 0x144,
    HDR_OLD_LICENSEE = 0x14B,
    HDR_CHECKSUM = 0x14D,
    HDR_GLOBAL_CHECKSUM = 0x14E
};

// The colour boot ROM takes a monochrome game's title sum (and leaves it in B) only when the
// header names Nintendo as the publisher; for any other game it counts as 0.
static bool nintendo_title(const u8* rom)
{
    if (rom[HDR_OLD_LICENSEE] == 0x33)
        return rom[HDR_NEW_LICENSEE] == '0' && rom[HDR_NEW_LICENSEE + 1] == '1';
    return rom[HDR_OLD_LICENSEE] == 0x01;
}

static u32 title_sum(const u8* rom)
{
    u32 sum = 0;
    for (u32 i = HDR_TITLE; i < HDR_TITLE + 16; i++)
        sum += rom[i];
    return sum & 0xFF;
}

// Each bit of a nibble doubled: four logo pixels become one row of eight.
static u8 doubled(u32 nibble)
{
    u32 row = 0;
    for (int bit = 3; bit >= 0; bit--)
        row = (row << 2) | (((nibble >> bit) & 1) ? 3u : 0u);
    return (u8)row;
}

static const u8 registered_mark[8] = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};

enum { LOGO_FIRST_TILE = 1, LOGO_TILES = 24, MARK_TILE = 0x19 };

// Video RAM as the boot ROMs leave it: cleared, the header's logo scaled up to 24 tiles from
// tile 1 on (each nibble a tile row, each row written twice, colour 1), the registered mark in
// tile 0x19, and, when asked, the two map rows that show them in the middle of the screen.
static void boot_video_ram(gb_machine* m, const u8* rom, bool with_map)
{
    u8* vram = m->gb.Memory.VideoRAM;
    memset(vram, 0, sizeof(m->gb.Memory.VideoRAM));
    u8* row = vram + LOGO_FIRST_TILE * 16;
    for (u32 i = 0; i < LOGO_TILES * 2; i++) {  // two header bytes per tile
        u8 b = rom[HDR_LOGO + i];
        for (u32 nibble : {u32(b >> 4), u32(b & 0x0F)}) {
            row[0] = row[2] = doubled(nibble);
            row += 4;
        }
    }
    for (u32 i = 0; i < 8; i++)
        vram[MARK_TILE * 16 + 2 * i] = registered_mark[i];
    if (!with_map)
        return;
    u8* map = vram + 0x1800;
    for (u32 i = 0; i < 12; i++) {
        map[0x104 + i] = (u8)(LOGO_FIRST_TILE + i);
        map[0x124 + i] = (u8)(LOGO_FIRST_TILE + 12 + i);
    }
    map[0x110] = MARK_TILE;
}

// 15-bit colours, white to black.
struct compat_palette {
    u16 bg[4], obj0[4], obj1[4];
};

// The colours the colour boot ROM gives every monochrome game it has no entry for: every game
// not published by Nintendo. Nintendo's own games get one of the boot ROM's other palettes,
// found from the title sum (and the title's fourth letter); that table is not built in, so
// they get these colours too unless a boot ROM is run.
static const compat_palette default_compat_palette = {
    {0x7FFF, 0x1BEF, 0x6180, 0x0000},
    {0x7FFF, 0x421F, 0x1CF2, 0x0000},
    {0x7FFF, 0x421F, 0x1CF2, 0x0000},
};

static void load_palette(u32* memory, const u16* colours)
{
    for (u32 c = 0; c < 4; c++) {
        memory[2 * c] = colours[c] & 0xFF;
        memory[2 * c + 1] = colours[c] >> 8;
    }
}

// Monochrome game on colour hardware: compatibility mode with BG palette 0 and OBJ palettes 0
// and 1 loaded, the object priority of the monochrome machines.
static void boot_compatibility(gb_machine* m)
{
    const compat_palette& p = default_compat_palette;
    load_palette(&m->gb.Emulator.bg_pal[0], p.bg);
    load_palette(&m->gb.Emulator.spr_pal[0], p.obj0);
    load_palette(&m->gb.Emulator.spr_pal[8], p.obj1);
    u8* io = m->gb.Memory.IO_Ports;
    io[SC_REG] = 0x00;    // no fast clock bit outside colour mode
    io[BCPS_REG] = 0xC8;  // where the auto-incremented writes of 8 and 16 bytes left the indices
    io[OCPS_REG] = 0xD0;
    io[0x6C] = 0xFF;
    GB_EnterCompatibilityMode(m);
}

struct boot_registers {
    u8 a, f, b, c, d, e, h, l;
    u16 div;  // internal divider counter at 0x0100
};

// By model; the colour rows are for colour games (compatibility mode changes B to L).
static const boot_registers boot_table[6] = {
    {0x01, 0xB0, 0x00, 0x13, 0x00, 0xD8, 0x01, 0x4D, 0xABC8},  // GB
    {0xFF, 0xB0, 0x00, 0x13, 0x00, 0xD8, 0x01, 0x4D, 0xABC8},  // GBP
    {0x01, 0x00, 0x00, 0x14, 0x00, 0x00, 0xC0, 0x60, 0xD870},  // SGB, less sgb_boot_shortening()
    {0xFF, 0x00, 0x00, 0x14, 0x00, 0x00, 0xC0, 0x60, 0xD870},  // SGB2, the same
    {0x11, 0x80, 0x00, 0x00, 0xFF, 0x56, 0x00, 0x0D, 0x2674},  // GBC
    {0x11, 0x00, 0x01, 0x00, 0xFF, 0x56, 0x00, 0x0D, 0x2678},  // GBA
};

// Where the boot ROM hands over in the LCD's frame. The monochrome ROMs end in line 153,
// after LY has dropped to 0 (so STAT shows mode 1 and a coincidence with LYC 0); the colour
// ones at the start of the vertical blank. The LCD has been on all along: no switch-on delay.
// The Super Game Boy's longer boot program ends at its own dot of that line.
enum { DMG_HANDOFF_LINE153_DOTS = 396, SGB_HANDOFF_LINE153_DOTS = 364 };

// The Super Game Boy boot program sends the header to the SNES bit by bit, a set bit one M-cycle
// faster than a clear one. Its waits for the vertical blank after each packet absorb most of the
// differences in the earlier packets; the global checksum's bits, sent last, each end the boot
// one M-cycle (4 clocks) sooner.
static u32 sgb_boot_shortening(const u8* rom)
{
    u32 bits = 0;
    for (u32 i = HDR_GLOBAL_CHECKSUM; i < HDR_GLOBAL_CHECKSUM + 2; i++)
        bits += (u32)__builtin_popcount(rom[i]);
    return 4 * bits;
}

// `earlier`: clocks by which this boot ends before the model's usual hand-off.
static void boot_lcd_position(gb_machine* m, u32 earlier)
{
    gb_emulator& e = m->gb.Emulator;
    u8* io = m->gb.Memory.IO_Ports;
    // Colour hardware hands over at the start of the vertical blank, where power-on puts it.
    GB_LCDPowerOn(m);
    if (gb_colour_hardware(e))
        return;
    // The monochrome boot program hands over in line 153: run the LCD there from line 0.
    u8 if_reg = io[IF_REG];
    const bool sgb = e.HardwareType == HW_SGB || e.HardwareType == HW_SGB2;
    const u32 target = 153 * 456 + (sgb ? SGB_HANDOFF_LINE153_DOTS : DMG_HANDOFF_LINE153_DOTS) - earlier;
    for (u32 t = (u32)e.Clocks; t + 4 <= target; t += 4)
        gb_lcd_clock(m, 4);
    io[IF_REG] = if_reg;
    e.FrameDrawn = 0;
}

static void boot_handoff(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    const u8* rom = m->gb.Memory.ROM_Switch[0];
    if (rom == nullptr || e.HardwareType > HW_GBA)
        return;
    boot_registers r = boot_table[e.HardwareType];
    u32 earlier = 0;
    if (e.HardwareType == HW_SGB || e.HardwareType == HW_SGB2) {
        earlier = sgb_boot_shortening(rom);
        r.div = (u16)(r.div - earlier);
    }

    bool compat = gb_colour_hardware(e) && (rom[HDR_CGB_FLAG] & 0x80) == 0;
    bool logo_map = !gb_colour_hardware(e);
    if (e.HardwareType <= HW_GBP && rom[HDR_CHECKSUM] == 0)
        r.f = 0x80;  // the header check leaves carry and half carry clear
    if (compat) {
        // B holds the title sum of Nintendo's games; two of them get the logo on screen.
        u32 sum = nintendo_title(rom) ? title_sum(rom) : 0;
        logo_map = sum == 0x43 || sum == 0x58;
        r.b = (u8)sum;
        r.d = 0x00;
        r.e = 0x08;
        r.h = logo_map ? 0x99 : 0x00;
        r.l = logo_map ? 0x1A : 0x7C;
        if (e.HardwareType == HW_GBA) {  // its boot ROM ends with inc b
            r.b = (u8)(sum + 1);
            r.f = (u8)((r.b == 0 ? F_ZERO : 0) | ((sum & 0x0F) == 0x0F ? F_HALFCARRY : 0));
        }
    }

    gb_cpu& cpu = m->gb.CPU;
    cpu.Reg8.A = r.a;
    cpu.Reg8.F = r.f;
    cpu.Reg8.B = r.b;
    cpu.Reg8.C = r.c;
    cpu.Reg8.D = r.d;
    cpu.Reg8.E = r.e;
    cpu.Reg8.H = r.h;
    cpu.Reg8.L = r.l;
    cpu.Reg16.SP = 0xFFFE;
    cpu.Reg16.PC = 0x0100;

    e.DivCounter = r.div;
    m->gb.Memory.IO_Ports[DIV_REG] = (u8)(r.div >> 8);

    boot_video_ram(m, rom, logo_map);
    if (compat)
        boot_compatibility(m);
    boot_lcd_position(m, earlier);
}

// ---------------------------------------------------------------------------------------------
// Power cycle

void GB_PowerOn(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    GB_VideoOAMChanged(m);
    memset(&m->video.mode3_shapes, 0, sizeof(m->video.mode3_shapes));  // lengths found on another model
    // Colour hardware starts in colour mode; its boot ROM (or the hand-off below) decides.
    if (gb_colour_hardware(e)) {
        e.CGBEnabled = 1;
        e.gbc_in_gb_mode = 0;
        e.DrawScanlineFn = GBC_ScreenDrawScanline;
    }
    GB_CPUInit(m);
    GB_MemInit(m);
    GB_MapperPowerOn(m);
    if (!e.enable_boot_rom)
        boot_handoff(m);
    GB_SoundInit(m);
    GB_SerialInit(m);
    if (m->gb.Emulator.SGBEnabled)
        SGB_Init(m);
    if (m->gb.Emulator.MemoryController == MBC_CAMERA) {
        if (GB_CameraInit(m, (*m->config).debug_msg_enable) == 0)
            DebugMessage("Camera functions won't be emulated... How about some screen noise instead? :)");
    }
}

void GB_PowerOff(gb_machine* m)
{
    if (m->gb.Emulator.MemoryController == MBC_CAMERA)
        GB_CameraEnd(m);
    if (m->gb.Emulator.SGBEnabled)
        SGB_End(m);
    GB_SerialEnd(m);
    GB_SoundEnd(m);
    GB_CPUInterruptsEnd(m);
}

void GB_HardReset(gb_machine* m)
{
    GB_PowerOff(m);
    GB_ClearFrameBuffers(m);
    if (m->gb.Emulator.boot_rom_loaded)
        m->gb.Emulator.enable_boot_rom = 1;  // the boot ROM runs again
    GB_PowerOn(m);
}
