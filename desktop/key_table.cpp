// The desktop program's keys. The menu shortcuts are the accelerators of the main window's
// menus (gui.cpp), which the screen window passes on to the same actions; the screen
// window's own keys are read in GB_Input_Update (gb_main.cpp); the game's keys are
// the defaults of common/input_keys.cpp, changed in Options > Customize Controls.
#include "key_table.h"

#include <cstdio>

const gb_key_row gb_key_rows[] = {
    {"Menus and screen window", "Ctrl+L", "Load ROM"},
    {"Menus and screen window", "Ctrl+E", "Exit ROM and save"},
    {"Menus and screen window", "Ctrl+R", "Reset"},
    {"Menus and screen window", "Ctrl+P", "Pause / go on"},
    {"Menus and screen window", "F12", "Screenshot (screenshots/screenshotN.png)"},
    {"Menus and screen window", "F2", "Save state in the current slot"},
    {"Menus and screen window", "F3", "Load state from the current slot"},
    {"Menus and screen window", "Ctrl+1 ... Ctrl+9", "State slot 1-9"},
    {"Menus and screen window", "Ctrl+Q", "Quit"},
    {"Screen window", "Ctrl+F", "Full screen on / off"},
    {"Screen window", "Esc", "Leave full screen"},
    {"Debugger", "F7", "Stop a running game; then step one instruction a press (and refresh the panes)"},
    {"Debugger", "F8", "Breakpoint editor"},
    {"Debugger", "F4", "I/O registers window"},
    {"Debugger", "F5", "VRAM viewer"},
    {"Game (default)", "Arrow keys", "Joypad"},
    {"Game (default)", "X", "A"},
    {"Game (default)", "Z", "B"},
    {"Game (default)", "Return", "Start"},
    {"Game (default)", "Right Shift", "Select"},
    {"Game (default)", "Space (held)", "Speed up"},
    {"Game", "Keypad 8 / 2 / 4 / 6", "Tilt (motion-sensor cartridges)"},
};

const int gb_key_row_count = (int)(sizeof(gb_key_rows) / sizeof(gb_key_rows[0]));

void GB_KeyTablePrint(void)
{
    printf("| Where | Keys | What |\n");
    printf("|---|---|---|\n");
    for (int i = 0; i < gb_key_row_count; i++)
        printf("| %s | %s | %s |\n", gb_key_rows[i].where, gb_key_rows[i].keys, gb_key_rows[i].what);
}
