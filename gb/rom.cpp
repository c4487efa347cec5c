// PLACEHOLDER: replaced by the cartridge loader.
#include "rom.h"
int Cartridge_Load(const u8*, const u32) { return 0; }
void Cartridge_Unload(void) {}
void Cardridge_Set_Filename(char*) {}
void SRAM_Load(void) {}
void SRAM_Save(void) {}
void RTC_Load(void) {}
void RTC_Save(void) {}
