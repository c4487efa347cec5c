// Cartridge loader, header checks, boot ROMs and save files.
#pragma once

#include "gameboy.h"

int Cartridge_Load(const u8* pointer, const u32 rom_size);
void Cartridge_Unload(void);
void Cardridge_Set_Filename(char* filename);

void SRAM_Load(void);
void SRAM_Save(void);
void RTC_Load(void);
void RTC_Save(void);
