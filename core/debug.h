// The debugger's core: what the CPU and the disassembler share beyond the public
// face (vantle/debugger.h). No window here; desktop/debugger.cpp shows it all.
#pragma once

#include "internal.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "gameboy.h"
#include "vantle/debugger.h"

// ---- disassembler --------------------------------------------------------------

// The mnemonics and operands come from the opcode table (core/opcodes.h).

// 1: the address holds code, 0: data.
int get_address_is_code(u32 address);
// Bytes to step over at the address when the listing start is searched.
int get_address_increment(gb_machine* m, u32 address);

// A label of the symbol file.
struct gb_symbol {
    u32 address;  // the label's address, 0x0000-0xFFFF
    int bank;     // the bank the symbol file gives it
    u32 name;     // offset of its text in gb_debug_state.symbol_names
};

// A breakpoint of the table.
struct gb_breakpoint {
    int active;            // it fires (the table keeps inactive ones)
    u32 address;           // the PC it fires at
    char description[64];  // shown when it fires (empty: nothing), NUL-ended
    int bank;              // ROM bank the address must show (a label's), -1: any
};

// ---- program messages, LD B,B and the profiler (core/profile.cpp) ------------------

// One row of the profile: a label of the symbol file, or a 256-byte block without one.
struct gb_profile_bucket {
    u32 lo, hi;        // the addresses it covers, [lo, hi)
    int bank;          // ROM bank (-1: RAM)
    int is_label;      // 1: named by the symbol file; 0: a block
    std::string name;  // the label, or "BB:AAAA" / "WRAM:C100" for a block
    u64 cycles;        // M-cycles charged to it
    u64 calls;         // times PC came to its first byte from another row
};

// A label of the profile's index: the symbol table sorted by bank, then address.
struct gb_profile_label {
    int bank;  // -1 for labels above 0x7FFF (RAM banks do not matter)
    u32 address;
    u32 name;  // offset in gb_debug_state.symbol_names
};

struct gb_profile_state {
    int on;                                                   // charging cycles at every instruction
    int have_last;                                            // last_* hold the instruction before
    u64 last_clock;                                           // TotalClocks at the instruction before
    int last_halted;                                          // the CPU was halted (or switching speed) then
    int last_bucket;                                          // its row (-1: none)
    u32 last_ly;                                              // LY then: a frame ends when it reaches 144
    u64 halted;                                               // M-cycles with the CPU halted
    u64 total;                                                // M-cycles charged in all
    u64 frame_active;                                         // M-cycles not halted in the frame under way
    u64 frames, frame_min, frame_max, frame_sum, frame_last;  // ended frames' active M-cycles
    int frame_open;                                           // frame_active counts a whole frame with the LCD on
    u32 symbols_seen;                                         // gb_debug_state.generation the index was built for
    std::vector<gb_profile_label> labels;                     // the index
    std::vector<gb_profile_bucket> buckets;
    std::unordered_map<u64, int> by_key;  // bucket key to row
};

// The profiler's count at an instruction (or a halted step) at pc.
void gb_profile_step(gb_machine* m, u32 pc);
// A program message at pc is printed; 1 when LD B,B at pc stops the CPU.
int gb_debug_program_hooks(gb_machine* m, u32 pc);
// gb_debug_state.pc_watch bits: a check before every instruction (halted steps too), the misuse checks.
enum { GB_PC_WATCH_BREAK = 1, GB_PC_WATCH_MISUSE = 2 };
// pc_watch again from the breakpoints, the PC hook, the messages, the LD B,B break, the profiler and
// the misuse checks.
void gb_debug_update_watch(gb_machine* m);
