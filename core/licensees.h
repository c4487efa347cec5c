// Publisher names of the cartridge header.
#pragma once

const char* GB_GetLicenseeName(char byte1, char byte2);
