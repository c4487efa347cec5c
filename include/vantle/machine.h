// The machine, as every host drives it: the desktop program, vantle-headless,
// the tests and the fuzzer. Nothing else of the core needs to be called to
// load, run and watch a cartridge; the frame loop lives here, once.
//
// The machine reports back through the host seam (host.h): message channels,
// the debugger hooks, the timer and the audio device.
#pragma once

#include <string>

#include "vantle/settings.h"
#include "vantle/types.h"

// ---- the instance ----------------------------------------------------------

// A new machine, with nothing loaded. It reads its settings from *config, which the host
// owns and keeps alive as long as the machine (null: the start values of settings.h).
gb_machine* GB_MachineCreate(t_config* config);
// Seeds the machine's random numbers (power-on RAM and palettes, the camera's noise); a new
// machine starts as if seeded with 1. The same seed gives the numbers rand() gives after srand().
void GB_MachineSeed(gb_machine* m, u32 seed);
// Stops the game without saving, frees the cartridge and the machine.
void GB_MachineDestroy(gb_machine* m);

// ---- cartridge -------------------------------------------------------------

enum { GB_LOAD_OK = 0, GB_LOAD_UNREADABLE = 1, GB_LOAD_REFUSED = 2 };

// Loads an image from a heap buffer (malloc); on GB_LOAD_OK the machine owns it, else it is freed.
int GB_MachineLoad(gb_machine* m, u8* image, u32 size);
// Reads the file and loads it, with the symbol file NAME.sym beside it; with_saves: the .sav/.rtc files beside it are read now, written at a saving stop.
int GB_MachineLoadFile(gb_machine* m, const char* path, int with_saves);
// Why the last GB_MachineLoadFile could not read its file ("" after a read):
// "No such file or directory", "it is a folder", "it is larger than 8 MiB", ...
const char* GB_MachineLoadError(gb_machine* m);
// Frees the cartridge (the machine must be off).
void GB_MachineUnload(gb_machine* m);
// A cartridge is loaded.
int GB_MachineIsLoaded(gb_machine* m);
// Writes the battery RAM and clock files (when the cartridge was loaded with saves).
void GB_MachineSave(gb_machine* m);
// Called by the host often (each pass of its loop, paused or not) with a millisecond
// clock: saves the battery RAM and the clock GB_AUTOSAVE_QUIET_MS after the game last
// changed them (at the latest GB_AUTOSAVE_LONGEST_MS after the first change), so that a
// crash loses seconds of play. The RAM is compared every GB_AUTOSAVE_CHECK_MS.
enum { GB_AUTOSAVE_CHECK_MS = 500, GB_AUTOSAVE_QUIET_MS = 3000, GB_AUTOSAVE_LONGEST_MS = 30000 };
void GB_MachineAutoSave(gb_machine* m, u32 now_ms);

// ---- power -----------------------------------------------------------------

// Brings the loaded cartridge to its power-on state: clock count 0, not paused, no stop pending.
void GB_MachinePowerOn(gb_machine* m);
// Stops the devices (sound, serial, SGB, camera, timer).
void GB_MachinePowerOff(gb_machine* m);
// Reset with the cartridge kept (the boot ROM runs again when there is one).
void GB_MachineReset(gb_machine* m);
// The end of a game: the optional save, power-off, unload.
void GB_MachineStop(gb_machine* m, int save);

// ---- running ---------------------------------------------------------------

// What ended a run: bits, more than one may be set.
enum {
    GB_STOP_FRAME = 0x01,   // a frame was completed, or a frame's time (70224 dots) passed without one
                            // (also each step of a stopped CPU)
    GB_STOP_BREAK = 0x02,   // a breakpoint or an undefined opcode paused the machine
    GB_STOP_CLOCKS = 0x04,  // TotalClocks reached the limit
    GB_STOP_PC = 0x08,      // the next instruction is at the address asked for
    GB_STOP_OPCODE = 0x10,  // the next instruction starts with the byte asked for
    GB_STOP_STEPS = 0x20,   // the step budget ran out
    GB_STOP_HOST = 0x40,    // the host asked (GB_MachineRequestStop)
    GB_STOP_PAUSED = 0x80   // nothing ran: the machine is paused
};

// Stop conditions of GB_MachineRun; a zero field (or -1 for pc and opcode) is no limit.
struct gb_run_limits {
    u32 frames;  // completed frames
    u64 clocks;  // TotalClocks value to stop at (dots since power-on)
    s32 pc;      // stop before executing at this address
    s32 opcode;  // stop before executing an instruction whose first byte is this
    u32 steps;   // CPU steps (instructions, halted slices)
};
// Limits with nothing set: pc and opcode -1, the rest 0.
gb_run_limits GB_RunLimitsNone(void);

// Runs until one completed frame (or a break or host stop). Returns the GB_STOP_ bits.
u32 GB_MachineRunFrame(gb_machine* m);
// Runs until a limit is met, a break, or a host stop. Returns the GB_STOP_ bits.
u32 GB_MachineRun(gb_machine* m, const gb_run_limits* limits);
// Executes one instruction even while paused (the debugger's single step). Returns the GB_STOP_ bits.
u32 GB_MachineStep(gb_machine* m);
// Makes the current run return after the step in progress (for device hooks such as a serial monitor).
void GB_MachineRequestStop(gb_machine* m);
// The GB_STOP_ bits of the last run or step.
u32 GB_MachineStopReason(gb_machine* m);
// Dots (normal-speed clocks) since power-on.
u64 GB_MachineClocks(gb_machine* m);

// Reference timing (for tests and the runner's --reference-timing): the machine runs
// step by step, every M-cycle through the full clock path and a halted CPU one M-cycle
// per step. It must end up exactly where the normal, event-driven run does.
void GB_MachineSetReferenceTiming(gb_machine* m, int on);
// Every visible line drawn dot by dot through the pixel pipeline (for tests): the whole-line
// renderer that lines untouched during mode 3 otherwise take is never used.
void GB_MachineSetDotPipeline(gb_machine* m, int always);
// A 64-bit hash of the whole machine state between runs, from the fields a save state
// holds: CPU, memory (banks included), I/O, timing counters, sound unit, Super Game Boy
// and both frame buffers. Host-side state (pause, keys, the sound ring), the host-clocked
// real-time clock and the sound unit's next wake-up are left out. 0 with nothing loaded.
u64 GB_MachineStateHash(gb_machine* m);

// The pause switch: set by a break, cleared by the host; runs do nothing while it is on.
int gb_is_paused(gb_machine* m);
void gb_set_pause(gb_machine* m);
void GB_MachineSetPaused(gb_machine* m, int paused);

// ---- input -----------------------------------------------------------------

// Pressed keys of a player 0-3: bits 0-3 A, B, Select, Start; 4-7 Up, Right, Down, Left.
void GB_MachineSetKeys(gb_machine* m, int player, int keys);
// The keys last set for a player (what the joypad register sees).
int GB_Input_Get(gb_machine* m, int player);
// The keys held by any of the players.
int GB_Input_Held(gb_machine* m);

// ---- picture and sound -----------------------------------------------------

// Picture size: 256x224 (the whole frame with its border) with the Super Game Boy, else 160x144.
void GB_MachinePictureSize(gb_machine* m, int* w, int* h);
// The finished frame: 15-bit pixels, row stride FB_WIDTH (256) pixels.
const u16* GB_MachineFrame(gb_machine* m);
// The finished frame as 8-bit RGB (each 5-bit component times 8), w*h*3 bytes of the picture size.
void GB_MachineFrameRGB(gb_machine* m, u8* rgb);
// Moves up to `frames` stereo frames (left, right) out of the sound ring; returns how many.
u32 GB_MachineSoundRead(gb_machine* m, s16* dst, u32 frames);

// ---- serial port -----------------------------------------------------------

enum { GB_SERIAL_NONE = 0, GB_SERIAL_PRINTER = 1 };
// Plugs a device into the serial port (GB_SERIAL_NONE: the program receives 0xFF).
void GB_MachineSerialAttach(gb_machine* m, int device);
// Observer of every byte the machine sends, whatever the device; null for none.
void GB_MachineSerialMonitor(gb_machine* m, serial_monitor_fn monitor);

// ---- what the runner and the shared host code read --------------------------------

// The model the machine is set to: that of the cartridge loaded last (HW_GB ... HW_GBA).
int GB_MachineModel(gb_machine* m);
// The frame before the finished one (the buffer the next frame is drawn into): 15-bit
// pixels, row stride FB_WIDTH; the screen's blur mixes it with GB_MachineFrame.
const u16* GB_MachineFrameBefore(gb_machine* m);
// A bank of the cartridge RAM as stored (8 KiB, read with no bus access), null when the
// cartridge has no such bank.
const u8* GB_MachineCartRAM(gb_machine* m, int bank);
// 1 while the CPU is halted or stopped (waiting for an interrupt or a key).
int GB_MachineCPUHalted(gb_machine* m);
// 1 during the pause of the colour CPU after a speed switch (it executes nothing).
int GB_MachineCPUSwitchingSpeed(gb_machine* m);
// The MBC7 accelerometer's readings, 0x7FF level; set by the host from its tilt input.
void GB_MachineTilt(gb_machine* m, u32* x, u32* y);
void GB_MachineSetTilt(gb_machine* m, u32 x, u32 y);

// ---- for the hosts' windows --------------------------------------------------

// The model the loaded cartridge runs as (HW_GB ... HW_GBA); -1 when none is loaded.
int GB_MachineHardware(gb_machine* m);
// The cartridge's rumble motor is on (the screen window shakes the picture).
int GB_MachineRumble(gb_machine* m);
// The cartridge has the MBC7 accelerometer (tilted with the keypad arrows).
int GB_MachineHasTilt(gb_machine* m);
// The Super Game Boy reads the keys of more than one player.
int GB_MachineMultiplayer(gb_machine* m);

// Frame skipping: with n > 0 only one frame in n is to be shown (0: every frame).
void GB_MachineSetFrameSkip(gb_machine* m, int n);
// The frame just run is one to skip (not to be converted and shown).
int GB_MachineFrameSkipped(gb_machine* m);
// Counts the frame just run for frame skipping; once after each run of a frame.
void GB_MachineFrameSkipNext(gb_machine* m);
// Clears both frame buffers to black (a new screen window); the next frame is drawn into the first.
void GB_MachineClearFrame(gb_machine* m);
// 1 when colour hardware runs in its colour mode; 0 on monochrome models and in the
// compatibility mode in which colour hardware runs a monochrome game.
int GB_MachineColourMode(gb_machine* m);
// Sets the monochrome palette colour (8-bit components) and the setting mono_colour;
// the picture a monochrome (HW_GB) game shows takes the new shades at once.
void GB_MachineSetMonoColour(gb_machine* m, u32 red, u32 green, u32 blue);

// Sound options, kept in the settings record: volume 0-128 (clamped), bit k of chn_flags: channel k + 1 heard.
void GB_MachineSoundOptionsSet(gb_machine* m, int volume, int chn_flags);
void GB_MachineSoundOptionsGet(gb_machine* m, int* volume, int* chn_flags);
// Mutes the sound, or turns it on again with an empty ring.
void GB_MachineToggleMute(gb_machine* m);
// Empties the sound ring (after running fast, so that the sound catches up at once).
void GB_MachineSoundRestart(gb_machine* m);
// Audio-device callback, given the machine: fills len bytes of signed 16-bit stereo.
void GB_SoundCallback(void* machine, u8* buffer, int len);
// The host's audio device opened (1) or closed (0): with a device the frame
// rate follows the ring's level, without one it is exactly 22050 a second.
void GB_SoundDevicePaced(gb_machine* m, int on);

// The cartridge's real-time clock advances one second (the host's once-a-second timer,
// any thread; the clock is locked while it changes).
void GB_MachineClockSecond(gb_machine* m);

// ---- camera and printer ------------------------------------------------------

// Where the Game Boy Camera's pictures come from: a webcam, a still image, or nothing (noise).
//   open:  1 when the device is ready; otherwise it has told the user why and returns 0.
//   grab:  fills 128 x 112 brightness bytes, row by row; 0 when no usable frame came.
//   close: releases the device (safe when it is not open).
struct gb_camera_source {
    int (*open)(void);
    int (*grab)(u8* pixels);
    void (*close)(void);
};
// The host's picture source, or null for a program built without one (the default).
void GB_CameraSetSource(gb_machine* m, const gb_camera_source* source);
// Scale factor of a width x height frame: the smaller of w / 128 and h / 112;
// 0 when the frame is smaller than the sensor.
int gb_camera_scale(int w, int h);
// Samples an 8-bit frame into the sensor's 128 x 112 brightness bytes: pixel (x, y)
// is the frame pixel at (scale * x, scale * y), the mean of its first three channels
// plus a dither of (rand() & 7) - 3, clamped to 0-255. `channels` is the byte step
// between pixels (3 or more). Returns 0 (and leaves `out` alone) when the frame is
// too small for `scale` or not a frame of three or more channels.
int gb_camera_sample(const u8* frame, int w, int h, int rowstride, int channels, int scale, u8* out);

// Writes an RGB picture (w * h * 3 bytes, row by row) as a PNG file; false with *error set on failure.
typedef bool (*printer_page_writer_fn)(const char* path, int w, int h, const u8* rgb, std::string* error);
// Where printer pages go. The folder (null or "": "screenshots/" in the program folder) is made
// when missing; with no writer a print reports that pages cannot be saved.
void GB_PrinterSetFolder(gb_machine* m, const char* folder);
void GB_PrinterSetWriter(gb_machine* m, printer_page_writer_fn writer);

// ---- the screen window's caption and sound switch ----------------------------------

// The loaded cartridge's title from its header, printable ('.' for other bytes), trailing
// spaces and NULs cut; "" with no cartridge or an empty title.
std::string GB_MachineTitle(gb_machine* m);
// The sound is muted (GB_MachineToggleMute); a power-on or reset turns it on again.
int GB_MachineMuted(gb_machine* m);

// ---- cheats ------------------------------------------------------------------
// GameShark codes (ttvvaaaa) write RAM at each VBlank; Game Genie codes (ABC-DEF, ABC-DEF-GHI)
// patch ROM reads of their address in every bank (with GHI only where the ROM holds the old byte).

enum { GB_CHEAT_MAX = 256, GB_CHEAT_NAME_MAX = 64, GB_CHEAT_LINE_MAX = 256, GB_CHEAT_FILE_MAX = 65536 };
// Checks a code: 1 with the code as written back (upper case, dashes) in *normal; 0 with the reason in *error.
int GB_CheatCheck(const char* code, std::string* normal, std::string* error);
// Adds a code to the end of the list; its index, or -1 with the reason (malformed, list full) in *error.
int GB_CheatAdd(gb_machine* m, const char* code, const char* name, int on, std::string* error);
// The codes in the list.
int GB_CheatCount(gb_machine* m);
// Code i: its text, name and switch (null: not wanted); 0 when there is no code i.
int GB_CheatGet(gb_machine* m, int i, std::string* code, std::string* name, int* on);
// Switches code i on or off.
void GB_CheatSwitch(gb_machine* m, int i, int on);
// Names code i (printable ASCII, cut to GB_CHEAT_NAME_MAX bytes).
void GB_CheatRename(gb_machine* m, int i, const char* name);
// Removes code i.
void GB_CheatRemove(gb_machine* m, int i);
// Empties the list.
void GB_CheatsClear(gb_machine* m);
// Replaces the list by the codes of a .cht text ("on|off CODE NAME" a line); the lines left out
// are in *report, "line N: why" each. Returns the codes read.
int GB_CheatsFromText(gb_machine* m, const char* text, size_t size, std::string* report);
// The list as a .cht text.
std::string GB_CheatsToText(gb_machine* m);
// Where the cartridge's list is kept: NAME.cht beside the battery save (or in its fallback
// folder); "" when the cartridge was loaded without saves.
std::string GB_CheatsPath(gb_machine* m);
// Reads the list from that file (none: an empty list); bad lines go to the console. False with *error.
bool GB_CheatsLoad(gb_machine* m, std::string* error);
// Writes the list there; false with *error.
bool GB_CheatsSave(gb_machine* m, std::string* error);

// ---- link cable ----------------------------------------------------------------

// The other side of the cable, as the host connects it (common/link_net.h): called when this
// machine's transfer on its internal clock ends, at `clock` (dots since power-on), with the
// byte sent; returns the byte the other machine's port shifted out (0xFF: no partner).
typedef u32 (*gb_link_exchange_fn)(void* user, u64 clock, u32 out);
enum { GB_SERIAL_LINK = 2 };
// Plugs the link cable into the serial port with its exchange function (null: unplugs it).
void GB_MachineLinkPlug(gb_machine* m, gb_link_exchange_fn exchange, void* user);
// The other machine's clock shifts `in` into this port, between runs: a transfer waiting on
// the external clock ends (SB = in, the serial interrupt). Returns the byte shifted out, 0xFF
// when no transfer waits on the external clock.
u32 GB_MachineLinkDrive(gb_machine* m, u32 in);
// Dots from the clock now within which no transfer on the internal clock can end, started
// now or already under way (the window the other machine may run ahead in).
u64 GB_MachineLinkLookahead(gb_machine* m);

// ---- time control: look-ahead ------------------------------------------------

// Runs `frames` frames past the present with the keys as set, calls show(m, data) there (the
// picture of that future is GB_MachineFrame then), and puts the machine back exactly as it was:
// the ring gets no sound, the serial device and monitor and the breakpoints are off, the
// clock's seconds wait. Returns 1 when it ran ahead, 0 when not (no game, paused, frames <= 0).
int GB_MachineLookAhead(gb_machine* m, int frames, void (*show)(gb_machine* m, void* data), void* data);
// 1 while the sound is heard, 0 while it is muted (GB_MachineToggleMute).
int GB_MachineSoundHeard(gb_machine* m);

// ---- cartridges read by the host (zipped ones)
// The largest cartridge image the loader takes.
enum : unsigned { GB_MACHINE_MAX_CARTRIDGE = 8u << 20 };
// Loads an image (malloc'd; the machine's on GB_LOAD_OK, else freed) as if read from `path`:
// the symbols, saves and states are found beside `path`, as GB_MachineLoadFile does.
int GB_MachineLoadAs(gb_machine* m, u8* image, u32 size, const char* path, int with_saves);
// Why the loader refused the last cartridge (GB_LOAD_REFUSED), in a sentence: "This is not a
// Game Boy cartridge: it has no Nintendo logo.", "The file is too small to be a cartridge ...".
const char* GB_MachineRefusal(gb_machine* m);
