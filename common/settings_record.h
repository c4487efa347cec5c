// The hosts' settings record (defined once for the desktop, the runner and the tests):
// the machine's settings (vantle/settings.h) and the desktop's windows' settings.
#pragma once

#include "vantle/settings.h"

// What only the desktop program's windows read.
struct t_desktop_config {
    int debugger_font_size;         // debugger panes, 5-15 points
    int debugger_io_win_font_size;  // I/O registers window, 5-15 points
    int screen_size;                // screen window scale, 1-8
    int enableblur;                 // the blur conversion is wanted (0/1)
    int realcolors;                 // the real-colours conversion is wanted (0/1)
    int mute_sound;                 // Options > Mute Sound is ticked (0/1)
    int fast_forward;               // the fast-forward toggle's speed: 2, 4 or 8 times, 0 unlimited
    int lookahead;                  // frames shown ahead of the machine, 0-3
    int rewind;                     // the last minute is kept for the rewind key (0/1)
};

// Both records in one: the machine is created reading its part (GB_MachineCreate(&EmulatorConfig)),
// and a copy of the machine's part can be put back (EmulatorConfig = saved).
struct t_host_config : t_config, t_desktop_config {
    using t_config::operator=;
};

// Start values: no debug messages, automatic hardware, no serial device, boot ROMs allowed,
// volume 64, all channels, a white monochrome palette; fonts 10 and 5, scale 2, blur
// wanted, no real colours; fast-forward 4 times, no look-ahead, rewind on.
extern t_host_config EmulatorConfig;
