// The machine's settings, one record filled by the host (the desktop reads them
// from Vantle.ini, the runner and the tests set them directly). The machine
// reads hardware_type, load_from_boot_rom, serial_device and mono_colour when a
// cartridge is loaded or powered on, debug_msg_enable, volume and chn_flags as it runs.
#pragma once

struct t_config {
    int debug_msg_enable;      // debug messages are shown (0/1)
    int hardware_type;         // model for the next load: -1 automatic, 0-5 (HW_GB ... HW_GBA)
    int serial_device;         // 0 none, 1 Game Boy Printer
    int load_from_boot_rom;    // run a boot ROM image when one is available (0/1)
    float volume;              // output volume 0-128 (128 = unchanged level)
    int chn_flags;             // bit k set: sound channel k + 1 is heard
    unsigned int mono_colour;  // light colour of the monochrome (HW_GB) palette, 0xRRGGBB
};

// The start values: no debug messages, automatic hardware, no serial device, boot ROMs
// allowed, volume 64, all channels, a white monochrome palette.
t_config GB_DefaultSettings(void);
