// Small utilities shared by the machine and its hosts.
#pragma once

#include "gameboy.h"

// Reads a whole file into a new buffer (caller frees). On any failure *buffer is null.
void FileLoad(const char* filename, void** buffer, unsigned int* size);
int asciihextoint(const char* text);
void memset_rand(u8* start, u32 size);
