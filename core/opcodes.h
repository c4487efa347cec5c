// The instruction set's facts, one record an opcode: the mnemonic, what follows the
// opcode byte and the clocks. The disassembler and the tests read it; the interpreter
// spends the same clocks in its own code and never looks here.
#pragma once

#include "internal.h"

#include "vantle/types.h"

// What follows the opcode byte.
enum gb_operand_kind : u8 {
    OPERAND_NONE = 0,
    OPERAND_BYTE = 1,     // one byte
    OPERAND_WORD = 2,     // two bytes, low first
    OPERAND_RELATIVE = 3  // a signed byte: a jump from the next instruction
};

struct gb_opcode {
    const char* format;  // printf format of the mnemonic; null for STOP (0x10) and the 0xCB prefix
    u8 operand;          // gb_operand_kind
    u8 clocks;           // at normal speed (4 per M-cycle); 0 for conditional branches, the prefix
                         // and the undefined opcodes
};

extern const gb_opcode gb_opcodes[256];
// After 0xCB, no operand; the clocks include the prefix: 8 on a register, 16 on (HL),
// 12 for BIT b,(HL) which only reads.
extern const gb_opcode gb_opcodes_cb[256];
