// Super Game Boy.
#pragma once

#include "gameboy.h"

void SGB_Init(void);
void SGB_End(void);
void SGB_WriteP1(u32 value);
u32 SGB_ReadP1(void);
int SGB_MultiplayerIsEnabled(void);
