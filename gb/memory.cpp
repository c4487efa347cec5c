// PLACEHOLDER: replaced by the memory bus and registers.
#include "memory.h"
u32 GB_MemRead8(u32) { return 0xFF; }
u32 GB_MemRead16(u32) { return 0xFFFF; }
void GB_MemWrite8(u32, u32) {}
void GB_MemWrite16(u32, u32) {}
void GB_MemInit(void) {}
u32 GB_MemReadReg8(u32) { return 0xFF; }
void GB_MemWriteReg8(u32, u32) {}
u32 GBC_HDMAcopy(void) { return 0; }
