// Frame buffers, palettes, frame skipping, the scanline renderers and the LCD's timing.
#pragma once

#include "internal.h"

#include "gameboy.h"

// LCDC's bits below the LCD switch.
enum {
    LCDC_BG_ON = 0x01,           // the background shown (colour mode: background priority)
    LCDC_SPR_ON = 0x02,          // sprites shown
    LCDC_SPR_16 = 0x04,          // sprites 8x16
    LCDC_BG_MAP = 0x08,          // the background map at 0x9C00
    LCDC_TILES_UNSIGNED = 0x10,  // tile data at 0x8000, unsigned numbers
    LCDC_WIN_ON = 0x20,          // the window shown
    LCDC_WIN_MAP = 0x40          // the window map at 0x9C00
};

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
// The LCD's timing state of a record (a loaded save state) is one the LCD can be in: its
// next step at that step's dot, on a line where the step happens (the event loop relies on it).
bool GB_LCDStateSane(const gb_emulator& e);
// The LCD's OAM scan may be under way now: its next step is one of the scan's (a step that is
// due has run: the caller brought a lagging LCD up to date, or it was not behind).
bool GB_LCDMayScanOAM(const gb_emulator& e);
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

// The first ten sprites on line y for that sprite height, in OAM order, into list; returns
// how many.
int GB_VideoLineSprites(gb_machine* m, s32 y, int height, int* list);
// The registers the pixel pipeline reads, as they are now (PIPE_* order, PIPE_REGS bytes).
void GB_LCDRegistersNow(gb_machine* m, u8* regs);
// A CPU write to LCDC, SCY, SCX, WY, WX, BGP, OBP0 or OBP1 (I/O index reg): during the
// transfer the line is drawn dot by dot from then on.
void GB_LCDWriteRegister(gb_machine* m, u32 reg, u32 value);

// ---- caches of the renderers (gb_video) ----

// The quad palette of the monochrome renderer (a byte of four 2-bit colour numbers to four
// pixels in one word), built for a palette seen on two lines in a row.
struct MonoQuads {
    u64 key, candidate;  // the four 15-bit shades quad was built for; the ones seen last
    bool built;          // quad holds key's palette
    u64 quad[256];       // by byte (leftmost number in bits 7-6): four pixels, leftmost in the low 16 bits
};

// The colour palette memories (bg_pal, spr_pal) as pixels, converted again only when they
// change, with pair and quad palettes of the eight background palettes built when first used.
struct GbcColours {
    u32 bg_source[64], spr_source[64];  // the palette memories these colours were made from
    u16 bg[32], spr[32];                // 8 palettes x 4 colours, 15-bit
    u32 pair[8][16];                    // per background palette: two colour numbers to two pixels
    u32 built;                          // pair palettes built, one bit each
    u64 quad[8][256];                   // per background palette: four colour numbers to four pixels
    u32 quads_built;                    // likewise the quad palettes
    bool stayed;                        // the background palettes are those of the line before
    bool valid;                         // the sources were taken (false: convert at the next line)
};

// The transfer's length by the shape of the line (gb_pipeline_dots): the fine scroll, the
// window's WX or none, and the X of each sprite fetched, in the order they are reached.
enum { MODE3_SHAPE_SETS = 256, MODE3_SHAPE_WAYS = 4 };
struct Mode3Shape {
    u64 key[2];  // the shape's 16 bytes; all zero for an unused way (no shape has a zero key)
    u32 dots;
};
// Set by a hash of the key; in a set, the most recently found first.
struct Mode3Shapes {
    Mode3Shape set[MODE3_SHAPE_SETS][MODE3_SHAPE_WAYS];
};

// The sprites of each line (up to ten, OAM indices), kept while OAM and the sprite height
// stay: the LCD's mode 3 timing and the renderer both ask for each line. Every writer of
// OAM (the CPU, the sprite DMA, power-on, a state load, a test writing the record) calls
// GB_VideoOAMChanged when it changes a byte.
struct SpriteSearches {
    int height;         // the sprite height the searches used, 8 or 16
    bool valid;         // height is taken and OAM has not changed since
    u8 searched[154];   // the line's entry below holds its search
    u8 count[154];      // sprites found on the line
    int list[154][10];  // their OAM indices
};
