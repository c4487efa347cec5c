// Desktop emulation driver, SDL/OpenGL screen window and keyboard (desktop
// programs only). The display-free parts it builds on are in the core:
// input_keys.h (key tables, palette colour, key words) and screen_filters.h
// (frame slot, picture conversions, screenshot naming).
#pragma once

#include "common/input_keys.h"
#include "common/screen_filters.h"
#include "core/instance.h"

// The desktop's machine, reading EmulatorConfig.
extern gb_machine* gbm;

int GB_MainLoad(const char* rom_path);
int GB_MainLoop(void* data);  // a GTK source function (gint, gpointer)
void GB_KillLoop(bool save);
void GB_TogglePause(void);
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
void menu_change_gb_palette(void);

void GB_Input_Update(void);
