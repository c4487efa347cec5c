// Super Game Boy link over P1. Packets are not decoded yet: P1 acts as a
// plain single-player joypad and every write is ignored here.
#include "sgb.h"

#include "host.h"
#include "joypad.h"

void SGB_Init(void) {}
void SGB_End(void) {}

void SGB_WriteP1(u32 value) { (void)value; }

u32 SGB_ReadP1(void)
{
    u8* io = GameBoy.Memory.IO_Ports;
    u32 result = GB_JoypadP1(io[P1_REG], (u32)GB_Input_Get(0));
    io[P1_REG] = (u8)result;
    return result;
}

int SGB_MultiplayerIsEnabled(void) { return 0; }
