// Mode 3 as the hardware runs it: the background/window fetcher, the two pixel FIFOs and
// the sprite fetches that stall them, one dot at a time, with every register read at the
// dot the hardware reads it.
#pragma once

#include "internal.h"

#include "gameboy.h"

// The transfer starts at this line dot (VRAM reads stop for the CPU).
enum { PIPE_TRANSFER_AT = 80 };

// A pixel as the pipeline puts it out: the colour number (on monochrome-style lines already
// through BGP, OBP0 or OBP1: the shade), the palette, and where it came from.
// PIX_BLANK: the background and window switched off on a monochrome-style line.
enum { PIX_COLOUR = 0x03, PIX_PAL_SHIFT = 2, PIX_SPRITE = 0x20, PIX_BLANK = 0x40 };

// The transfer of line y, from the registers log.start changed by the writes of the log at
// their dots. Returns the dots it lasts (the last pixel goes out in the dot before). With
// out (160 pixels) it draws the line from VRAM and OAM as they are now. When the window
// showed and window_line is given, *window_line gets the window row of the next line.
u32 gb_pipeline_run(gb_machine* m, s32 y, const gb_lcd_log& log, u16* out, u32* window_line);

// The same for a transfer nobody wrote to: from the registers as they are now.
u32 gb_pipeline_untouched(gb_machine* m, s32 y, u16* out, u32* window_line);

// The dots the transfer of line y lasts with the registers as they are now and no write to
// them during it: the pipeline's answer, kept for the line's shape (fine scroll, window,
// sprite positions) so that lines of the same shape do not run it again.
u32 gb_pipeline_dots(gb_machine* m, s32 y);
