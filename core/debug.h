// The debugger's core: what the CPU and the disassembler share beyond the public
// face (vantle/debugger.h). No window here; desktop/debugger.cpp shows it all.
#pragma once

#include "internal.h"

#include <vector>

#include "gameboy.h"
#include "vantle/debugger.h"

// ---- disassembler --------------------------------------------------------------

// Mnemonic formats by opcode; null for STOP (0x10) and the prefix (0xCB).
extern const char* const debug_commands[256];
// Mnemonics of the opcodes after 0xCB.
extern const char* const debug_commands_cb[256];
// Operand codes: 0 none, 1 one byte, 2 two bytes (low first), 3 relative jump.
extern const int debug_command_param_size[256];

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
