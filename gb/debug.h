// Breakpoints.
#pragma once

#include "gameboy.h"

struct _breakpoint_info {
    int active;
    u32 address;
    char description[64];
};

enum { GB_MAX_BREAKPOINTS = 256 };

extern _breakpoint_info GB_Breakpoints[GB_MAX_BREAKPOINTS];
extern int gb_breakpoint_array_len;

int GB_Debug_Breakpoint_Check(u32 address);
