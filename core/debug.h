// The debugger's core: what the CPU and the disassembler share beyond the public
// face (vantle/debugger.h). No window here; desktop/debugger.cpp shows it all.
#pragma once

#include "internal.h"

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

// gb_debug_state.pc_watch bits.
enum { GB_PC_WATCH_BREAK = 1, GB_PC_WATCH_MISUSE = 2 };
// pc_watch again from the breakpoints, the PC hook and the misuse checks.
void gb_debug_update_watch(gb_machine* m);
