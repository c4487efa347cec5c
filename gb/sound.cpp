// Sound unit: the four channels, their registers, the 256 Hz frame step,
// the mixer and the ring buffer drained by the audio device.
#include "sound.h"

#include <cstring>

#include "settings.h"
#include "host.h"
#include "memory.h"
#include "noise.h"

_GB_SOUND_HARDWARE_ Sound;
int output_enabled;

// The ring holds SOUND_BUFFER_SLOTS / 2 stereo frames; the writer's free count
// starts there, so it can never run over frames the reader has not taken.
enum { RING_FRAMES = SOUND_BUFFER_SLOTS / 2, RING_MASK = SOUND_BUFFER_SLOTS - 1 };

enum { HI = 127, LO = -128 };

// Two periods of each duty pattern per row.
static const s8 SquareWave[4][32] = {
    {LO, LO, LO, LO, LO, LO, LO, LO, HI, HI, LO, LO, LO, LO, LO, LO,
     LO, LO, LO, LO, LO, LO, LO, LO, HI, HI, LO, LO, LO, LO, LO, LO},
    {LO, LO, LO, LO, LO, LO, LO, LO, HI, HI, HI, HI, LO, LO, LO, LO,
     LO, LO, LO, LO, LO, LO, LO, LO, HI, HI, HI, HI, LO, LO, LO, LO},
    {LO, LO, LO, LO, HI, HI, HI, HI, HI, HI, HI, HI, LO, LO, LO, LO,
     LO, LO, LO, LO, HI, HI, HI, HI, HI, HI, HI, HI, LO, LO, LO, LO},
    {HI, HI, HI, HI, HI, HI, HI, HI, LO, LO, LO, LO, HI, HI, HI, HI,
     HI, HI, HI, HI, HI, HI, HI, HI, LO, LO, LO, LO, HI, HI, HI, HI},
};

// One period of the wave channel, refreshed from wave RAM.
static s8 WavePattern[32];

// 524288 / divisor code (code 0 counts as 0.5), rounded.
static const s32 NoiseFreqRatio[8] = {1048576, 524288, 262144, 174763, 131072, 104858, 87381, 74898};

// NR32 bits 5-6 to the wave channel's level.
static const u32 gb_wave_volume[4] = {0, 15, 7, 3};

// ---------------------------------------------------------------- ring counters

static inline int gb_load(const int* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
static inline u32 gb_load(const u32* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
static inline void gb_store(int* p, int v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
static inline void gb_store(u32* p, u32 v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
static inline void gb_add(int* p, int v) { __atomic_fetch_add(p, v, __ATOMIC_ACQ_REL); }

// Empties the ring. The caller holds the device lock.
static void gb_ring_reset(void)
{
    gb_store(&Sound.buffer_next_input_sample, 0u);
    gb_store(&Sound.buffer_next_output_sample, 0u);
    gb_store(&Sound.samples_left_to_input, (int)RING_FRAMES);
    gb_store(&Sound.samples_left_to_output, 0);
}

// ---------------------------------------------------------------- mixing factors

static inline u32 gb_square_outfreq(u32 freq)
{
    // freq is an 11-bit value; 2048 and above is silence (no tone).
    return freq < 2048 ? 0x20000 / (2048 - freq) : 0;
}

static inline void gb_factors(int* left, int* right, u32 vol, u32 speakerleft, u32 speakerright)
{
    *left = speakerleft ? (int)(vol * Sound.leftvol) : 0;
    *right = speakerright ? (int)(vol * Sound.rightvol) : 0;
}

static void gb_factors_1(void) { gb_factors(&Sound.leftvol_1, &Sound.rightvol_1, Sound.Chn1.vol, Sound.Chn1.speakerleft, Sound.Chn1.speakerright); }
static void gb_factors_2(void) { gb_factors(&Sound.leftvol_2, &Sound.rightvol_2, Sound.Chn2.vol, Sound.Chn2.speakerleft, Sound.Chn2.speakerright); }
static void gb_factors_3(void) { gb_factors(&Sound.leftvol_3, &Sound.rightvol_3, Sound.Chn3.vol, Sound.Chn3.speakerleft, Sound.Chn3.speakerright); }
static void gb_factors_4(void) { gb_factors(&Sound.leftvol_4, &Sound.rightvol_4, Sound.Chn4.vol, Sound.Chn4.speakerleft, Sound.Chn4.speakerright); }

static void gb_factors_all(void)
{
    gb_factors_1();
    gb_factors_2();
    gb_factors_3();
    gb_factors_4();
}

// ---------------------------------------------------------------- register writes

static inline u8& gb_nr52(void) { return GameBoy.Memory.IO_Ports[NR52_REG]; }

// NR12 / NR22 while the channel runs: the volume jumps, the envelope itself is
// only taken at the next start.
template <class Chn>
static void gb_envelope_write(Chn& c, u32 value, void (*factors)(void))
{
    u32 old = c.reg[2];
    c.reg[2] = (u8)value;
    if (!c.running)
        return;
    if (c.envactive && c.envelope == 0)
        c.vol = (c.vol + 1) & 15;
    else if ((value & 8) == 0)
        c.vol = (c.vol + 2) & 15;
    if ((value ^ old) & 8)
        c.vol = 16 - c.vol;
    factors();
}

// Envelope part of a start: level, direction and period from NR12/NR22/NR42.
template <class Chn>
static void gb_envelope_start(Chn& c)
{
    c.envactive = 1;
    c.envelope = c.reg[2] & 7;
    c.envincrease = c.reg[2] & 8;
    c.vol = c.reg[2] >> 4;
    c.envstepstochange = c.envelope * 4;
}

static void gb_start_1(void)
{
    auto& c = Sound.Chn1;
    c.running = 1;
    c.sweepfreq = (u32)c.freq;
    c.sweeptime = (c.reg[0] >> 4) & 7;
    c.sweepstepsleft = c.sweeptime * 2;
    c.sweepinc = (c.reg[0] & 8) ? 0 : 1;
    c.sweepshift = c.reg[0] & 7;
    gb_envelope_start(c);
    gb_factors_1();
    gb_nr52() |= 0x01;
}

static void gb_start_2(void)
{
    auto& c = Sound.Chn2;
    c.running = 1;
    gb_envelope_start(c);
    gb_factors_2();
    gb_nr52() |= 0x02;
}

static void gb_start_4(void)
{
    auto& c = Sound.Chn4;
    c.running = 1;
    gb_envelope_start(c);
    gb_factors_4();
    gb_nr52() |= 0x08;
}

void GB_SoundLoadWave(void)
{
    const u8* ram = GameBoy.Memory.IO_Ports + 0x30;
    for (int i = 0; i < 16; i++) {
        WavePattern[2 * i] = (s8)((ram[i] & 0xF0) - 127);
        WavePattern[2 * i + 1] = (s8)(((ram[i] << 4) & 0xFF) - 127);
    }
}

void GB_SoundPowerOn(void)
{
    Sound.Chn1.sweeptime = 0;
    Sound.Chn1.envactive = 0;
    Sound.Chn1.limittime = 0;
    Sound.Chn2.envactive = 0;
    Sound.Chn2.limittime = 0;
    Sound.Chn3.playing = 0;
    Sound.Chn3.limittime = 0;
    Sound.Chn4.envactive = 0;
    Sound.Chn4.limittime = 0;
    Sound.Chn4.seed = 0xFF;
}

void GB_SoundPowerOff(void)
{
    Sound.Chn1.running = 0;
    Sound.Chn2.running = 0;
    Sound.Chn3.running = 0;
    Sound.Chn4.running = 0;
}

int GB_SoundHardwareIsOn(void)
{
    return Sound.master_enable ? 1 : 0;
}

void GB_SoundRegWrite(u32 address, u32 value)
{
    value &= 0xFF;
    if (!Sound.master_enable) {
        if (address == 0xFF26 && (value & 0x80)) {
            GB_SoundPowerOn();
            Sound.master_enable = 1;
        }
        return;
    }

    switch (address) {
    case 0xFF10:  // NR10
        Sound.Chn1.reg[0] = (u8)value;
        return;
    case 0xFF11:  // NR11
        Sound.Chn1.reg[1] = (u8)value;
        Sound.Chn1.stepsleft = (64 - (value & 0x3F)) * 4;
        Sound.Chn1.duty = value >> 6;
        return;
    case 0xFF12:  // NR12
        gb_envelope_write(Sound.Chn1, value, gb_factors_1);
        return;
    case 0xFF13:  // NR13
        Sound.Chn1.reg[3] = (u8)value;
        Sound.Chn1.freq = (Sound.Chn1.freq & 0x700) | (s32)value;
        Sound.Chn1.outfreq = gb_square_outfreq((u32)Sound.Chn1.freq);
        return;
    case 0xFF14:  // NR14
        Sound.Chn1.reg[4] = (u8)value;
        Sound.Chn1.freq = (s32)((value & 7) << 8) | (Sound.Chn1.freq & 0xFF);
        Sound.Chn1.outfreq = gb_square_outfreq((u32)Sound.Chn1.freq);
        Sound.Chn1.limittime = value & 0x40;
        if (value & 0x80)
            gb_start_1();
        return;

    case 0xFF16:  // NR21
        Sound.Chn2.reg[1] = (u8)value;
        Sound.Chn2.stepsleft = (64 - (value & 0x3F)) * 4;
        Sound.Chn2.duty = value >> 6;
        return;
    case 0xFF17:  // NR22
        gb_envelope_write(Sound.Chn2, value, gb_factors_2);
        return;
    case 0xFF18:  // NR23
        Sound.Chn2.reg[3] = (u8)value;
        Sound.Chn2.freq = (Sound.Chn2.freq & 0x700) | (s32)value;
        Sound.Chn2.outfreq = gb_square_outfreq((u32)Sound.Chn2.freq);
        return;
    case 0xFF19:  // NR24
        Sound.Chn2.reg[4] = (u8)value;
        Sound.Chn2.freq = (s32)((value & 7) << 8) | (Sound.Chn2.freq & 0xFF);
        Sound.Chn2.outfreq = gb_square_outfreq((u32)Sound.Chn2.freq);
        Sound.Chn2.limittime = value & 0x40;
        if (value & 0x80)
            gb_start_2();
        return;

    case 0xFF1A:  // NR30
        Sound.Chn3.reg[0] = (u8)value;
        if (value & 0x80) {
            gb_nr52() |= 0x04;
            GB_SoundLoadWave();
            Sound.Chn3.samplecount = 0;
            Sound.Chn3.playing = 1;
            Sound.Chn3.outfreq = gb_square_outfreq((u32)Sound.Chn3.freq);
        } else {
            gb_nr52() &= (u8)~0x04;
            Sound.Chn3.playing = 0;
            Sound.Chn3.running = 0;
        }
        return;
    case 0xFF1B:  // NR31
        Sound.Chn3.reg[1] = (u8)value;
        Sound.Chn3.stepsleft = (256 - value) * 4;
        return;
    case 0xFF1C:  // NR32
        Sound.Chn3.reg[2] = (u8)value;
        Sound.Chn3.vol = gb_wave_volume[(value >> 5) & 3];
        gb_factors_3();
        return;
    case 0xFF1D:  // NR33
        Sound.Chn3.reg[3] = (u8)value;
        Sound.Chn3.freq = (Sound.Chn3.freq & 0x700) | (s32)value;
        if (Sound.Chn3.playing)
            Sound.Chn3.outfreq = gb_square_outfreq((u32)Sound.Chn3.freq);
        return;
    case 0xFF1E:  // NR34
        Sound.Chn3.reg[4] = (u8)value;
        Sound.Chn3.freq = (s32)((value & 7) << 8) | (Sound.Chn3.freq & 0xFF);
        Sound.Chn3.outfreq = gb_square_outfreq((u32)Sound.Chn3.freq);
        Sound.Chn3.limittime = value & 0x40;
        if (Sound.Chn3.playing && (value & 0x80)) {
            gb_nr52() |= 0x04;
            Sound.Chn3.samplecount = 0;
            GB_SoundLoadWave();
            Sound.Chn3.running = 1;
        }
        return;

    case 0xFF20:  // NR41
        Sound.Chn4.reg[1] = (u8)value;
        Sound.Chn4.stepsleft = (64 - (value & 0x3F)) * 4;
        return;
    case 0xFF21:  // NR42
        Sound.Chn4.reg[2] = (u8)value;
        return;
    case 0xFF22: {  // NR43
        auto& c = Sound.Chn4;
        c.reg[3] = (u8)value;
        c.width_7 = value & 8;
        c.shift = value >> 4;
        c.freq_ratio = (s32)(value & 7);
        if (c.shift <= 13) {
            u32 f = (u32)NoiseFreqRatio[c.freq_ratio] >> (c.shift + 1);
            c.outfreq = f > 0x40000 ? 0x40000 : f;
        } else {
            c.outfreq = 0;
        }
        return;
    }
    case 0xFF23:  // NR44
        Sound.Chn4.reg[4] = (u8)value;
        Sound.Chn4.limittime = value & 0x40;
        if (value & 0x80)
            gb_start_4();
        return;

    case 0xFF24:  // NR50
        Sound.rightvol = value & 7;
        Sound.leftvol = (value >> 4) & 7;
        gb_factors_all();
        return;
    case 0xFF25:  // NR51
        Sound.Chn1.speakerright = value & 0x01;
        Sound.Chn2.speakerright = value & 0x02;
        Sound.Chn3.speakerright = value & 0x04;
        Sound.Chn4.speakerright = value & 0x08;
        Sound.Chn1.speakerleft = value & 0x10;
        Sound.Chn2.speakerleft = value & 0x20;
        Sound.Chn3.speakerleft = value & 0x40;
        Sound.Chn4.speakerleft = value & 0x80;
        gb_factors_all();
        return;
    case 0xFF26:  // NR52
        if ((value & 0x80) == 0) {
            GB_SoundPowerOff();
            Sound.master_enable = 0;
        }
        return;
    default:
        return;
    }
}

// ---------------------------------------------------------------- 256 Hz step

// Length counter of a square or noise channel; returns true when it stopped the channel.
template <class Chn>
static bool gb_length_step(Chn& c, u8 nr52_bit)
{
    if (!c.limittime)
        return false;
    if (c.stepsleft == 0) {
        gb_nr52() &= (u8)~nr52_bit;
        c.running = 0;
        c.envactive = 0;
        return true;
    }
    c.stepsleft--;
    return false;
}

template <class Chn>
static void gb_envelope_step(Chn& c, void (*factors)(void))
{
    if (!c.envactive || c.envelope == 0)
        return;
    if (c.envstepstochange != 0) {
        c.envstepstochange--;
        return;
    }
    c.envstepstochange = c.envelope * 4;
    if (c.envincrease) {
        if (c.vol >= 15) {
            c.envactive = 0;
            return;
        }
        c.vol++;
    } else {
        if (c.vol == 0) {
            c.envactive = 0;
            return;
        }
        c.vol--;
    }
    factors();
}

static void gb_sweep_step(void)
{
    auto& c = Sound.Chn1;
    if (c.sweeptime == 0)
        return;
    if (c.sweepstepsleft != 0) {
        c.sweepstepsleft--;
        return;
    }
    c.sweepstepsleft = c.sweeptime * 2;
    // Past the top of the range the channel stays silent and the value is held,
    // so it cannot wrap back into audible frequencies.
    if (c.sweepfreq < 2048) {
        u32 delta = c.sweepfreq >> c.sweepshift;
        c.sweepfreq = c.sweepinc ? c.sweepfreq + delta : c.sweepfreq - delta;
    }
    c.outfreq = gb_square_outfreq(c.sweepfreq);
}

static void gb_frame_step(void)
{
    if (Sound.Chn1.running) {
        if (!gb_length_step(Sound.Chn1, 0x01))
            gb_envelope_step(Sound.Chn1, gb_factors_1);
        gb_sweep_step();
    }
    if (Sound.Chn2.running && !gb_length_step(Sound.Chn2, 0x02))
        gb_envelope_step(Sound.Chn2, gb_factors_2);
    if (Sound.Chn3.running) {
        if (Sound.Chn3.stepsleft != 0) {
            Sound.Chn3.stepsleft--;
        } else if (Sound.Chn3.limittime) {
            gb_nr52() &= (u8)~0x04;
            Sound.Chn3.running = 0;
        }
    }
    if (Sound.Chn4.running && !gb_length_step(Sound.Chn4, 0x08))
        gb_envelope_step(Sound.Chn4, gb_factors_4);
}

// ---------------------------------------------------------------- mixer

static inline int gb_square_sample(u32 duty, u32 samplecount, u32 outfreq)
{
    u32 v = samplecount * outfreq;
    return SquareWave[duty & 3][((v * 16) / 22050) & 31];
}

static inline int gb_noise_sample(void)
{
    const auto& c = Sound.Chn4;
    u32 q = (c.samplecount * c.outfreq) / 44100;
    u32 byte = c.width_7 ? noise_7[(q >> 3) & 0x0F] : noise_15[(q >> 3) & 0xFFF];
    return ((byte >> (7 - (q & 7))) & 1) ? 127 : -127;
}

static inline s16 gb_scale(int sum, float factor)
{
    if (sum > 32767)
        sum = 32767;
    else if (sum < -32768)
        sum = -32768;
    return (s16)(int)((float)sum * factor);
}

void GB_SoundMix(void)
{
    if (gb_load(&Sound.samples_left_to_input) <= 0)
        return;  // ring full: the frame is lost

    s16 left = 0, right = 0;
    if (Sound.master_enable) {
        const int flags = EmulatorConfig.chn_flags;
        int ls = 0, rs = 0;
        if (Sound.Chn1.running && (flags & 1)) {
            int s = gb_square_sample(Sound.Chn1.duty, Sound.Chn1.samplecount, Sound.Chn1.outfreq);
            ls += s * Sound.leftvol_1;
            rs += s * Sound.rightvol_1;
            Sound.Chn1.samplecount++;
        }
        if (Sound.Chn2.running && (flags & 2)) {
            int s = gb_square_sample(Sound.Chn2.duty, Sound.Chn2.samplecount, Sound.Chn2.outfreq);
            ls += s * Sound.leftvol_2;
            rs += s * Sound.rightvol_2;
            Sound.Chn2.samplecount++;
        }
        if (Sound.Chn3.running && (flags & 4)) {
            u32 v = Sound.Chn3.samplecount * Sound.Chn3.outfreq;
            int s = WavePattern[((v * 16) / 22050) & 31];
            ls += s * Sound.leftvol_3;
            rs += s * Sound.rightvol_3;
            Sound.Chn3.samplecount++;
        }
        if (Sound.Chn4.running && (flags & 8)) {
            int s = gb_noise_sample();
            ls += s * Sound.leftvol_4;
            rs += s * Sound.rightvol_4;
            Sound.Chn4.samplecount++;
        }
        // A hand-set volume outside 0-128 must not overflow the conversion.
        float volume = EmulatorConfig.volume;
        if (!(volume >= 0.0f))
            volume = 0.0f;
        else if (volume > 128.0f)
            volume = 128.0f;
        const float factor = volume * 0.0078125f;
        left = gb_scale(ls, factor);
        right = gb_scale(rs, factor);
    }

    u32 in = gb_load(&Sound.buffer_next_input_sample) & RING_MASK & ~1u;
    Sound.buffer[in] = left;
    Sound.buffer[in + 1] = right;
    gb_store(&Sound.buffer_next_input_sample, (in + 2) & RING_MASK);
    gb_add(&Sound.samples_left_to_input, -1);
    gb_add(&Sound.samples_left_to_output, 1);  // publishes the frame
}

void GB_SoundUpdate(u32 clocks)
{
    Sound.clocks += clocks;
    if (Sound.clocks > 0x3FFF) {
        Sound.clocks -= 0x4000;
        if (Sound.master_enable)
            gb_frame_step();
    }

    if (!__atomic_load_n(&output_enabled, __ATOMIC_RELAXED))
        return;
    Sound.nextsample_clocks += clocks;
    if (Sound.nextsample_clocks <= 190 - 8)
        return;  // below the shortest period: most calls end here
    const u32 d = 4u << (GameBoy.Emulator.DoubleSpeed & 1);
    // Slightly slower above half full, slightly faster below: the level settles there.
    const u32 period = gb_load(&Sound.samples_left_to_output) > gb_load(&Sound.samples_left_to_input) ? 190 + d : 190 - d;
    if (Sound.nextsample_clocks > period) {
        Sound.nextsample_clocks -= period;
        GB_SoundMix();
    }
}

// ---------------------------------------------------------------- reader side

// Copies n buffered frames out of the ring and hands their slots back.
static void gb_ring_take(u8* dst, u32 n)
{
    u32 out = gb_load(&Sound.buffer_next_output_sample) & RING_MASK & ~1u;
    u32 slots = n * 2;
    u32 first = SOUND_BUFFER_SLOTS - out;
    if (first > slots)
        first = slots;
    memcpy(dst, Sound.buffer + out, first * sizeof(s16));
    memcpy(dst + first * sizeof(s16), Sound.buffer, (slots - first) * sizeof(s16));
    gb_store(&Sound.buffer_next_output_sample, (out + slots) & RING_MASK);
    gb_add(&Sound.samples_left_to_output, -(int)n);
    gb_add(&Sound.samples_left_to_input, (int)n);  // hands the slots back
}

void GB_SoundCallback(void* userdata, u8* buffer, int len)
{
    (void)userdata;
    if (len <= 0)
        return;
    if (!__atomic_load_n(&output_enabled, __ATOMIC_ACQUIRE)) {
        memset(buffer, 0, (size_t)len);
        return;
    }
    u32 n = (u32)len / 4;
    if ((u32)gb_load(&Sound.samples_left_to_output) < n)
        return;  // underrun: this device buffer is skipped
    gb_ring_take(buffer, n);
    if ((u32)len > n * 4)
        memset(buffer + n * 4, 0, (size_t)len - n * 4);  // a partial frame plays silence
}

u32 GB_SoundRingRead(s16* dst, u32 frames)
{
    int buffered = gb_load(&Sound.samples_left_to_output);
    u32 n = buffered > 0 ? (u32)buffered : 0;
    if (n > frames)
        n = frames;
    if (n)
        gb_ring_take((u8*)dst, n);
    return n;
}

void GB_SoundResetBufferPointers(void)
{
    GB_HostAudioLock();
    gb_ring_reset();
    GB_HostAudioUnlock();
}

void GB_ToggleSound(void)
{
    GB_HostAudioLock();
    int on = 1 - __atomic_load_n(&output_enabled, __ATOMIC_RELAXED);
    if (on)
        gb_ring_reset();
    __atomic_store_n(&output_enabled, on, __ATOMIC_RELEASE);
    GB_HostAudioUnlock();
}

// ---------------------------------------------------------------- settings

void GB_SoundSetConfig(int volume, int chn_flags)
{
    if (volume < 0)
        volume = 0;
    else if (volume > 128)
        volume = 128;
    EmulatorConfig.volume = (float)volume;
    EmulatorConfig.chn_flags = chn_flags;
}

void GB_SoundGetConfig(int* volume, int* chn_flags)
{
    float v = EmulatorConfig.volume;
    if (!(v >= 0.0f))
        v = 0.0f;
    else if (v > 128.0f)
        v = 128.0f;
    if (volume)
        *volume = (int)v;
    if (chn_flags)
        *chn_flags = EmulatorConfig.chn_flags;
}

// ---------------------------------------------------------------- power cycle

// Wave RAM contents at power-on by model.
static const u8 gb_wave_dmg[16] = {0xAC, 0xDD, 0xDA, 0x48, 0x36, 0x02, 0xCF, 0x16,
                                   0x2C, 0x04, 0xE5, 0x2C, 0xAC, 0xDD, 0xDA, 0x48};
static const u8 gb_wave_sgb[16] = {0x00, 0xFF, 0x00, 0xFB, 0x00, 0xFF, 0x00, 0xFF,
                                   0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
static const u8 gb_wave_cgb[16] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                   0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};

void GB_SoundInit(void)
{
    GB_NoiseTablesInit();

    GB_HostAudioLock();
    memset(&Sound, 0, sizeof(Sound));
    gb_ring_reset();
    __atomic_store_n(&output_enabled, 1, __ATOMIC_RELEASE);
    GB_HostAudioUnlock();

    static const u8 power_on[][2] = {
        {0x26, 0xF0}, {0x10, 0x80}, {0x11, 0xBF}, {0x12, 0xF3}, {0x14, 0xBF}, {0x16, 0x3F},
        {0x17, 0x00}, {0x19, 0xBF}, {0x1A, 0x7F}, {0x1B, 0xFF}, {0x1C, 0x9F}, {0x1E, 0xBF},
        {0x20, 0xFF}, {0x21, 0x00}, {0x22, 0x00}, {0x23, 0xBF}, {0x24, 0x77}, {0x25, 0xF3},
    };
    for (const auto& w : power_on)
        GB_MemWrite8(0xFF00 + w[0], w[1]);

    GB_SoundPowerOn();
    GB_SoundPowerOff();

    // The ring is ready: the device may start pulling.
    GB_HostAudioOpen();

    const u8* wave = gb_wave_dmg;
    u32 hw = GameBoy.Emulator.HardwareType;
    if (hw == HW_SGB || hw == HW_SGB2)
        wave = gb_wave_sgb;
    else if (hw == HW_GBC || hw == HW_GBA)
        wave = gb_wave_cgb;
    memcpy(GameBoy.Memory.IO_Ports + 0x30, wave, 16);
    if (hw == HW_GBC || hw == HW_GBA)
        gb_nr52() |= 0x01;
}

void GB_SoundEnd(void)
{
    GB_HostAudioClose();
}
