// Super Game Boy: command packets over P1, the command set, attribute files, multiplayer
// joypads, and the colourising renderer with its border (sgb_video.cpp).
#pragma once

#include "internal.h"

#include "gameboy.h"

enum {
    SGB_ATF_COUNT = 45,       // attribute files
    SGB_ATF_CELLS = 20 * 18,  // cells of one file, row-major
    SGB_SYS_PALETTES = 512,
    SGB_TRN_BYTES = 4096,  // one VRAM transfer
    SGB_DATA_SND_BYTES = 0x2000
};

struct sgb_info {
    // Packet receiver
    u32 sending;      // 1 while a packet is being received
    u32 continue_;    // both lines high since the last bit: a line going low is the next bit
    u32 currbit;      // 0-7
    u32 currbyte;     // 0-16
    u32 currpacket;   // packets of the current command received so far
    u32 numpackets;   // packets of the current command (7 until its first packet is in)
    u32 data[7][16];  // the current command's packets, one byte (0-0xFF) per entry
    u32 p1_last;      // bits 4-5 of the last P1 write: the lines as the receiver sees them

    // Joypads
    u32 multiplayer;     // 0 (one player), 2 or 4
    u32 read_joypad;     // rows selected since the last joypad advance (0x10 buttons, 0x20 directions)
    u32 current_joypad;  // 0-3
    u32 disable_sgb;     // ICON_EN switched reception off

    // Colours: game palettes 0-3 (entries 0-3), border palettes 4-7 (16 entries);
    // entry 0 of all eight is the common backdrop.
    u32 palette[8][16];
    u32 snes_palette[SGB_SYS_PALETTES][4];  // the system palettes PAL_TRN sends, 15-bit colours

    // Border: 256 tiles of 32 bytes (4 bits per pixel, SNES layout) and a 32x32 map
    // (bits 0-7 tile, 10-12 palette, 14 x flip, 15 y flip).
    u32 tile_data[256 * 32];
    u32 tile_map[32 * 32];
    u32 border_over_game;  // some border tile over the game picture has opaque pixels

    u32 curr_ATF;                                // the attribute file in use, 0-44
    u32 ATF_list[SGB_ATF_COUNT][SGB_ATF_CELLS];  // per 8x8 cell of the picture its palette, 0-3

    u32 freeze_screen;    // 0 none, 1 freeze, 2 black, 3 backdrop colour
    u32 attraction_mode;  // ATRC_EN's byte (1 at power-on); kept, nothing follows it
    u32 test_speed_mode;  // TEST_EN's byte; kept, nothing follows it

    // DATA_SND target (SNES work RAM bank 0, first 8 KB); nothing reads it.
    u32 bank0_used;  // sgb_bank0_ram was cleared for a first DATA_SND since power-on
    u8 sgb_bank0_ram[SGB_DATA_SND_BYTES];

    // The last VRAM transfer: the displayed tiles, 16 bytes per tile in map order.
    u8 sgb_screenbuffer[SGB_TRN_BYTES];
};

void SGB_Init(gb_machine* m);
void SGB_End(gb_machine* m);
void SGB_WriteP1(gb_machine* m, u32 value);
u32 SGB_ReadP1(gb_machine* m);
// The keys of the joypad the P1 lines show: player 1's, or with several joypads enabled
// the selected one's.
u32 SGB_JoypadKeys(gb_machine* m);
int SGB_MultiplayerIsEnabled(gb_machine* m);

void SGB_ExecuteCommand(gb_machine* m);
void SGB_ATTR_BLK(gb_machine* m);
void SGB_ATTR_LIN(gb_machine* m);
void SGB_ATTR_DIV(gb_machine* m);
void SGB_ATTR_CHR(gb_machine* m);
void SGB_ATTR_TRN(gb_machine* m);
// Copies the 256 tiles shown in the top-left of the current background map into
// sgb_screenbuffer, the way a VRAM transfer reads the screen.
void SGB_RenderScreenBuffer(gb_machine* m);

// Renderer and border (sgb_video.cpp). The border goes into both frame buffers; its opaque
// pixels over the game area are laid over every line drawn (also while the LCD is off).
u32 SGB_GetPixelColor(gb_machine* m, u32 x, u32 y, u32 palindex);
void SGB_ScreenDrawBorder(gb_machine* m);
