// What the model is and which mode it runs in. Colour hardware (the colour model and the
// Advance) runs a colour game in colour mode and a monochrome one in its compatibility
// mode; the colour registers (banks, double speed, HDMA, palettes) act only in colour mode.
#pragma once

#include "internal.h"

#include "gameboy.h"

// The colour model or the Advance, whatever the game.
inline bool gb_colour_hardware(u32 hardware) { return hardware == HW_GBC || hardware == HW_GBA; }
inline bool gb_colour_hardware(const gb_emulator& e) { return gb_colour_hardware(e.HardwareType); }

// Colour hardware running a colour game.
inline bool gb_colour_mode(const gb_emulator& e) { return e.CGBEnabled != 0; }
