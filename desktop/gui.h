// The desktop program's GTK side: main window and menus, console and message
// boxes, the host key table. It drives the game through gb_main.h; the run state is there.
#pragma once

#include "gtk_windows.h"

#include <SDL/SDL_keysym.h>
#include <gtk/gtk.h>

// ---- main window (gui.cpp) ---------------------------------------------------

extern GtkWidget* MainWindow;
extern GtkWidget* MainWindowContainer;
extern int debugger_loaded;

void LoadMainWindow(void);
void ShowDebugger(void);
void HideDebugger(void);

int Screen_GetSize(void);
void Screen_SetSize(int size);
void Screen_ChangeSize(GtkRadioAction* action, GtkRadioAction* current, gpointer data);
void GB_ChangeHardware(GtkRadioAction* action, GtkRadioAction* current, gpointer data);
void GB_ChangeSerial(GtkRadioAction* action, GtkRadioAction* current, gpointer data);

// Runs the Load ROM file chooser: 1 and the path stored with SetSelectedROM when
// the user pressed Open, else 0.
int load_rom_dialog(void);

void menu_load_rom_button(void);
void menu_exit_rom_button(void);
void menu_exit_no_save_rom_button(void);
void menu_reset_button(void);
void menu_toggle_pause(void);
void menu_screenshot(void);
// Quit (the menu, Ctrl+Q, the main window's close): the handler main registered at start-up.
void menu_quit_button(void);
void Gui_SetQuit(void (*quit)(void));
void menu_toggle_sound(void);
void menu_about_dialog(void);
void ToggleDebugMessages(void);
void ToggleLoadFromBootROM(void);
void ToggleRealColors(void);
void ToggleBlur(void);
// Save states of the running game in the current slot (1-9), beside its save file.
void menu_save_state(void);
void menu_load_state(void);
void State_SetSlot(int slot);
// Starts the game in the file (a running one is stopped and saved first): 1 on success.
int StartGame(const char* path);
// A file URI dropped on a window: the game starts once the current event is handled.
void Gui_OpenDroppedUri(const char* uri);
void Gui_OpenDroppedFile(const char* path);

// ---- console and messages (gui.cpp) -------------------------------------------

extern GtkWidget* ConsoleWindow;
extern GtkTextBuffer* ConsoleBuffer;
extern int console_inited;

// From now on errors go to standard error and the console only: the program is
// ending where nobody may be there to close a box.
void GUI_MessageBoxesOff(void);
// Opens the console, or clears and raises it when it is already open.
void LoadConsoleWindow(void);
// Keeps the places of the debugger, the console and (with_screen) the screen window for Vantle.ini.
void Gui_RememberWindowPlaces(bool with_screen);

// ---- host key table (gui.cpp) -----------------------------------------------

struct _key_info_t {
    SDLKey key;        // 0 (SDLK_UNKNOWN): no key
    const char* name;  // shown in the controls editor
};

extern _key_info_t keyinfoarray[SDLK_LAST];
extern int keyinfoarraylen;

// Fills the table: "NO KEY" and the 99 keys that can be assigned.
void key_info_array_create(void);
// The key at an index, or 0 at or beyond the length.
SDLKey key_info_array_get_key_from_index(int index);
// Lookups by exact name or by key code; -1 (after an error box) when missing.
int key_info_array_get_key_from_name(const char* name);
int key_info_array_get_index_from_key(int key);
int key_info_array_get_index_from_name(const char* name);
// A one-column text list of every name, in table order.
GtkTreeModel* customize_controls_create_numbers_model(void);

// ---- sound options and controls editor (gui.cpp) --------------------------------

extern GtkWidget* SoundOptionsWindow;
extern int snd_options_inited;
extern GtkWidget* CustomizeControlsWindow;
extern int customize_controls_inited;

// Open the window, or raise it when it is open. The sound options apply when
// the window is closed; the controls editor stores each choice at once.
void menu_sound_options_window(void);
void menu_customize_controls_window(void);

// ---- game menus, screen window shortcuts, Help > Keys (gui.cpp), splash (main.cpp) ----

// Greys the menu items that need a game (running 0) or enables them (1).
void Gui_GameChanged(int running);
// A Ctrl (ctrl 1) or F key (SDL 1.2 code) pressed in the screen window: the menu action with
// that accelerator runs once the current event is handled; nothing for other keys.
void Gui_MenuShortcut(int key, int ctrl);
// Help > Keys: every key of the program in a table (key_table.h).
void menu_keys_window(void);
// Closes the splash window when it is open.
void Splash_Close(void);
