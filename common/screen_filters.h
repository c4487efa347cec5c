// Frame slot rule, the screen window's picture conversions and screenshot
// naming. No window needed: the desktop driver and the tests share these.
#pragma once

#include <string>

#include "vantle/types.h"

// The screen window's conversions: blur (neighbour mix) and real colours (the colour
// screen's tint), each 0 or 1.
extern u32 blur, realcolors;
void Video_EnableBlur(bool enable);
void Video_EnableRealColors(bool enable);

// Frame slot: may a paced frame start at `now` (ms) after one started at `lastticks`?
// Frames 0-6 of every 20 wait at least 16 ms, frames 7-19 at least 17 ms.
bool gb_frame_slot_open(u32 now, u32 lastticks, u32 framecount);
// Milliseconds until that slot opens (0 when open).
u32 gb_frame_slot_wait(u32 now, u32 lastticks, u32 framecount);

// Converts the finished frame for the current hardware type and display
// switches into 4-byte pixels (R, G, B, 0) at dst with the given pitch in bytes.
void gb_scr_convert(gb_machine* m, u8* dst, int pitch);
void gb_scr_writebuffer_sgb(gb_machine* m, u8* dst, int pitch);
void gb_scr_writebuffer_dmg_cgb(gb_machine* m, u8* dst, int pitch);
void gb_scr_writebuffer_dmg_cgb_blur(gb_machine* m, u8* dst, int pitch);
void gb_scr_writebuffer_dmg_cgb_realcolors(gb_machine* m, u8* dst, int pitch);
void gb_scr_writebuffer_dmg_cgb_blur_realcolors(gb_machine* m, u8* dst, int pitch);

// First "screenshot%d.png" in `folder` (with its trailing '/') from *number on
// that does not exist yet (gb_next_free_name); *number is advanced past the names that exist.
std::string gb_screenshot_next_name(const std::string& folder, int* number);
