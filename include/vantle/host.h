// The seam between the machine and whatever hosts it.
//
// The machine declares these and never defines them. The desktop program
// provides them with GTK dialogs and SDL; the console host (tools/) provides
// them for the headless runner and the tests.
#pragma once

#include "vantle/types.h"
// The pause switch (gb_is_paused, gb_set_pause) and the pressed keys (GB_Input_Get)
// are the machine's own: the host sets them through the machine interface.
#include "vantle/machine.h"

// Message channels, printf style, 1024 bytes at most.
void ConsolePrint(const char* msg, ...) __attribute__((format(printf, 1, 2)));
void ErrorDialog(const char* msg, ...) __attribute__((format(printf, 1, 2)));
void DebugMessage(const char* msg, ...) __attribute__((format(printf, 1, 2)));

// Debugger and main window, after a break.
void GB_UpdateDebugger(void);
void PresentMainWindow(void);

// The program folder with its trailing '/', or null when unknown.
const char* GetRunningFolder(void);

// Folder holding the boot ROM images, with its trailing '/', or null: no boot ROMs.
const char* GB_BootRomFolder(void);

// Once-a-second host timer, started at power-on and stopped at power-off; each tick
// calls GB_MachineClockSecond. Returns 0 on success.
// A host without wall-clock time (the runner) starts nothing.
int GB_HostTimerStart(void);
void GB_HostTimerStop(void);

// Audio device: opened at power-on, closed at power-off. The callback pulls
// from the sound ring through GB_SoundCallback. A host without a device (the
// runner, tests) opens nothing and drains the ring itself.
// When no device can be opened the game runs silent: the console says why, once.
int GB_HostAudioOpen(void);  // 0 on success
void GB_HostAudioClose(void);
void GB_HostAudioLock(void);
void GB_HostAudioUnlock(void);
// 1 while an audio device plays the sound; 0 when none is open. When opening one failed,
// GB_SoundDeviceError gives the reason ("" otherwise) for the sound options to show.
int GB_SoundDeviceOpen(void);
const char* GB_SoundDeviceError(void);

// Folder for save files that cannot be written beside the cartridge (with its trailing
// '/'), also read first at load; null when the host has none.
const char* GB_SaveFallbackFolder(void);
