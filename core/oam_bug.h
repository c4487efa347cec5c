// The monochrome models' OAM corruption: an access to 0xFE00-0xFEFF (a read, a write, or
// the address the 16-bit inc/dec unit puts on the bus) while the LCD scans OAM in mode 2
// overwrites the row of 8 bytes the scan reads in that M-cycle with parts of the row
// before it. Colour hardware has no such bug.
#pragma once

#include "internal.h"

#include "gameboy.h"

enum gb_oam_bug_kind {
    OAM_BUG_WRITE,     // a write, or the inc/dec unit alone (a write with or without it)
    OAM_BUG_READ,      // a read alone
    OAM_BUG_READ_IDU,  // a read and the inc/dec unit in the same M-cycle
};

// The CPU's access in the current M-cycle (after its tick), TotalClocks current; the caller
// has checked that the address's high byte is 0xFE. Brings the LCD to now first.
void gb_oam_bug(gb_machine* m, u32 address, u32 kind);

// The OAM row (0-19) the LCD's scan reads now, or -1 when it is not scanning (LCD off,
// vertical blank, past dot 80, the first line after the LCD comes on). The LCD is current.
int gb_oam_bug_row(const gb_emulator& e);

// The corruption of `kind` applied to OAM's row `row` (0-19; row 0 is never changed).
// Returns whether a byte changed.
bool gb_oam_bug_corrupt(u8* oam, int row, u32 kind);
