// Sound unit, mixer and ring buffer.
//
// The four channels run clock by clock: frequency timers in normal-speed
// clocks (GB_SoundUpdate), length, sweep and envelope from the frame
// sequencer, which the divider steps at 512 Hz (GB_SoundDivFall).
#pragma once

#include "internal.h"

#include "gameboy.h"
#include "vantle/machine.h"

enum { SOUND_BUFFER_SLOTS = 8192 };  // 4096 stereo frames, left slot first

// What every channel has: the on switch, its DAC, the length counter and the
// frequency timer.
struct gb_sound_channel {
    u32 enabled;                              // playing: the channel's NR52 status bit
    u32 dac;                                  // DAC powered (NRx2 & 0xF8, NR30 bit 7)
    u32 length;                               // counts down to 0; 0 means "load the full length at the next trigger"
    u32 length_enable;                        // NRx4 bit 6
    u32 freq;                                 // 11-bit period value (channel 4: unused)
    s32 timer;                                // clocks to the next waveform step
    u32 vol;                                  // current level 0-15
    u32 env_period, env_increase, env_timer;  // envelope taken at the trigger
    u32 output;                               // digital value 0-15 the channel sends to its DAC
};

struct gb_sound_unit {
    // Square with sweep. duty_pos: the step 0-7 in the duty pattern (NR11 bits 7-6). The
    // sweep: sweep_shadow the 11-bit period it works on (the trigger copies freq),
    // sweep_timer sequencer sweep steps to its next change (a pace of 0 counts as 8),
    // sweep_enabled a pace or shift was set at the trigger, sweep_negated a subtraction was
    // computed since (clearing NR10 bit 3 then switches the channel off).
    struct : gb_sound_channel {
        u32 duty_pos;
        u32 sweep_shadow, sweep_timer, sweep_enabled, sweep_negated;
    } Chn1;
    struct : gb_sound_channel {  // square
        u32 duty_pos;            // the step 0-7 in the duty pattern (NR21 bits 7-6)
    } Chn2;
    struct : gb_sound_channel {  // wave
        u32 position;            // nibble 0-31 last fetched
        u32 sample;              // wave RAM byte last fetched
        u32 fetch_clock;         // Sound.clock of that fetch
    } Chn3;
    struct : gb_sound_channel {  // noise
        u32 lfsr;                // the 15-bit shift register (0x7FFF at the trigger); heard while bit 0 is 0
    } Chn4;

    u32 master_enable;                    // NR52 bit 7
    u32 fs_step;                          // next frame-sequencer step, 0-7
    u32 clock;                            // normal-speed clocks since power-on, wrapping
    u32 device_paced;                     // an audio device drains the ring: pace the frames by its level
    u32 frame_countdown;                  // clocks to the next frame
    u32 quiet_clocks;                     // clocks that can pass before a channel's output changes
    u32 pending_clocks;                   // clocks counted but not yet applied to the channels
    u32 nextsample_clocks;                // the frame period's phase, in clocks x 22050
    float level_left, level_right;        // the mixer's outputs now, -32 .. 32
    u32 levels_dirty;                     // a register or the sequencer may have changed them
    int mixed_flags;                      // the user's channel switches they were made with
    float sum_left, sum_right;            // mixed level x clocks since the last frame
    u32 frame_start, level_since;         // clocks of the last frame and of the last level change
    float highpass_left, highpass_right;  // the output capacitors' charge

    // Ring shared with the audio thread. The counters and indices are only
    // touched with atomic operations; resets happen under the device lock.
    s16 buffer[SOUND_BUFFER_SLOTS];  // the ring of stereo frames, left slot first
    // The slots the mixer writes next and the audio side reads next (even, wrapping).
    u32 buffer_next_input_sample, buffer_next_output_sample;
    // Frames the mixer may still write (free) and frames waiting to be read; they add up to
    // SOUND_BUFFER_SLOTS / 2.
    int samples_left_to_input, samples_left_to_output;
};

void GB_SoundInit(gb_machine* m);
void GB_SoundEnd(gb_machine* m);
// Advances the channels by `clocks` normal-speed clocks. While nothing heard changes the
// clocks are only counted, and the frames in them are made at the next look at the unit.
void GB_SoundUpdate(gb_machine* m, u32 clocks);
// The same for `clocks` that were steps of `dots` clocks each wherever an output changed in
// them (a halted CPU's M-cycles; instruction steps before them ended before any change).
void GB_SoundUpdateSteps(gb_machine* m, u32 clocks, u32 dots);
// Makes the frames of every clock counted so far: at the end of a run, for the host.
void GB_SoundFlush(gb_machine* m);
// One frame-sequencer step: the divider calls it on each falling edge of its
// 512 Hz bit (bit 12 of the internal counter, 13 at double speed), a DIV write included.
void GB_SoundDivFall(gb_machine* m);
// The register file's 0xFF10-0xFF3F: registers with their unused bits, wave RAM.
u32 GB_SoundRegRead(gb_machine* m, u32 address);
// PCM12 (0xFF76) or PCM34 (0xFF77), the sound unit brought up to date first.
u32 GB_SoundPcmRead(gb_machine* m, u32 address);
void GB_SoundRegWrite(gb_machine* m, u32 address, u32 value);
// Master switch (NR52 bit 7) of the sound unit.
int GB_SoundHardwareIsOn(gb_machine* m);
// One stereo frame into the ring, from the levels summed since the last one.
void GB_SoundMix(gb_machine* m);
void GB_ToggleSound(gb_machine* m);
void GB_SoundResetBufferPointers(gb_machine* m);
// GB_SoundCallback and GB_SoundDevicePaced: vantle/machine.h.
// Output volume 0-128, clamped; settings keep it in EmulatorConfig.volume.
float GB_SoundVolume(float volume);
void GB_SoundSetConfig(gb_machine* m, int volume, int chn_flags);
void GB_SoundGetConfig(gb_machine* m, int* volume, int* chn_flags);

// For hosts without an audio device: moves up to `frames` stereo frames
// (left, right interleaved) out of the ring. Returns the number moved.
u32 GB_SoundRingRead(gb_machine* m, s16* dst, u32 frames);
