// Save states: the whole running machine in one file.
//
// A state holds the machine record without its pointers (the banks they lead to
// are stored as numbers), the cartridge RAM and work RAM banks, the sound unit
// (not its output ring), the Super Game Boy record and the two pictures. It is
// tied to the cartridge (CRC-32 of the image) and the hardware model; the file
// carries a magic word, a format version and a CRC-32 of its contents.
//
// A state file is outside input: every field is checked against what the running
// machine can hold before anything of it is taken.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "vantle/types.h"

enum {
    GB_STATE_OK = 0,
    GB_STATE_NO_GAME,          // no cartridge is loaded
    GB_STATE_UNREADABLE,       // the file cannot be read or written
    GB_STATE_NOT_A_STATE,      // no magic word
    GB_STATE_OTHER_VERSION,    // another format version or record layout
    GB_STATE_OTHER_CARTRIDGE,  // made with another cartridge image
    GB_STATE_OTHER_MACHINE,    // made with another hardware model
    GB_STATE_DAMAGED,          // checksum or contents wrong
    GB_STATE_NEEDS_BOOT_ROM,   // made while a boot ROM ran, and none is loaded now
    GB_STATE_EMPTY_SLOT        // no state in the slot, in either place
};

enum { GB_STATE_VERSION = 3, GB_STATE_SLOTS = 9 };

// The running machine as a state file image.
int GB_StateSave(gb_machine* m, std::vector<u8>* out);
// Replaces the running machine by the state. On refusal the machine is unchanged
// and *why (when given) says why in a sentence.
int GB_StateLoad(gb_machine* m, const u8* data, size_t size, std::string* why);

int GB_StateSaveFile(gb_machine* m, const char* path, std::string* why);
int GB_StateLoadFile(gb_machine* m, const char* path, std::string* why);

// The file of a slot (1-9) beside the save file: NAME.st1 ... NAME.st9; "" without a save name.
std::string GB_StatePath(gb_machine* m, int slot);

// ---- slots with the fallback folder
// The slot's file in the host's fallback folder, named like battery saves there
// (NAME-1a2b3c4d.st1, with the cartridge's CRC-32); "" when the host has none.
std::string GB_StateFallbackPath(gb_machine* m, int slot);
// Saves the slot beside the save file, or in the fallback folder when that fails; *path is
// where it went.
int GB_StateSaveSlot(gb_machine* m, int slot, std::string* path, std::string* why);
// Loads the newer of the slot's two files (beside first on a tie); GB_STATE_EMPTY_SLOT with
// "Slot N is empty." when neither is there. *path is the file read.
int GB_StateLoadSlot(gb_machine* m, int slot, std::string* path, std::string* why);

// FNV-1a over the whole machine state (the payload of a state): equal hashes, equal machines.
u64 GB_StateHash(gb_machine* m);

// Every byte of the stored records is under a load rule (a field's range, or the live
// machine's own), or padding; otherwise *what names the first byte without one.
bool GB_StateRulesCover(gb_machine* m, std::string* what);

// GB_MachineStateHash changes when any field that the rules keep (and do not leave to the
// live machine or out of the hash) changes; otherwise *what names the first one it misses.
bool GB_StateHashCovers(gb_machine* m, std::string* what);

// CRC-32 (IEEE) of a block.
u32 GB_Crc32(const u8* data, size_t size, u32 crc = 0);
// Offset of the payload CRC in a state file and the payload's start (for tools and the fuzzer).
enum { GB_STATE_HEADER_SIZE = 48, GB_STATE_PAYLOAD_CRC_AT = 44 };
