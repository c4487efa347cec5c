// Zipped cartridges: the hosts read a .zip and hand the machine the cartridge inside.
//
// The cartridge taken is the first entry, by name (byte order), whose name ends in .gb,
// .gbc or .sgb (any case); folders and other files are passed over. Its size, as the
// archive declares it and as it inflates, is held to the loader's limit for plain files,
// so an archive that inflates without end (a zip bomb) is refused once past the limit.
// The saves and states are named after the zip itself (game.zip: game.sav beside it).
#pragma once

#include <cstddef>
#include <string>

#include "vantle/types.h"

// The bytes start like a zip archive ("PK\3\4", or "PK\5\6" for an empty one).
bool Zip_LooksLikeZip(const u8* data, size_t size);

// Reads the cartridge inside a zip archive held in memory into a new malloc'd buffer of at
// most max_size bytes. On failure returns false, *image is null and *why is a sentence.
// *inner (when given) is the entry's name.
bool Zip_ReadCartridge(const u8* zip, size_t zip_size, size_t max_size, u8** image, size_t* size, std::string* inner,
                       std::string* why);

// Loads a cartridge file, zipped or plain, into the machine (GB_MachineLoadFile for a plain
// one). Returns a GB_LOAD_ code; *why holds the reason of a GB_LOAD_UNREADABLE.
int Zip_MachineLoadFile(gb_machine* m, const char* path, int with_saves, std::string* why);
