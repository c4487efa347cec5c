// User settings.
#pragma once

struct t_config {
    int debug_msg_enable;
    int debugger_font_size;
    int debugger_io_win_font_size;
    int screen_size;
    int hardware_type;
    int serial_device;
    int load_from_boot_rom;
    int enableblur;
    int realcolors;
    float volume;
    int chn_flags;
};

extern t_config EmulatorConfig;
