// Desktop emulation driver, screen window and keyboard input.
//
// The first half (key tables, palette colour, tilt, key words, frame slot,
// picture conversions, screenshot naming) is display-free and lives in the
// core library (gb/input_keys.cpp, gb/screen_filters.cpp), so the settings
// file and the tests can use it without a window. The second half needs SDL,
// OpenGL and GTK and exists only in the desktop programs (gb/gb_main.cpp).
#pragma once

#include <SDL/SDL_keysym.h>

#include <string>

#include "gameboy.h"

// ---- display-free ----------------------------------------------------------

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
enum {
    KEY_BIT_A = 0x01, KEY_BIT_B = 0x02, KEY_BIT_SELECT = 0x04, KEY_BIT_START = 0x08,
    KEY_BIT_UP = 0x10, KEY_BIT_RIGHT = 0x20, KEY_BIT_DOWN = 0x40, KEY_BIT_LEFT = 0x80,
    KEY_BIT_SPEEDUP = 0x400
};

// Host key of each control, [player][control]; 0 (SDLK_UNKNOWN) = no key.
extern SDLKey player_key[4][P_NUM_KEYS];
extern SDLKey player_key_speedup;

// P_KEY_SPEEDUP reads/writes the shared speed-up key whatever the player.
// Out-of-range players or controls read as no key and are not stored.
SDLKey Config_Controls_Get_Key(int player, _key_control_enum_ keyindex);
void Config_Controls_Set_Key(int player, _key_control_enum_ keyindex, SDLKey keysym);

// Colour of the monochrome palette, 16 bits per component.
void menu_get_gb_palette(u16* red, u16* green, u16* blue);
void menu_set_gb_palette(u16 red, u16 green, u16 blue);

// Builds the four key words from a key-state array of `numkeys` entries
// (SDL_GetKeyState). Players 2-4 only when `multiplayer`.
void gb_input_read_keys(const u8* keystate, int numkeys, int multiplayer, int keys[4]);
// One step of the MBC7 accelerometer from the keypad (each argument 0/1).
void GB_Input_Update_MBC7(int up, int down, int right, int left);

// Frame slot: may a paced frame start at `now` (ms) after one started at `lastticks`?
// Frames 0-6 of every 20 wait at least 16 ms, frames 7-19 at least 17 ms.
bool gb_frame_slot_open(u32 now, u32 lastticks, u32 framecount);
// Milliseconds until that slot opens (0 when open).
u32 gb_frame_slot_wait(u32 now, u32 lastticks, u32 framecount);

// Picture size of the current hardware type: 256x224 on SGB, else 160x144.
void gb_picture_size(int* w, int* h);
// Converts the finished frame for the current hardware type and display
// switches into 4-byte pixels (R, G, B, 0) at dst with the given pitch in bytes.
void gb_scr_convert(u8* dst, int pitch);
void gb_scr_writebuffer_sgb(u8* dst, int pitch);
void gb_scr_writebuffer_dmg_cgb(u8* dst, int pitch);
void gb_scr_writebuffer_dmg_cgb_blur(u8* dst, int pitch);
void gb_scr_writebuffer_dmg_cgb_realcolors(u8* dst, int pitch);
void gb_scr_writebuffer_dmg_cgb_blur_realcolors(u8* dst, int pitch);

// Folder of screenshots with its trailing '/': "screenshots/" in the data folder
// (beside the program when that is writable, else $XDG_DATA_HOME/vantle/),
// or ./screenshots/ when the program folder is unknown.
std::string gb_screenshot_folder(void);
// Creates the folder and its parents when missing; true when it exists afterwards.
bool gb_make_folder(const std::string& folder);
// First "screenshot%d.png" in `folder` from *number on that does not exist yet;
// *number is advanced past the names that exist.
std::string gb_screenshot_next_name(const std::string& folder, int* number);
// The same for any stem: first "<stem>%d.png" (the printer's pages use "printer").
std::string gb_next_free_name(const std::string& folder, const char* stem, int* number);
// The finished frame as 8-bit RGB with the plain conversion (w*h*3 bytes).
void gb_screenshot_rgb(u8* rgb, int w, int h);

// ---- desktop only (gb/gb_main.cpp) -----------------------------------------

extern int Keys[4];

int GB_MainLoad(const char* rom_path);
int GB_MainLoop(void* data);  // a GTK source function (gint, gpointer)
void GB_KillLoop(bool save);
void GB_TogglePause(void);
void GB_End(bool save);

int GB_Screen_Init(void);
void GB_ScreenSizeChanged(void);
void GB_Screen_WriteBuffer(void);
void GB_Screen_UpdateBuffer(void);
void GB_Screenshot(void);
void menu_change_gb_palette(void);

void GB_Input_Update(void);
