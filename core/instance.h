// The machine instance: everything one emulated Game Boy holds. A host creates it with
// GB_MachineCreate and sees only an opaque pointer; every core function reaches it
// through its first parameter `m`, never through a global, so that two machines can
// run side by side in one process.
//
// The plain records (gb, sched, sound, sgb, printer) are the machine's state. Save states
// store gb, sound and sgb field by field (core/state.cpp says what each field may hold);
// sched is worked out again when a run begins, and the printer is not saved. The state
// hash (GB_MachineStateHash) reads most of gb, and sound and sgb. The rest is derived (caches),
// host-facing output (the frame buffers, the sound ring), or the host's link (settings,
// hooks, files).
#pragma once

#include "internal.h"

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "camera.h"
#include "cheats.h"
#include "debug.h"
#include "gameboy.h"
#include "misuse.h"
#include "printer.h"
#include "rom.h"
#include "schedule.h"
#include "serial.h"
#include "sgb.h"
#include "sound.h"
#include "vantle/settings.h"
#include "video.h"

// The host's side of the machine: what it asked for, not machine state.
struct gb_machine_link {
    int loaded;          // a cartridge is loaded
    int with_saves;      // its save files are read and written
    int paused;          // the pause switch
    int break_seen;      // a break paused the machine during the current run
    int stop_requested;  // GB_MachineRequestStop during the current run
    u32 stop_reason;     // GB_STOP_ bits of the last run
    int keys[4];         // pressed keys per player
};

// Changes to the battery RAM and the clock not yet in the files.
struct gb_autosave {
    bool started;           // the first GB_MachineAutoSave call set checked_ms
    bool pending;           // a change since the last save
    u32 checked_ms;         // when the RAM was last compared
    u32 first_change_ms;    // the first change since the last save
    u32 last_change_ms;     // the last change seen
    u32 rtc_writes;         // GB_RTCWrites at the last look
    std::vector<u8> image;  // the battery RAM as last seen
};

// The pictures and the renderers' working memory.
struct gb_video {
    u16 framebuffer[2][FB_WIDTH * FB_HEIGHT];  // 15-bit pixels; cur_fb is being drawn, the other is finished
    u32 cur_fb;                                // 0 or 1
    u32 bgcolor0[256];                         // the line being drawn: 1 where the background has colour 0
    u32 bgpriority[256];                       // the line being drawn: 1 where the tile has priority over sprites
    u16 mono_palette[4];                       // the monochrome shades, 15-bit (GB_SetPalette)
    u32 frames_to_skip;                        // draw one frame of this many (0, 1: every frame)
    u32 frames_skipped;                        // frames left out since the last drawn one
    MonoQuads mono_quads;                      // cache: monochrome quad palette
    GbcColours gbc_colours;                    // cache: colour palettes as the renderer reads them
    SpriteSearches sprite_searches;            // cache: the sprites of each line
    Mode3Shapes mode3_shapes;                  // cache: the transfer's length by the line's shape
    int pipeline_always;                       // every line dot by dot (GB_MachineSetDotPipeline)
};

// Breakpoints, the PC hook and the labels of the symbol file.
struct gb_debug_state {
    gb_breakpoint* breakpoints;  // the table (null before the first one is made)
    int breakpoint_count;        // its length
    // Nonzero when the CPU must call GB_Debug_Breakpoint_Check before each instruction:
    // GB_PC_WATCH_BREAK an active breakpoint exists or a PC hook is installed (also at
    // every halted slice), GB_PC_WATCH_MISUSE a misuse check or watchpoint is on.
    int pc_watch;
    gb_debug_pc_hook_fn pc_hook;     // called with PC before each instruction (null: none)
    std::vector<gb_symbol> symbols;  // by address, then in file order
    std::vector<char> symbol_names;  // the labels' text, each ended by a NUL
    // Program messages, the LD B,B break and the profiler (core/profile.cpp).
    int messages;                      // LD D,D messages are printed
    gb_debug_message_fn message_sink;  // where they go (null: ConsolePrint)
    u64 message_zero;                  // TotalClocks at the last %ZEROCYCLES%
    int break_ldbb;                    // LD B,B stops the CPU
    u32 ldbb_resume;                   // 0x10000 | PC of the LD B,B that stopped it last
    u32 generation;                    // counts cartridge loads and symbol changes
    gb_profile_state profile;

    gb_misuse_state misuse;  // misuse checks and watchpoints (core/misuse.h); not saved
};

// Running ahead of the machine for the picture (core/lookahead.cpp): while `active`, the
// sound ring takes nothing and the clock's seconds wait in `seconds`.
struct gb_lookahead {
    // The machine as it was, to go back to: its records copied whole (same machine, same
    // cartridge: the bank pointers stay good), the RAM banks and the pictures.
    std::vector<gb_context> gb;
    std::vector<gb_sound_unit> sound;
    std::vector<sgb_info> sgb;
    std::vector<u8> banks;
    std::vector<u16> frames;
    u32 cur_fb;
    int active;        // frames are being run ahead
    u32 seconds;       // clock seconds that came in meanwhile
    std::mutex mutex;  // `active` and `seconds` between the timer and the machine
};

// Where the printer's pages go.
struct gb_printer_output {
    std::string folder;             // with its trailing '/'
    printer_page_writer_fn writer;  // writes one page as PNG (null: nothing is written)
    int file_number;                // the next "printer%d.png" tried
};

struct gb_machine {
    gb_context gb;             // CPU registers, memory and the emulator record (core/gameboy.h)
    gb_schedule sched;         // when the machine next has work (core/schedule.h)
    gb_sound_unit sound;       // the sound unit and its ring (core/sound.h)
    sgb_info sgb;              // the Super Game Boy (core/sgb.h)
    gb_printer printer;        // the Game Boy Printer on the serial port (core/printer.h)
    gb_video video;            // pictures and renderer caches
    gb_debug_state debug;      // breakpoints and symbols
    gb_cart_files files;       // the cartridge's path and its save files (core/rom.h)
    gb_machine_link link;      // loaded, paused, stop requests, keys
    gb_autosave autosave;      // battery changes not yet written
    gb_cheats cheats;          // GameShark and Game Genie codes (core/cheats.h)
    std::string load_error;    // why the last GB_MachineLoadFile could not read its file
    std::string load_refusal;  // why the loader refused the last cartridge, in a sentence
    u32 rtc_writes;            // writes to the cartridge clock since power-on (autosave watches it)
    t_config own_config;       // the settings of a machine created without the host's record
    t_config* config;  // the host's settings record (never null: the machine's own defaults when the host gave none)
    const gb_camera_source* camera_source;  // the camera cartridge's picture source (null: a test picture)
    serial_monitor_fn serial_monitor;       // observer of every byte sent (null: none)
    gb_link_cable cable;                    // the other machine at the end of the link cable (core/serial.h)
    gb_printer_output printer_output;       // the printer's page folder and writer
    gb_lookahead ahead;                     // running ahead for the picture
    // The machine's own random numbers (power-on RAM and palettes, the camera's noise),
    // apart from any other machine's: glibc's rand() generator, seeded 1 at creation.
    random_data rng;
    char rng_state[128];
    int output_enabled;  // sound is heard (0: muted); the audio thread reads it
    // Host-thread state: the once-a-second timer ticks the cartridge clock.
    std::mutex rtc_mutex;     // the clock between the timer and the machine
    bool host_timer_running;  // GB_HostTimerStart succeeded
};
