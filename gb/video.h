// Frame buffers, palettes, frame skipping and the scanline renderers.
#pragma once

#include "gameboy.h"

enum { FB_WIDTH = 256, FB_HEIGHT = 224 };

extern u16 framebuffer[2][FB_WIDTH * FB_HEIGHT];
extern u32 cur_fb;
extern u32 framebuffer_bgcolor0[256];
extern u32 framebuffer_bgpriority[256];
extern u32 window_current_line;
extern u16 gbpalettes[4];
extern u32 blur, realcolors;
extern u32 frames_to_skip, frames_skipped;

void GB_SetPalette(u32 red, u32 green, u32 blue);
u32 GB_GameBoyGetGray(u32 number);
u32 gbc_getbgpalcolor(int pal, int color);
u32 gbc_getsprpalcolor(int pal, int color);

void Video_EnableBlur(bool enable);
void Video_EnableRealColors(bool enable);
void Video_Frameskip(int n);
int Video_HaveToFrameskip(void);
void Video_FrameskipUpdate(void);

// Advances the LCD by `dots` clocks (4 per M-cycle, 2 at double speed).
void gb_lcd_clock(u32 dots);

// Clears both frame buffers to 0.
void GB_ClearFrameBuffers(void);
// The LCD has just been switched on (LCDC bit 7 from 0 to 1): the window line counter restarts.
void GB_VideoLCDSwitchedOn(void);

void GB_ScreenDrawScanline(s32 y);
void GBC_ScreenDrawScanline(s32 y);
void GBC_GB_ScreenDrawScanline(s32 y);
void SGB_ScreenDrawScanline(s32 y);
