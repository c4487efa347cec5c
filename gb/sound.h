// Sound unit, mixer and ring buffer.
#pragma once

#include "gameboy.h"

enum { SOUND_BUFFER_SLOTS = 8192 };  // 4096 stereo frames, left slot first

struct _GB_SOUND_HARDWARE_ {
    struct {  // square with sweep
        u8 reg[5];
        s32 freq;
        u32 sweepstepsleft, sweeptime, sweepinc, sweepshift, sweepfreq;
        u32 duty, vol, envactive, envelope, envincrease, envstepstochange;
        u32 stepsleft, limittime, speakerright, speakerleft, running, outfreq, samplecount;
    } Chn1;
    struct {  // square
        u8 reg[5];
        s32 freq;
        u32 duty, vol, envactive, envelope, envincrease, envstepstochange;
        u32 stepsleft, limittime, speakerright, speakerleft, running, outfreq, samplecount;
    } Chn2;
    struct {  // wave
        u8 reg[5];
        u32 playing;
        s32 freq;
        u32 vol, stepsleft, limittime, speakerright, speakerleft, running, outfreq, samplecount;
    } Chn3;
    struct {  // noise
        u8 reg[5];
        u32 shift, width_7;
        s32 freq_ratio;
        u32 vol, envactive, envelope, envincrease, envstepstochange;
        u32 stepsleft, limittime, speakerright, speakerleft;
        int seed;
        u32 running, outfreq, samplecount;
    } Chn4;

    u32 leftvol, rightvol;  // NR50 levels 0-7
    u32 clocks;             // towards the next 256 Hz step
    u32 master_enable;
    int leftvol_1, rightvol_1, leftvol_2, rightvol_2, leftvol_3, rightvol_3, leftvol_4, rightvol_4;

    // Ring shared with the audio thread. The counters and indices are only
    // touched with atomic operations; resets happen under the device lock.
    s16 buffer[SOUND_BUFFER_SLOTS];
    u32 buffer_next_input_sample, buffer_next_output_sample;
    int samples_left_to_input, samples_left_to_output;
    u32 nextsample_clocks;
};

extern _GB_SOUND_HARDWARE_ Sound;
extern int output_enabled;  // 0 = muted

void GB_SoundInit(void);
void GB_SoundEnd(void);
void GB_SoundUpdate(u32 clocks);
// One step of the frame sequencer: the divider's bit 12 (13 at double speed) fell.
void GB_SoundDivFall(void);
void GB_SoundRegWrite(u32 address, u32 value);
// Master switch (NR52 bit 7) of the sound unit.
int GB_SoundHardwareIsOn(void);
void GB_SoundPowerOn(void);
void GB_SoundPowerOff(void);
void GB_SoundLoadWave(void);
// One stereo frame into the ring.
void GB_SoundMix(void);
void GB_ToggleSound(void);
void GB_SoundResetBufferPointers(void);
// Audio-device callback: fills len bytes of signed 16-bit stereo.
void GB_SoundCallback(void* userdata, u8* buffer, int len);
void GB_SoundSetConfig(int volume, int chn_flags);
void GB_SoundGetConfig(int* volume, int* chn_flags);

// For hosts without an audio device: moves up to `frames` stereo frames
// (left, right interleaved) out of the ring. Returns the number moved.
u32 GB_SoundRingRead(s16* dst, u32 frames);
