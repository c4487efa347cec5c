// The hosts' settings record: the desktop fills it from Vantle.ini, the runner and the
// tests set it directly, and each machine is created reading it.
#include "common/settings_record.h"

t_host_config EmulatorConfig = {
    GB_DefaultSettings(),
    {
        10,  // debugger_font_size
        5,   // debugger_io_win_font_size
        2,   // screen_size
        1,   // enableblur
        0,   // realcolors
        0,   // mute_sound
        4,   // fast_forward
        0,   // lookahead
        1,   // rewind
    },
};
