// Cartridge loader, header checks, boot ROMs and save files.
#pragma once

#include "gameboy.h"

int Cartridge_Load(const u8* pointer, const u32 rom_size);
void Cartridge_Unload(void);
void Cartridge_Set_Filename(char* filename);

void SRAM_Load(void);
void SRAM_Save(void);
void RTC_Load(void);
void RTC_Save(void);
// Where the battery RAM is written (beside the image or in the host's fallback folder),
// or null when it is not kept.
const char* SRAM_SavePath(void);
// The path names the file of the loaded cartridge image (itself, or through a link, or a
// hard link to it): nothing is ever written there.
bool Cartridge_IsImage(const char* path);
