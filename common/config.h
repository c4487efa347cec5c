// User settings and the settings file Vantle.ini.
#pragma once

#include <string>

struct gb_machine;

#include "vantle/settings.h"

// Reads Vantle.ini and applies it (settings, palette colour, key assignments).
void Config_Load(gb_machine* m);
// Writes every setting to Vantle.ini.
void Config_Save(gb_machine* m);

// The settings file is a regular file of at most this size.
enum { CONFIG_MAX_FILE = 1 << 20 };

// The same on a named file. Config_LoadFrom returns 1 when the file was read.
// Config_SaveTo writes a temporary file beside `path` and renames it over the
// old one only when every write succeeded: returns 1 then, and 0 (the old
// file untouched) otherwise. A file that the last Config_LoadFrom found but
// could not read (too large, not a regular file, not readable) is never
// written: Config_SaveTo says so and returns 0. A missing or empty one is.
int Config_LoadFrom(gb_machine* m, const char* path);
int Config_SaveTo(gb_machine* m, const char* path);

// Where Vantle.ini lives: the program folder when it is writable (and not installed), else
// $XDG_CONFIG_HOME/vantle/ (default ~/.config/vantle/); the current
// directory when the program folder is unknown.
std::string Config_FilePath(void);
// Folder holding boot/ and screenshots/, with its trailing '/': the program
// folder when it is writable (and not installed), else $XDG_DATA_HOME/vantle/ (default
// ~/.local/share/vantle/, created when missing); "" when the program folder
// is unknown (files then go to the current directory).
std::string Config_DataFolder(void);
// Folder of save files that cannot be written beside their cartridge, with its trailing
// '/': $XDG_DATA_HOME/vantle/saves/ (default ~/.local/share/vantle/saves/); "" without a home.
std::string Config_SaveFolder(void);
// Folder of screenshots (and printer pages) with its trailing '/': for an installed
// program (or one whose folder is read-only) Vantle/ in the user's pictures folder when
// there is one; else "screenshots/" in the data folder, or ./screenshots/ when the
// program folder is unknown.
std::string Config_ScreenshotFolder(void);
// The user's pictures folder (XDG_PICTURES_DIR of $XDG_CONFIG_HOME/user-dirs.dirs, an
// existing folder other than $HOME) with its trailing '/', or "".
std::string Config_PicturesFolder(void);
// True when `folder` (with its trailing '/') is an installed program's: a bin/ beside
// share/vantle/. Such a folder is never written to, even when it is writable.
bool Config_InstalledFolder(const char* folder);

// SDL 1.2's name of a host key code 0-322 ("unknown key" for the others),
// the names the settings file stores.
const char* Config_KeyName(int key);

// ---- window places
// Where the desktop's windows were (Vantle.ini's [Windows] section: screen_x, screen_y,
// debugger_x, debugger_y, console_x, console_y, console_w, console_h). A place is known
// once read or remembered; only known places are written.
enum { WINDOW_SCREEN, WINDOW_DEBUGGER, WINDOW_CONSOLE, WINDOW_PLACES };
struct t_window_place {
    int x, y, w, h;  // w, h 0: the window's own size
    bool known;
};
extern t_window_place WindowPlaces[WINDOW_PLACES];
// The place of a window: the remembered one, else a default that keeps the three apart on
// a 1280x1024 screen (debugger on the left, the screen at x`screen_w`x`screen_h` to its
// right, the console under the screen).
t_window_place Config_WindowPlace(int window, int screen_w, int screen_h);
// Keeps a window's place (a size of 0 keeps none).
void Config_RememberWindow(int window, int x, int y, int w, int h);

// ---- key assignments from the controls editor
// Gives `key` to the player's control (P_KEY_SPEEDUP: the shared speed-up key). A key
// already used by another control (of any player, or the speed-up key) is swapped: that
// control takes this one's old key. Returns what to tell ("x is already used for B: B now
// takes z."), or "" when the key was free.
std::string Config_AssignKey(int player, int control, int key);
