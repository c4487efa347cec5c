// Cartridge loader, header checks, boot ROMs and save files.
#pragma once

#include "internal.h"

#include <string>
#include <vector>

#include "gameboy.h"

int Cartridge_Load(gb_machine* m, const u8* pointer, const u32 rom_size);
void Cartridge_Unload(gb_machine* m);
void Cartridge_Set_Filename(gb_machine* m, char* filename);

void SRAM_Load(gb_machine* m);
void SRAM_Save(gb_machine* m);
void RTC_Load(gb_machine* m);
void RTC_Save(gb_machine* m);
// Where the battery RAM is written (beside the image or in the host's fallback folder),
// or null when it is not kept.
const char* SRAM_SavePath(gb_machine* m);
// The path names the file of the loaded cartridge image (itself, or through a link, or a
// hard link to it): nothing is ever written there.
bool Cartridge_IsImage(gb_machine* m, const char* path);

enum { SLOT_NONE, SLOT_BESIDE, SLOT_FALLBACK };

// Where a battery file of the loaded cartridge goes (gb_cart_files).
struct gb_save_slot {
    std::string planned_for;  // save_filename the plan was made for ("" none)
    int where = SLOT_NONE;    // SLOT_BESIDE the image, SLOT_FALLBACK the host's folder, SLOT_NONE not kept
    std::string path;         // the file named beside the image, or in the fallback folder
    std::string reported;     // the last failure shown ("" when the last save went well)
    std::vector<u8> trailer;  // bytes after the RAM image in the file read at load
};

// The files of the loaded cartridge.
struct gb_cart_files {
    std::string cartridge_path;  // the image's path as loaded ("" for an image from memory)
    gb_save_slot sram_slot;      // the battery RAM file
    gb_save_slot rtc_slot;       // the clock file
};

// Where the cartridge keeps its EXTENSION file by the battery files' folder logic (beside the
// image, else the fallback folder); "" when it is not kept.
std::string Cartridge_FilePath(gb_machine* m, gb_save_slot& slot, const char* extension);
