// PLACEHOLDER: replaced by the Super Game Boy.
#include "sgb.h"
void SGB_Init(void) {}
void SGB_End(void) {}
void SGB_WriteP1(u32) {}
u32 SGB_ReadP1(void) { return 0xFF; }
int SGB_MultiplayerIsEnabled(void) { return 0; }
