#include "debug.h"

_breakpoint_info GB_Breakpoints[GB_MAX_BREAKPOINTS];
int gb_breakpoint_array_len = 0;

int GB_Debug_Breakpoint_Check(u32 address)
{
    for (int i = 0; i < gb_breakpoint_array_len; i++) {
        if (GB_Breakpoints[i].active && GB_Breakpoints[i].address == address)
            return 1;
    }
    return 0;
}
