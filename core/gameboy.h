// The machine's central record: the CPU registers, the memory map and the emulator
// record (timing, cartridge hardware, LCD and serial state), with the I/O register indices.
#pragma once

#include "internal.h"

#include "vantle/types.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the register views assume a little-endian host");

typedef void (*mapper_write_fn)(gb_machine* m, u32 address, u32 value);
typedef u32 (*mapper_read_fn)(gb_machine* m, u32 address);
typedef void (*draw_scanline_fn_ptr)(gb_machine* m, s32 y);
// The device on the serial port: a byte sent to it, the byte it sends back.
typedef void (*serial_send_fn_ptr)(gb_machine* m, u32 byte);
typedef u32 (*serial_recv_fn_ptr)(gb_machine* m);

// The registers as six words, each holding 16 bits (the upper half stays 0): F in the low
// byte of AF (its bits 3-0 always 0), A above it. While the CPU runs, its hot loop keeps PC
// in a local and writes it back whenever it leaves for a slow path (core/cpu.cpp).
struct gb_cpu_16bit {
    u32 AF, BC, DE, HL, SP, PC;
};

// The same words byte by byte (little-endian host): the low byte of each word first,
// dummies over the unused upper halves, and from HL's on over SP and PC.
struct gb_cpu_8bit {
    u8 F, A, dummy1[2];
    u8 C, B, dummy2[2];
    u8 E, D, dummy3[2];
    u8 L, H, dummy4[8];
};

// F bit by bit: Z (7), N (6), H (5), C (4).
struct gb_cpu_flags {
    u8 always_zero : 4;
    u8 Carry : 1;
    u8 HalfCarry : 1;
    u8 Subtract : 1;
    u8 Zero : 1;
};

// The CPU's registers; cpu.cpp writes them, the debugger and save states read them.
union gb_cpu {
    gb_cpu_16bit Reg16;  // AF, BC, DE, HL, SP, PC
    gb_cpu_8bit Reg8;    // F, A, C, B, E, D, L, H
    gb_cpu_flags Flags;  // the flag bits of F
};

static_assert(sizeof(gb_cpu) == 24, "six 32-bit register words");

// What the CPU is doing (gb_emulator.cpu_state).
enum { CPU_RUNNING = 0, CPU_HALTED = 1, CPU_STOPPED = 2 };
// The colour DMA's state (gb_emulator.hdma_mode).
enum { HDMA_OFF = 0, HDMA_GENERAL = 1, HDMA_HBLANK = 2 };

enum { F_ZERO = 0x80, F_SUBTRACT = 0x40, F_HALFCARRY = 0x20, F_CARRY = 0x10 };

// One sprite of OAM as the hardware lays it out: Y + 16, X + 8, the tile number and the
// attribute byte (priority, flips, palette, bank). The code reads ObjAttrMem by offset.
struct gb_oam_entry {
    u8 Y, X, Tile, Info;
};

struct gb_oam {
    gb_oam_entry Sprite[40];
};

// The memory map: the storage behind each area and the banks mapped now. The bus is
// core/memory.cpp; the cartridge's banks are switched by its controller (core/mbc.cpp).
// Pointers lead into blocks made at load (core/rom.cpp) and are never saved: a save state
// stores bank numbers (core/state.cpp "MAP ").
struct gb_memory {
    u8* ROM_Base;           // the bank at 0x0000-0x3FFF: ROM_Switch[0], another for MBC1 mode 1 and MMM01
    u8* ROM_Switch[512];    // the image's 16 KB banks, into RomImage (null past ROM_Banks)
    u8 VideoRAM[0x4000];    // two 8 KB banks; the second (tile attributes, tiles) on colour hardware only
    u8* ExternRAM[16];      // cartridge RAM, 8 KB banks made at load (null past RAM_Banks)
    u8 WorkRAM[0x1000];     // 0xC000-0xCFFF (and its echo at 0xE000-0xEFFF)
    u8* WorkRAM_Switch[7];  // banks 1-7 for 0xD000-0xDFFF, 4 KB each; only bank 1 on monochrome models
    u8 ObjAttrMem[0xA0];    // OAM, 0xFE00-0xFE9F: 40 sprites of Y, X, tile, attributes
    u8 UnusableRAM[0x30];   // 0xFEA0-0xFECF, then 16 bytes that 0xFED0-0xFEFF repeat (the GBC model only)
    u8 IO_Ports[0x80];      // 0xFF00-0xFF7F by the *_REG indices below; reads of some are computed
    u8 HighRAM[0x80];       // 0xFF80-0xFFFE; the last byte is IE (GB_IE)

    u32 selected_rom;   // the ROM bank at 0x4000-0x7FFF (index into ROM_Switch); the controller writes it
    u32 selected_ram;   // the RAM bank at 0xA000-0xBFFF; MBC3 with mbc_mode 0: the clock register (0x08-0x0C)
    u32 selected_wram;  // SVBK's bank minus 1 (0-6), index into WorkRAM_Switch
    u32 selected_vram;  // VBK bit 0: the VideoRAM bank at 0x8000
    // The controller's mode bit (0 otherwise): MBC1 its banking mode (1: the second register
    // maps 0x0000 and the RAM too); MBC3 1 with a RAM bank at 0xA000, 0 with a clock register;
    // the camera 1 with its sensor registers at 0xA000.
    u32 mbc_mode;

    u8* VideoRAM_Curr;  // VideoRAM + 0x2000 * selected_vram
    u8* ROM_Curr;       // ROM_Switch[selected_rom] (null: no cartridge, reads 0xFF)
    u8* RAM_Curr;       // ExternRAM[selected_ram] (null without cartridge RAM)
    u8* WorkRAM_Curr;   // WorkRAM_Switch[selected_wram] (null: reads 0xFF, writes are dropped)

    u32 RAMEnabled;             // the cartridge RAM lock is open (mostly 0x0A to 0x0000-0x1FFF); 0 without RAM
    u32 ei_delay;               // EI ran: IME turns 1 after the next instruction
    u32 InterruptMasterEnable;  // IME: EI (delayed) and RETI set it, DI and an interrupt dispatch clear it

    mapper_write_fn MapperWrite;  // the controller's writes to 0x0000-0x7FFF and 0xA000-0xBFFF (GB_MapperSet)
    mapper_read_fn MapperRead;    // the controller's reads of 0xA000-0xBFFF
};

// The MBC3's clock. sec, min and hour hold whatever a game or a clock file wrote (any
// value: the tick counts on from it); days counts 0-511 (bit 8 is DH bit 0); carry is
// DH bit 7 (the day counter passed 511), halt DH bit 6 (the clock stands).
struct gb_mbc3_timer {
    u32 sec, min, hour, days, carry, halt;
};

// The MBC7's serial EEPROM, driven bit by bit through 0xA080 (core/mbc.cpp), and its tilt
// sensor. cs and sk are the chip-select and clock lines (bits 7 and 6 of the last write);
// state the EE_* step (0 idle, 1 opcode, 2 address, 3 data, 4 read out, 5 write pending);
// buffer the 16-bit shift register; idle 1 while waiting for the start bit; count the bits of
// the current step; code the 2-bit opcode (0 extended, 1 write, 2 read, 3 erase); address the
// word (0-255); writeEnable set by EWEN, cleared by EWDS; value the data-out line 0xA080
// reads (the bit read out, 1 when a write is done).
struct gb_mbc7_cart {
    u32 cs, sk, state, buffer, idle, count, code, address, writeEnable, value;
    u32 sensorX, sensorY;  // the accelerometer (0xA020-0xA050), 0x7FF level; the host's tilt keys move it
};

// The MMM01 multicart: the game's bank window, set by its menu before the lock. mask: the
// bank number bits the game's 0x2000 writes reach; offset: the game's first bank (0x0000
// shows it after the lock, the game's bank numbers add to it).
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

// The Game Boy Camera's sensor registers, 0xA000-0xA035 while mbc_mode is 1, as the game
// wrote them: 0 the control (3 takes a picture), 1-5 the sensor's settings, 6-53 the
// dithering matrix. A picture uses only bytes 1-2, as its brightness (core/camera.cpp).
struct gb_camera_cart {
    u8 reg[54];
};

// The registers the pixel pipeline reads (gb_lcd_log.start, gb_lcd_write.reg).
enum { PIPE_LCDC, PIPE_SCY, PIPE_SCX, PIPE_WY, PIPE_WX, PIPE_BGP, PIPE_OBP0, PIPE_OBP1, PIPE_REGS };
// Writes one transfer can take: one an M-cycle, a transfer lasts fewer than 300 dots.
enum { LCD_LOG_MAX = 160 };

// A write the CPU made to one of those registers during the transfer.
struct gb_lcd_write {
    u16 dot;  // the line dot it came at
    u8 reg;   // PIPE_*
    u8 value;
};

// The line whose transfer the CPU has touched: it is drawn dot by dot (core/pipeline.cpp)
// from the registers as they stood when the transfer began, changed at the dots written.
struct gb_lcd_log {
    u32 active;           // this line's transfer had a write (the rest: 0 when not)
    u32 count;            // writes in w
    u8 start[PIPE_REGS];  // the registers before the first write
    u32 window_line;      // the window row counter before the line was drawn (any line)
    gb_lcd_write w[LCD_LOG_MAX];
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
    gb_lcd_log log;   // the current line's writes during the transfer
};

// Everything else of the machine's hardware: the model and cartridge (set at load by
// core/rom.cpp), timing, the CPU's state, the colour DMA, the LCD and the serial port.
struct gb_emulator {
    u32 selected_hardware;      // the model setting at the last load: -1 (as u32) automatic, else HW_*
    u32 HardwareType;           // the model running, HW_GB ... HW_GBA (types.h), from the setting or the header
    char Title[17];             // the header's title, NUL-ended (12 bytes when the old licensee byte is 0x33)
    u32 ROM_Banks;              // 16 KB banks of the image: 2 << the header's ROM size code (2-512)
    u32 RAM_Banks;              // 8 KB banks of cartridge RAM: 0, 1, 4 or 16 (MBC2, MBC7: 1)
    u32 MemoryController;       // MBC_* (core/mbc.h), from the cartridge type byte
    u32 HasBattery;             // the cartridge RAM is kept in a .sav file
    u32 HasTimer;               // an MBC3 clock, kept in a .rtc file
    u32 mmm01_unlocked;         // MMM01: 1 while its menu may still set the game's banks, 0 once locked
    gb_mbc3_timer Timer;        // the running clock; the host's timer thread ticks it (under GB_RTCLock)
    gb_mbc3_timer LatchedTime;  // what the game reads: Timer copied by a 1 written to 0x6000-0x7FFF
    gb_mbc7_cart MBC7;          // MBC7 only: EEPROM wires and tilt sensor
    gb_mmm01_cart MMM01;        // MMM01 only: the game's bank window
    gb_mbc1_cart MBC1;          // MBC1 and HuC1: the raw bank registers
    gb_camera_cart CAM;         // camera only: sensor registers
    u32 rumble;                 // MBC5 with a motor: bit 3 of the last RAM bank write (the motor runs)
    u8* RomImage;               // the cartridge image, ROM_Banks * 16 KB, owned (freed at unload)
    char* save_filename;        // the cartridge's path without its extension: .sav and .rtc add to it
    u8* boot_rom;               // the boot ROM read at load (null: none), boot_rom_size bytes
    u32 boot_rom_loaded;        // a boot ROM was read: a reset maps it again
    u32 enable_boot_rom;        // the boot ROM lies over 0x0000-0x00FF (and 0x0200-0x08FF on GBC) until 0xFF50
    u32 gbc_in_gb_mode;         // colour hardware runs a monochrome game (CGBEnabled 0, its own renderer)
    // Colour palette memory as written through OCPD and BCPD (one byte per entry, 0-0xFF):
    // 8 palettes of 4 colours of 2 bytes, each colour a little-endian 15-bit word (red in
    // bits 0-4, green 5-9, blue 10-14), as the frame buffers hold pixels.
    u32 spr_pal[64];
    u32 bg_pal[64];
    u32 lcd_on;                           // the LCD runs (LCDC bit 7 as the LCD has taken it, core/video.cpp)
    draw_scanline_fn_ptr DrawScanlineFn;  // the renderer of the model and mode (GB_, GBC_, GBC_GB_, SGB_...)
    u32 hdma_mode;                        // HDMA_*: the colour DMA set up by HDMA5 and not yet finished
    u32 HBlankHDMAdone;                   // HBlank DMA: this HBlank's block is copied (cleared outside mode 0)
    // General DMA: stall steps (2 M-cycles each) before its first block, 28 at the HDMA5
    // write; 0 while that block is copied; -1 afterwards and while none runs.
    int gdma_preparation_time_countdown;
    u32 cpu_state;                     // CPU_RUNNING, CPU_HALTED or CPU_STOPPED
    u32 SGBEnabled;                    // the SGB or SGB2 model: packets on P1, the colourising renderer (set at load)
    u32 CGBEnabled;                    // colour mode: colour hardware not in gbc_in_gb_mode (0 on the other models)
    u32 DoubleSpeed;                   // KEY1: the CPU at double speed (an M-cycle is 2 dots instead of 4)
    s32 Clocks;                        // dots into the current LCD line (LCD off: into the blank frame)
    u32 DivCounter;                    // 16-bit counter behind DIV (its bits 8-15) and TIMA
    u32 timer_total_clocks;            // TIMA period in counter steps (TAC bits 1-0): 1024, 16, 64 or 256
    u32 timer_enabled;                 // TAC bit 2
    u32 timer_reload;                  // 1: TIMA overflowed this M-cycle (reads 0); 2: TMA loaded this M-cycle
    u32 irq_next_cycle;                // LCD and serial requests (IF bits) that reach IF at the next M-cycle
    u32 div_event_mask;                // counter bits that are all 0 when the timer or the sound sequencer may step
    u32 halt_bug;                      // HALT with IME clear and a pending interrupt: the next fetch keeps PC
    u32 joypad_low;                    // P1 input lines (bits 0-3) pulled low at the last joypad check
    u32 speed_switch_wait;             // M-cycles left of the pause after a speed switch
    u32 ScreenMode;                    // the LCD mode STAT bits 1-0 show: 0 HBlank, 1 VBlank, 2 OAM search, 3 transfer
    u32 CurrentScanLine;               // the LCD's line, 0-153 (LY shows it, but 0 from dot 4 of line 153 and LCD off)
    u32 serial_clocks;                 // bits shifted in the transfer under way (0-8)
    u32 serial_enabled;                // a transfer runs: SC bit 7 written as 1, cleared after the eighth bit
    u32 serial_total_clocks;           // system counter steps per bit of the internal clock
    u32 serial_device;                 // what is plugged into the port: 0 nothing, 1 the printer (settings)
    serial_send_fn_ptr SerialSend_Fn;  // the device's side of a transfer: gets the byte sent
    serial_recv_fn_ptr SerialRecv_Fn;  // gives the byte received (0xFF with nothing plugged in)
    u32 stat_signal;  // the STAT interrupt line (its selected sources OR-ed): a request only as it rises
    gb_lcd LCD;       // the LCD's timing state (core/video.cpp)
    // The run stops at the end of this step: a frame finished (VBlank, or a blank frame with
    // the LCD off), a step of the stopped CPU, a break, GB_MachineRequestStop. The run clears it.
    u32 FrameDrawn;
    u32 boot_rom_size;  // bytes in boot_rom
    gb_oam_dma OAMDMA;  // the sprite DMA (core/memory.cpp)
    u64 TotalClocks;    // dots (normal-speed clocks) since power-on: 4 per M-cycle, 2 at double speed
};

struct gb_context {
    gb_cpu CPU;            // registers
    gb_memory Memory;      // the memory map and its banks
    gb_emulator Emulator;  // model, cartridge, timing, LCD, DMA, serial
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
