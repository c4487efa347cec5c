// Super Game Boy link over P1. Packets are not decoded yet: P1 acts as a
// plain single-player joypad and every write is ignored here.
#include "sgb.h"

#include "host.h"

void SGB_Init(void) {}
void SGB_End(void) {}

void SGB_WriteP1(u32 value) { (void)value; }

u32 SGB_ReadP1(void)
{
    u8* io = GameBoy.Memory.IO_Ports;
    u32 r = io[P1_REG];
    u32 keys = (u32)GB_Input_Get(0);
    u32 nibble = 0;
    if ((r & 0x20) == 0)
        nibble |= keys & 0x0F;  // A, B, Select, Start
    if ((r & 0x10) == 0)
        nibble |= ((keys >> 5) & 1) | ((keys >> 6) & 2) | ((keys >> 2) & 4) | ((keys >> 3) & 8);  // Right, Left, Up, Down
    u32 result = (r & 0xF0) | 0xC0 | (~nibble & 0x0F);
    io[P1_REG] = (u8)result;
    return result;
}

int SGB_MultiplayerIsEnabled(void) { return 0; }
