// Publisher names of the cartridge header.
#pragma once

#include "internal.h"

// The publisher of a header code (the new two-character code, or the old byte as two
// upper-case hex digits); "Unknown" for codes not in the table.
const char* GB_GetLicenseeName(char byte1, char byte2);
