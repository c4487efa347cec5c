// Small utilities shared by the machine and its hosts.
#pragma once

#include <cstddef>

#include "gameboy.h"

// Reads a whole file into a new buffer (caller frees). On any failure *buffer is null.
void FileLoad(const char* filename, void** buffer, unsigned int* size);
int asciihextoint(const char* text);
void memset_rand(u8* start, u32 size);

// Creates a folder and its parents (mode 0755) when missing; a trailing '/' is allowed.
// True when the folder exists afterwards.
bool GB_MakeFolder(const char* folder);
// Replaces a file safely: the parts are written to a new temporary file beside `path`
// (unique name, the old file's permissions), flushed to the disk, then renamed over the
// old file, and the folder synced. On any failure the old file is left as it was and
// no temporary file stays behind. Returns true on success.
bool GB_SaveFile(const char* path, const void* const* parts, const size_t* sizes, int count);
