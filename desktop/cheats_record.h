// The Cheats window (desktop/cheats_window.cpp) and input recording and playback
// (desktop/record.cpp), with their menu items.
#pragma once

#include <gtk/gtk.h>

// Adds File > Record Input, Record Input from Here, Stop Recording, Play Input and
// Options > Cheats to the main window's menus (after they are built from their description).
void cheats_record_menus(GtkUIManager* ui);

// Runs one frame of the machine for the driver: the frame's keys are recorded, or taken from
// the script being played, first. Returns what GB_MachineRunFrame returns.
unsigned int Record_RunFrame(void);
// The keys the driver gives player 1: those of the script while one plays, else `keys`.
int Record_FilterKeys(int keys);
// Stops a recording (writing its end) or a playback; nothing when neither runs.
void Record_Stop(void);

// Opens the Cheats window (or raises it).
void Cheats_OpenWindow(void);
