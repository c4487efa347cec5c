// Small utilities of the machine (the ones its hosts share: vantle/files.h).
#pragma once

#include "internal.h"

#include <cstddef>
#include <string>

#include "gameboy.h"
#include "vantle/files.h"

// The largest real cartridge holds 8 MiB.
enum : size_t { GB_MAX_CARTRIDGE_SIZE = 8u << 20 };

// The machine's next random number (0 to RAND_MAX).
u32 GB_MachineRandom(gb_machine* m);

// The value of a hex digit (either case), -1 for any other character.
int gb_hex_digit(char c);
// Fills a block with the machine's random bytes (memory at power-on).
void memset_rand(gb_machine* m, u8* start, u32 size);

// The folder part of a path ("." when it has none, "/" for the root).
std::string folder_of(const std::string& path);
// The last part of a path (the path itself when it has no slash).
std::string name_of(const std::string& path);

// The file a path names once every symbolic link on its last part is followed (the
// path itself when it is no link; a dangling link gives the file it would create).
std::string GB_ResolveLinks(const std::string& path);
// Why `path` (after its links) cannot be replaced by a save, or "" when it can: it is
// a folder, not a regular file, or read-only (no write permission, or no write bit at all).
std::string GB_SaveRefusal(const std::string& path);

// Writes the parts over the start of an existing writable file (through its links), when
// no temporary file can be made beside it: bytes after them are kept, the data is
// flushed and read back to check it. False with *error on any failure.
bool GB_WriteFileInPlace(const char* path, const void* const* parts, const size_t* sizes, int count,
                         std::string* error = nullptr);
