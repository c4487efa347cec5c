// Sound unit, mixer and ring buffer.
#pragma once

#include "gameboy.h"

void GB_SoundInit(void);
void GB_SoundEnd(void);
void GB_SoundUpdate(u32 clocks);
void GB_SoundRegWrite(u32 address, u32 value);
// Master switch (NR52 bit 7) of the sound unit.
int GB_SoundHardwareIsOn(void);
void GB_SoundResetBufferPointers(void);
// Audio-device callback: fills len bytes of signed 16-bit stereo.
void GB_SoundCallback(void* userdata, u8* buffer, int len);
void GB_SoundSetConfig(int volume, int chn_flags);
void GB_SoundGetConfig(int* volume, int* chn_flags);

// For hosts without an audio device: moves up to `frames` stereo frames
// (left, right interleaved) out of the ring. Returns the number moved.
u32 GB_SoundRingRead(s16* dst, u32 frames);
