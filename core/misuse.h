// Misuse checks and watchpoints (the debugger's, not saved in states). When none is on
// the bus pays one flag test (gb_misuse_state.bus) in GB_MemRead8/GB_MemWrite8 and in the
// CPU's high RAM path; the checks before each instruction ride on the debugger's PC watch.
#pragma once

#include "internal.h"

#include <vector>

#include "vantle/debugger.h"

struct gb_misuse_state {
    u32 bus;                // nonzero: CPU accesses pass gb_misuse_read / gb_misuse_write
    u32 bus_end = 0x10000;  // 0x10000, or 0 with bus set: GB_MemRead8/GB_MemWrite8 compare addresses with it
    u32 checks;             // GB_MISUSE_ bits of the kinds checked
    u32 stops;              // the kinds that pause the machine
    u32 told;               // kinds that do not stop, already reported since power-on
    u32 pc;                 // the instruction being run (seen by the PC watch)
    u32 opcode;             // its first byte
    u64 skip_clock;         // a stop before an instruction: the same instruction at this clock goes on
    u32 skip_pc;
    int skip;
    std::vector<u8> written;  // one bit a byte: work RAM (32 KB), high RAM, cartridge RAM (128 KB)
    std::vector<gb_watchpoint> watches;
    gb_misuse_report_fn report;
    void* report_user;
    int stopped;           // the last stop came from a check or a watchpoint
    gb_misuse_event last;  // that event
};

// True while the PC watch must run for the checks (any check or watchpoint on).
inline bool gb_misuse_wants_pc(const gb_misuse_state& s) { return s.checks != 0 || !s.watches.empty(); }

// The bus read and write behind the checks (core/memory.cpp).
u32 gb_misuse_read(gb_machine* m, u32 address);
void gb_misuse_write(gb_machine* m, u32 address, u32 value);
// Before each instruction (from the PC watch); 1 stops the CPU there.
int gb_misuse_instruction(gb_machine* m, u32 pc);
// The instruction a HALT's wake-up runs without the PC watch (its checks are not made).
void gb_misuse_woken(gb_machine* m, u32 pc);
// Power-on: nothing has been written yet.
void gb_misuse_power_on(gb_machine* m);
