// Desktop emulation driver, SDL/OpenGL screen window and keyboard (desktop
// programs only), and the run state of the program. It calls no window of the
// GTK side: what it needs from there comes through the hooks registered at start-up.
// The display-free parts it builds on are in common/: input_keys.h (key tables,
// palette colour, key words) and screen_filters.h (frame slot, picture conversions,
// screenshot naming).
#pragma once

#include <cstddef>

#include "vantle/types.h"

// The desktop's machine, reading EmulatorConfig.
extern gb_machine* gbm;

// What the screen window asks of the rest of the program.
struct gb_driver_hooks {
    void (*open_dropped_file)(const char* path);  // a file dropped on the screen window
    void (*open_dropped_uri)(const char* uri);    // a file URI dropped on it
    void (*quit)(void);                           // Ctrl+Q
    void (*screen_lost)(void);                    // the screen window failed: the end, without message boxes
    void (*save_state)(void);                     // F2
    void (*load_state)(void);                     // F3
    void (*set_state_slot)(int slot);             // Ctrl+1 ... Ctrl+9
    void (*menu_shortcut)(int key, int ctrl);     // another Ctrl or F key: the menu's action, if any
    void (*game_changed)(int running);            // a game started (1) or ended (0)
};
// Registers the hooks (a copy is kept); a null hook is not called.
void GB_DriverSetHooks(const gb_driver_hooks* hooks);

// ---- run state ----------------------------------------------------------------

const char* GetSelectedROM(void);
// Stores a copy of path (null clears it).
void SetSelectedROM(const char* path);
int GB_IsRunning(void);
int Game_Is_Running(void);
void GB_SetRunning(int value);
// Stops the running game with saving (the screen window was closed).
void ExitRom(void);

// ---- driver -------------------------------------------------------------------

int GB_MainLoad(const char* rom_path);
int GB_MainLoop(void* data);  // a GTK source function (gint, gpointer)
void GB_KillLoop(bool save);
void GB_TogglePause(void);
// Resets the running game (the cartridge kept); the frame count of this second starts again.
void GB_Reset(void);
// Stops the running game (saving when asked) and releases the screen; once per game.
void GB_End(bool save);
// The end of the program: a running game is stopped and saved, a stop already asked for
// (and not yet served by the driver) is carried out as asked. Without the screen (the
// display is lost) the screen window is not touched.
void GB_EndAtExit(bool with_screen);
// The screen window failed (an X error on its display): the program ends from the driver.
void GB_ScreenLost(void);
// Stops a loaded game at once, with the save a pending stop asked for (else saving).
void GB_StopNow(void);

int GB_Screen_Init(void);
void GB_ScreenSizeChanged(void);
void GB_Screen_WriteBuffer(void);
void GB_Screen_UpdateBuffer(void);
void GB_Screenshot(void);
// Converts and draws the last frame again (a display option changed, a state was loaded).
void GB_Screen_Refresh(void);
// The screen window takes the keyboard focus as soon as it is on screen.
void GB_Screen_Focus(void);

void GB_Input_Update(void);

// The gamepad page: looks for pads anew (those plugged in since are found) and returns how
// many there are; pad n's name (null: no pad n); pad n's state read now (false: no pad n).
struct gb_pad_state;
int GB_PadsRescan(void);
const char* GB_PadName(int n);
bool GB_PadRead(int n, gb_pad_state* out);

// The screen window's place is kept for the next load and Vantle.ini (no window: nothing).
void GB_ScreenRememberPlace(void);

// ---- webcam (camera_capture.cpp) ------------------------------------------------

// Installs the webcam as the Game Boy Camera's picture source in `vantle` (the first
// webcam, or the device or video file VANTLE_CAMERA_DEVICE names); `vantle-nocam`
// installs nothing, so its pictures are noise.
void GB_CameraUseHostCapture(void);
// Where the webcam's notices go (no device, no frame: they need no answer): detail is the
// full text; null (the start) sends them to ErrorDialog.
void GB_CameraSetNotice(void (*notice)(const char* detail));

// ---- screen window: caption, scale, full screen, sound switch ----------------------

// The largest scale of the menu and of Vantle.ini's screen_size.
enum { GB_SCREEN_MAX_SCALE = 8 };
// The caption: "Vantle" without a name, "Vantle - NAME - Paused", "Vantle - NAME - N fps",
// or "Vantle - NAME" before the first second (fps < 0).
void GB_CaptionText(char* out, size_t size, const char* name, int paused, int fps);
// Where a pw x ph picture goes in a win_w x win_h window: the largest whole scale that
// fits (at least 1), in the middle.
void GB_PictureRect(int win_w, int win_h, int pw, int ph, int* x, int* y, int* w, int* h);
// The screen window is in full screen (Ctrl+F; Esc or Ctrl+F leave it).
int GB_ScreenFullscreen(void);
// Mutes or unmutes the running game as EmulatorConfig.mute_sound says.
void GB_ApplyMute(void);
