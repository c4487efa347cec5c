// PLACEHOLDER: replaced by the sound unit.
#include "sound.h"
void GB_SoundInit(void) {}
void GB_SoundEnd(void) {}
void GB_SoundUpdate(u32) {}
void GB_SoundRegWrite(u32, u32) {}
void GB_SoundResetBufferPointers(void) {}
void GB_SoundCallback(void*, u8*, int) {}
void GB_SoundSetConfig(int, int) {}
void GB_SoundGetConfig(int*, int*) {}
u32 GB_SoundRingRead(s16*, u32) { return 0; }
int GB_SoundHardwareIsOn(void) { return 0; }
