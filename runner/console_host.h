// Console implementation of the host seam, for the headless runner and the tests.
#pragma once

#include <string>

#include "common/settings_record.h"
#include "vantle/types.h"

// The console host's machine, reading EmulatorConfig (the runner's and the tests').
extern gb_machine* gbm;

// Console and error text go to stderr unless quiet.
void console_set_quiet(bool quiet);
// Everything ConsolePrint, ErrorDialog and DebugMessage print is also appended here while capturing.
void console_capture_begin(void);
std::string console_capture_end(void);
// Text of the last ErrorDialog.
const std::string& console_last_error(void);
int console_error_count(void);

// Folder of boot ROM images (trailing '/' added), or null for none.
void console_set_boot_folder(const char* folder);
// Fallback folder for save files that cannot be written beside the cartridge (none: null).
void console_set_save_folder(const char* folder);
