// The machine's central record: the CPU registers, the memory map and the emulator
// record (timing, cartridge hardware, LCD and serial state), with the I/O register indices.
#pragma once

#include "vantle/types.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the register views assume a little-endian host");

typedef void (*mapper_write_fn)(gb_machine* m, u32 address, u32 value);
typedef u32 (*mapper_read_fn)(gb_machine* m, u32 address);
typedef void (*draw_scanline_fn_ptr)(gb_machine* m, s32 y);
// The device on the serial port: a byte sent to it, the byte it sends back.
typedef void (*serial_send_fn_ptr)(gb_machine* m, u32 byte);
typedef u32 (*serial_recv_fn_ptr)(gb_machine* m);

struct gb_cpu_16bit {
    u32 AF, BC, DE, HL, SP, PC;
};

struct gb_cpu_8bit {
    u8 F, A, dummy1[2];
    u8 C, B, dummy2[2];
    u8 E, D, dummy3[2];
    u8 L, H, dummy4[8];
};

struct gb_cpu_flags {
    u8 always_zero : 4;
    u8 Carry : 1;
    u8 HalfCarry : 1;
    u8 Subtract : 1;
    u8 Zero : 1;
};

union gb_cpu {
    gb_cpu_16bit Reg16;
    gb_cpu_8bit Reg8;
    gb_cpu_flags Flags;
};

static_assert(sizeof(gb_cpu) == 24, "six 32-bit register words");

// What the CPU is doing (gb_emulator.cpu_state).
enum { CPU_RUNNING = 0, CPU_HALTED = 1, CPU_STOPPED = 2 };
// The colour DMA's state (gb_emulator.hdma_mode).
enum { HDMA_OFF = 0, HDMA_GENERAL = 1, HDMA_HBLANK = 2 };

enum { F_ZERO = 0x80, F_SUBTRACT = 0x40, F_HALFCARRY = 0x20, F_CARRY = 0x10 };

struct gb_oam_entry {
    u8 Y, X, Tile, Info;
};

struct gb_oam {
    gb_oam_entry Sprite[40];
};

struct gb_memory {
    u8* ROM_Base;
    u8* ROM_Switch[512];
    u8 VideoRAM[0x4000];
    u8* ExternRAM[16];
    u8 WorkRAM[0x1000];
    u8* WorkRAM_Switch[7];
    u8 ObjAttrMem[0xA0];
    u8 UnusableRAM[0x30];
    u8 IO_Ports[0x80];
    u8 HighRAM[0x80];

    u32 selected_rom;
    u32 selected_ram;
    u32 selected_wram;
    u32 selected_vram;
    u32 mbc_mode;

    u8* VideoRAM_Curr;
    u8* ROM_Curr;
    u8* RAM_Curr;
    u8* WorkRAM_Curr;

    u32 RAMEnabled;
    u32 ei_delay;
    u32 InterruptMasterEnable;

    mapper_write_fn MapperWrite;
    mapper_read_fn MapperRead;
};

struct gb_mbc3_timer {
    u32 sec, min, hour, days, carry, halt;
};

struct gb_mbc7_cart {
    u32 cs, sk, state, buffer, idle, count, code, address, writeEnable, value;
    u32 sensorX, sensorY;
};

struct gb_mmm01_cart {
    u32 mask, offset;
};

// Raw bank registers of the MBC1 (and the HuC1's IR switch); the mapping is derived from them.
struct gb_mbc1_cart {
    u32 bank1;      // 0x2000-0x3FFF, five bits
    u32 bank2;      // 0x4000-0x5FFF, two bits
    u32 multicart;  // 1 MB compilation wiring: bank1 four bits wide, bank2 at bits 4-5
    u32 ir_mode;    // HuC1: 0xA000-0xBFFF shows the infrared port instead of RAM
};

// Sprite attribute DMA (0xFF46), one byte per M-cycle.
struct gb_oam_dma {
    u32 source;    // first source address of the running copy
    u32 pending;   // source of a copy that is starting
    u32 starting;  // M-cycles until the pending copy takes over (0 = none)
    u32 running;   // a copy owns OAM
    u32 index;     // bytes copied so far
};

struct gb_camera_cart {
    u8 reg[54];
};

// The LCD controller's timing state beyond the registers (see core/video.cpp).
struct gb_lcd {
    u32 step;         // the next event of the line
    u32 next_dot;     // line dot (Clocks) at which it happens
    u32 mode3_end;    // line dot at which this line's mode 3 ends
    u32 irq_mode;     // the mode the STAT interrupt sources see (4: none)
    u32 ly_compare;   // the LY value compared with LYC, 0xFFFFFFFF while the comparator rests
    u32 lock;         // LCD_LOCK_* bits: what the CPU cannot reach now
    u32 frame_dots;   // LCD on: dots from the last finished frame to the start of this line
    u32 window_line;  // the window's own line counter (0xFFFFFFFF: row -1)
};

struct gb_emulator {
    u32 selected_hardware;
    u32 HardwareType;
    char Title[17];
    u32 ROM_Banks;
    u32 RAM_Banks;
    u32 MemoryController;
    u32 HasBattery;
    u32 HasTimer;
    u32 mmm01_unlocked;
    gb_mbc3_timer Timer;
    gb_mbc3_timer LatchedTime;
    gb_mbc7_cart MBC7;
    gb_mmm01_cart MMM01;
    gb_mbc1_cart MBC1;
    gb_camera_cart CAM;
    u32 rumble;
    u8* RomImage;
    char* save_filename;
    u8* boot_rom;
    u32 boot_rom_loaded;
    u32 enable_boot_rom;
    u32 gbc_in_gb_mode;
    u32 spr_pal[64];
    u32 bg_pal[64];
    u32 lcd_on;
    draw_scanline_fn_ptr DrawScanlineFn;
    u32 hdma_mode;
    u32 HBlankHDMAdone;
    int gdma_preparation_time_countdown;
    u32 cpu_state;
    u32 SGBEnabled;
    u32 CGBEnabled;
    u32 DoubleSpeed;
    s32 Clocks;              // dots into the current LCD line (LCD off: into the blank frame)
    u32 DivCounter;          // 16-bit counter behind DIV (its bits 8-15) and TIMA
    u32 timer_total_clocks;  // TIMA period in counter steps (TAC bits 1-0): 1024, 16, 64 or 256
    u32 timer_enabled;       // TAC bit 2
    u32 timer_reload;        // 1: TIMA overflowed this M-cycle (reads 0); 2: TMA loaded this M-cycle
    u32 div_event_mask;      // counter bits that are all 0 when the timer or the sound sequencer may step
    u32 halt_bug;            // HALT with IME clear and a pending interrupt: the next fetch keeps PC
    u32 joypad_low;          // P1 input lines (bits 0-3) pulled low at the last joypad check
    u32 speed_switch_wait;   // M-cycles left of the pause after a speed switch
    u32 ScreenMode;
    u32 CurrentScanLine;
    u32 serial_clocks;  // bits shifted in the transfer under way
    u32 serial_enabled;
    u32 serial_total_clocks;  // system counter steps per bit of the internal clock
    u32 serial_device;
    serial_send_fn_ptr SerialSend_Fn;
    serial_recv_fn_ptr SerialRecv_Fn;
    u32 stat_signal;
    gb_lcd LCD;
    u32 FrameDrawn;
    u32 boot_rom_size;  // bytes in boot_rom
    gb_oam_dma OAMDMA;
    u64 TotalClocks;  // dots (normal-speed clocks) since power-on: 4 per M-cycle, 2 at double speed
};

struct gb_context {
    gb_cpu CPU;
    gb_memory Memory;
    gb_emulator Emulator;
};

// gb_context is one part of the machine instance (core/instance.h), which holds the
// rest. Save states (core/state.cpp) store it field by field: a new field needs a load
// rule there (a test checks that every byte has one).

// I/O register indices into IO_Ports.
// clang-format off
enum {
    P1_REG = 0x00, SB_REG = 0x01, SC_REG = 0x02, DIV_REG = 0x04, TIMA_REG = 0x05, TMA_REG = 0x06,
    TAC_REG = 0x07, IF_REG = 0x0F, NR52_REG = 0x26, LCDC_REG = 0x40, STAT_REG = 0x41, SCY_REG = 0x42,
    SCX_REG = 0x43, LY_REG = 0x44, LYC_REG = 0x45, DMA_REG = 0x46, BGP_REG = 0x47, OBP0_REG = 0x48,
    OBP1_REG = 0x49, WY_REG = 0x4A, WX_REG = 0x4B, KEY1_REG = 0x4D, VBK_REG = 0x4F, HDMA1_REG = 0x51,
    HDMA2_REG = 0x52, HDMA3_REG = 0x53, HDMA4_REG = 0x54, HDMA5_REG = 0x55, RP_REG = 0x56,
    BCPS_REG = 0x68, BCPD_REG = 0x69, OCPS_REG = 0x6A, OCPD_REG = 0x6B, SVBK_REG = 0x70
};
// clang-format on

#define GB_IE (m->gb.Memory.HighRAM[127])
