// Frame buffers, palettes, frame skipping and the scanline renderers.
#pragma once

#include "gameboy.h"

// 15-bit frame pixels as 8-bit RGB, each 5-bit component times 8: w x h pixels from rows
// `stride` pixels apart into rgb (w * h * 3 bytes).
void GB_FrameToRGB(const u16* src, int stride, int w, int h, u8* rgb);

void GB_SetPalette(gb_machine* m, u32 red, u32 green, u32 blue);
u32 GB_GameBoyGetGray(gb_machine* m, u32 number);
u32 gbc_getbgpalcolor(gb_machine* m, int pal, int color);
u32 gbc_getsprpalcolor(gb_machine* m, int pal, int color);

void Video_Frameskip(gb_machine* m, int n);
int Video_HaveToFrameskip(gb_machine* m);
void Video_FrameskipUpdate(gb_machine* m);

// gb_lcd_clock and gb_lcd_dots_to_next: core/lcd_inline.h.

// OAM has changed: the sprites of each line are searched again.
void GB_VideoOAMChanged(gb_machine* m);
// Clears both frame buffers to 0.
void GB_ClearFrameBuffers(gb_machine* m);
// The LCD has just been switched on (LCDC bit 7 from 0 to 1): the window line counter restarts.
void GB_VideoLCDSwitchedOn(gb_machine* m);

// ---- LCD timing: modes, LY, the STAT line, VBlank, the CPU's VRAM/OAM locks

// What the CPU cannot reach at the moment (GameBoy.Emulator.LCD.lock).
enum { LCD_LOCK_VRAM_READ = 1, LCD_LOCK_VRAM_WRITE = 2, LCD_LOCK_OAM_READ = 4, LCD_LOCK_OAM_WRITE = 8 };

// The LCD events that are due (out of line: rare next to the clock below).
void gb_lcd_events(gb_machine* m);
// Dots from now to the frame's end: the VBlank step, or a blank frame with the LCD off.
u32 gb_lcd_frame_end_dots(gb_machine* m);
// Puts the LCD where it stands at power-on for the model and LCDC.
void GB_LCDPowerOn(gb_machine* m);
// LCDC write: the LCD switch and the stored byte.
void GB_LCDWriteLCDC(gb_machine* m, u32 value);
// STAT write (with the monochrome models' spurious request).
void GB_LCDWriteSTAT(gb_machine* m, u32 value);
// LYC write.
void GB_LCDWriteLYC(gb_machine* m, u32 value);
// Re-evaluates the STAT interrupt line (a request on its rising edge only).
void GB_CheckStatSignal(gb_machine* m);
// Recomputes the LY=LYC bit of STAT.
void GB_CheckLYC(gb_machine* m);

void GB_ScreenDrawScanline(gb_machine* m, s32 y);
void GBC_ScreenDrawScanline(gb_machine* m, s32 y);
void GBC_GB_ScreenDrawScanline(gb_machine* m, s32 y);
void SGB_ScreenDrawScanline(gb_machine* m, s32 y);  // sgb_video.cpp

// Line y (0-143) of the monochrome picture as shade numbers 0-3 (BGP, OBP0 and OBP1 applied)
// into line[0..159], for a renderer that colours them itself. Line 0 restarts the window
// line counter. Lines past 143, skipped frames and the frame toggle are the caller's.
void GB_ScreenDrawShades(gb_machine* m, u16* line, s32 y);

// ---- caches of the renderers (gb_video) ----

struct MonoQuads {
    u64 key, candidate;
    bool built;
    u64 quad[256];
};

struct GbcColours {
    u32 bg_source[64], spr_source[64];
    u16 bg[32], spr[32];
    u32 pair[8][16];
    u32 built;  // pair palettes built, one bit each
    u64 quad[8][256];
    u32 quads_built;  // likewise the quad palettes
    bool stayed;      // the background palettes are those of the line before
    bool valid;
};

// Valid until OAM changes: every writer of OAM (the CPU, the sprite DMA, power-on, a state
// load, a test writing the record) calls GB_VideoOAMChanged when it changes a byte.
struct SpriteSearches {
    int height;
    bool valid;
    u8 searched[154];  // the line's entry below holds its search
    u8 count[154];
    int list[154][10];
};
