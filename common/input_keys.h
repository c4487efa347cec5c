// Key assignments, the monochrome palette colour, the key words and the MBC7
// tilt. No window and no SDL: host keys are plain integer codes here, in SDL
// 1.2's numbering (the names the settings file stores); printable keys are
// their own character ('a', ';', '1').
#pragma once

#include "vantle/types.h"

enum _key_control_enum_ {
    P_KEY_A = 0,
    P_KEY_B = 1,
    P_KEY_START = 2,
    P_KEY_SELECT = 3,
    P_KEY_RIGHT = 4,
    P_KEY_LEFT = 5,
    P_KEY_UP = 6,
    P_KEY_DOWN = 7,
    P_NUM_KEYS = 8,
    P_KEY_SPEEDUP = 9
};

// Bits of the pressed-key words.
// clang-format off
enum {
    KEY_BIT_A = 0x01, KEY_BIT_B = 0x02, KEY_BIT_SELECT = 0x04, KEY_BIT_START = 0x08,
    KEY_BIT_UP = 0x10, KEY_BIT_RIGHT = 0x20, KEY_BIT_DOWN = 0x40, KEY_BIT_LEFT = 0x80,
    KEY_BIT_SPEEDUP = 0x400
};

// Host key codes with no character of their own (0 = no key).
enum {
    HOST_KEY_NONE = 0, HOST_KEY_TAB = 9, HOST_KEY_RETURN = 13, HOST_KEY_SPACE = 32,
    HOST_KEY_WORLD_95 = 255, HOST_KEY_KP0 = 256, HOST_KEY_KP1 = 257, HOST_KEY_KP2 = 258,
    HOST_KEY_KP4 = 260, HOST_KEY_KP6 = 262, HOST_KEY_KP8 = 264, HOST_KEY_KP_ENTER = 271,
    HOST_KEY_UP = 273, HOST_KEY_DOWN = 274, HOST_KEY_RIGHT = 275, HOST_KEY_LEFT = 276,
    HOST_KEY_PAGEDOWN = 281, HOST_KEY_F1 = 282, HOST_KEY_F5 = 286, HOST_KEY_RSHIFT = 303,
    HOST_KEY_LSHIFT = 304, HOST_KEY_RALT = 307, HOST_KEY_UNDO = 322,
    HOST_KEY_CODES = 323  // codes 0-322
};
// clang-format on

// Host key of each control, [player][control]; HOST_KEY_NONE = no key.
extern int player_key[4][P_NUM_KEYS];
extern int player_key_speedup;

// P_KEY_SPEEDUP reads/writes the shared speed-up key whatever the player.
// Out-of-range players or controls read as no key and are not stored.
int Config_Controls_Get_Key(int player, _key_control_enum_ keyindex);
void Config_Controls_Set_Key(int player, _key_control_enum_ keyindex, int key);

// Colour of the monochrome palette, 16 bits per component.
void menu_get_gb_palette(u16* red, u16* green, u16* blue);
void menu_set_gb_palette(u16 red, u16 green, u16 blue);

// Builds the four key words from a key-state array of `numkeys` entries
// indexed by host key code. Players 2-4 only when `multiplayer`.
void gb_input_read_keys(const u8* keystate, int numkeys, int multiplayer, int keys[4]);
// One step of the MBC7 accelerometer from the keypad (each argument 0/1).
void GB_Input_Update_MBC7(gb_machine* m, int up, int down, int right, int left);
