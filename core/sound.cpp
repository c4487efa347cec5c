// Sound unit: the four channels and their registers, the frame sequencer,
// the mixer with the output capacitors, and the ring drained by the audio device.
#include "sound.h"
#include "instance.h"

#include <cmath>
#include <cstring>

#include "memory.h"
#include "model.h"
#include "noise.h"
#include "schedule.h"
#include "vantle/host.h"
#include "vantle/settings.h"

// The ring holds SOUND_BUFFER_SLOTS / 2 stereo frames; the writer's free count
// starts there, so it can never run over frames the reader has not taken.
enum { RING_FRAMES = SOUND_BUFFER_SLOTS / 2, RING_MASK = SOUND_BUFFER_SLOTS - 1 };

enum : u32 { CLOCK_RATE = 4194304, FRAME_RATE = 22050 };

// clang-format off
enum : u32 {
    NR10 = 0x10, NR11, NR12, NR13, NR14, NR21 = 0x16, NR22, NR23, NR24, NR30 = 0x1A, NR31, NR32, NR33,
    NR34, NR41 = 0x20, NR42, NR43, NR44, NR50, NR51, NR52,
};
// clang-format on

// Bits that read as 1 whatever was written, 0xFF10-0xFF2F (NR52 is built apart).
static const u8 gb_read_mask[0x20] = {
    0x80, 0x3F, 0x00, 0xFF, 0xBF, 0xFF, 0x3F, 0x00, 0xFF, 0xBF, 0x7F, 0xFF, 0x9F, 0xFF, 0xBF, 0xFF,
    0xFF, 0x00, 0x00, 0xBF, 0x00, 0x00, 0x70, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
};

// Duty patterns, one bit per step, step 0 in bit 0.
static const u8 gb_duty[4] = {0x80, 0x81, 0xE1, 0x7E};

// Noise timer divisors by NR43 bits 0-2, in clocks.
static const u32 gb_noise_divisor[8] = {8, 16, 32, 48, 64, 80, 96, 112};

static inline u8* gb_io(gb_machine* m) { return m->gb.Memory.IO_Ports; }
static inline u8* gb_wave_ram(gb_machine* m) { return m->gb.Memory.IO_Ports + 0x30; }

// ---------------------------------------------------------------- ring counters

static inline int gb_load(const int* p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
static inline u32 gb_load(const u32* p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
static inline void gb_store(int* p, int v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
static inline void gb_store(u32* p, u32 v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
static inline void gb_add(int* p, int v) { __atomic_fetch_add(p, v, __ATOMIC_ACQ_REL); }

// Empties the ring. The caller holds the device lock.
static void gb_ring_reset(gb_machine* m)
{
    gb_store(&m->sound.buffer_next_input_sample, 0u);
    gb_store(&m->sound.buffer_next_output_sample, 0u);
    gb_store(&m->sound.samples_left_to_input, (int)RING_FRAMES);
    gb_store(&m->sound.samples_left_to_output, 0);
}

// Clocks that GB_SoundUpdate has let pass without touching the channels (no
// timer ran out in them): applied before anything looks at the unit.
static void gb_catch_up(gb_machine* m);

// ---------------------------------------------------------------- channel parts

// Length counter, 256 Hz: at 0 the channel stops.
static inline void gb_length_clock(gb_sound_channel& c)
{
    if (c.length_enable && c.length != 0 && --c.length == 0)
        c.enabled = 0;
}

// The next sequencer step does not clock the lengths: the first half of a length period.
static inline bool gb_length_first_half(gb_machine* m) { return (m->sound.fs_step & 1) != 0; }

// NRx4: the length switch (with its extra clock when enabled in the first half
// of a period) and the trigger's length reload. Returns true on a trigger.
static bool gb_control_write(gb_machine* m, gb_sound_channel& c, u32 value, u32 full_length)
{
    const bool first_half = gb_length_first_half(m);
    const u32 was_enabled = c.length_enable;
    c.length_enable = value & 0x40;
    if (first_half && !was_enabled && c.length_enable && c.length != 0) {
        if (--c.length == 0 && !(value & 0x80))
            c.enabled = 0;
    }
    if (!(value & 0x80))
        return false;
    if (c.length == 0) {
        c.length = full_length;
        if (first_half && c.length_enable)
            c.length--;
    }
    c.enabled = c.dac;
    return true;
}

static inline void gb_period_low(gb_sound_channel& c, u32 value) { c.freq = (c.freq & 0x700) | value; }
static inline void gb_period_high(gb_sound_channel& c, u32 value) { c.freq = (c.freq & 0xFF) | ((value & 7) << 8); }

// NRx2 of channels 1, 2 and 4: the DAC switch, and the level change of a
// write while the channel plays.
static void gb_envelope_write(gb_machine* m, gb_sound_channel& c, u32 reg, u32 value)
{
    const u32 old = gb_io(m)[reg];
    gb_io(m)[reg] = (u8)value;
    if (c.enabled) {
        if ((old & 7) == 0 && c.env_timer != 0)
            c.vol++;
        else if (!(old & 8))
            c.vol += 2;
        if ((old ^ value) & 8)
            c.vol = 16 - c.vol;
        c.vol &= 15;
    }
    c.dac = (value & 0xF8) != 0;
    if (!c.dac)
        c.enabled = 0;
}

// Trigger: the level and period come from NRx2. A trigger just before the
// envelope step waits one step longer.
static void gb_envelope_trigger(gb_machine* m, gb_sound_channel& c, u32 nrx2)
{
    c.vol = nrx2 >> 4;
    c.env_period = nrx2 & 7;
    c.env_increase = nrx2 & 8;
    c.env_timer = c.env_period ? c.env_period : 8;
    if (m->sound.fs_step == 7)
        c.env_timer++;
}

// 64 Hz. env_timer 0 marks an envelope that has reached its end.
static void gb_envelope_clock(gb_sound_channel& c)
{
    if (c.env_timer == 0 || c.env_period == 0)
        return;
    if (--c.env_timer != 0)
        return;
    c.env_timer = c.env_period;
    if (c.env_increase && c.vol < 15)
        c.vol++;
    else if (!c.env_increase && c.vol > 0)
        c.vol--;
    else
        c.env_timer = 0;
}

// ---------------------------------------------------------------- channel 1 sweep

// The next period from the shadow register; a subtraction is remembered for
// the NR10 direction rule.
static u32 gb_sweep_next(gb_machine* m)
{
    auto& c = m->sound.Chn1;
    const u32 nr10 = gb_io(m)[NR10];
    const u32 delta = c.sweep_shadow >> (nr10 & 7);
    if (nr10 & 8) {
        c.sweep_negated = 1;
        return c.sweep_shadow - delta;
    }
    return c.sweep_shadow + delta;
}

static void gb_sweep_trigger(gb_machine* m)
{
    auto& c = m->sound.Chn1;
    const u32 nr10 = gb_io(m)[NR10];
    const u32 pace = (nr10 >> 4) & 7;
    c.sweep_shadow = c.freq;
    c.sweep_negated = 0;
    c.sweep_timer = pace ? pace : 8;
    c.sweep_enabled = pace != 0 || (nr10 & 7) != 0;
    if ((nr10 & 7) && gb_sweep_next(m) > 2047)
        c.enabled = 0;
}

// 128 Hz: a new period, written back when it fits, then checked once more.
static void gb_sweep_clock(gb_machine* m)
{
    auto& c = m->sound.Chn1;
    const u32 nr10 = gb_io(m)[NR10];
    const u32 pace = (nr10 >> 4) & 7;
    if (--c.sweep_timer != 0)
        return;
    c.sweep_timer = pace ? pace : 8;
    if (!c.sweep_enabled || pace == 0)
        return;
    u32 next = gb_sweep_next(m);
    if (next > 2047) {
        c.enabled = 0;
        return;
    }
    if (nr10 & 7) {
        c.sweep_shadow = next;
        c.freq = next;
        if (gb_sweep_next(m) > 2047)
            c.enabled = 0;
    }
}

// ---------------------------------------------------------------- frame sequencer

void GB_SoundDivFall(gb_machine* m)
{
    if (!m->sound.master_enable)
        return;
    gb_catch_up(m);
    m->sound.levels_dirty = 1;
    m->sound.quiet_clocks = 0;  // the next update takes the new levels from here
    const u32 step = m->sound.fs_step;
    m->sound.fs_step = (step + 1) & 7;
    if ((step & 1) == 0) {
        gb_length_clock(m->sound.Chn1);
        gb_length_clock(m->sound.Chn2);
        gb_length_clock(m->sound.Chn3);
        gb_length_clock(m->sound.Chn4);
    }
    if (step == 2 || step == 6)
        gb_sweep_clock(m);
    if (step == 7) {
        gb_envelope_clock(m->sound.Chn1);
        gb_envelope_clock(m->sound.Chn2);
        gb_envelope_clock(m->sound.Chn4);
    }
}

// ---------------------------------------------------------------- channel 3 and wave RAM

// A trigger on monochrome hardware in the clock channel 3 fetches a byte
// rewrites the start of wave RAM with the bytes around that fetch.
static void gb_wave_trigger_corruption(gb_machine* m)
{
    const auto& c = m->sound.Chn3;
    if (!c.enabled || gb_colour_hardware(m->gb.Emulator) || c.timer > 2)
        return;
    u8* ram = gb_wave_ram(m);
    const u32 index = ((c.position + 1) & 31) >> 1;
    if (index < 4)
        ram[0] = ram[index];
    else
        memmove(ram, ram + (index & ~3u), 4);
}

// While channel 3 plays, the CPU reaches the byte the channel is reading:
// on colour hardware always, on monochrome hardware only in the clocks of a fetch.
static u8* gb_wave_access(gb_machine* m, u32 address)
{
    const auto& c = m->sound.Chn3;
    u8* ram = gb_wave_ram(m);
    if (!c.enabled)
        return ram + (address & 15);
    if (gb_colour_hardware(m->gb.Emulator) || m->sound.clock - c.fetch_clock < 2)
        return ram + (c.position >> 1);
    return nullptr;
}

// ---------------------------------------------------------------- power switch

static void gb_power_off(gb_machine* m)
{
    const bool keep_lengths = !gb_colour_hardware(m->gb.Emulator);  // monochrome models keep them
    const u32 lengths[4] = {m->sound.Chn1.length, m->sound.Chn2.length, m->sound.Chn3.length, m->sound.Chn4.length};
    memset(&m->sound.Chn1, 0, sizeof(m->sound.Chn1));
    memset(&m->sound.Chn2, 0, sizeof(m->sound.Chn2));
    memset(&m->sound.Chn3, 0, sizeof(m->sound.Chn3));
    memset(&m->sound.Chn4, 0, sizeof(m->sound.Chn4));
    if (keep_lengths) {
        m->sound.Chn1.length = lengths[0];
        m->sound.Chn2.length = lengths[1];
        m->sound.Chn3.length = lengths[2];
        m->sound.Chn4.length = lengths[3];
    }
    memset(gb_io(m) + NR10, 0, NR52 - NR10);
    m->sound.master_enable = 0;
}

static void gb_power_on(gb_machine* m)
{
    m->sound.master_enable = 1;
    m->sound.fs_step = 0;
    m->sound.Chn1.duty_pos = 0;
    m->sound.Chn2.duty_pos = 0;
    m->sound.Chn3.sample = 0;
    m->sound.Chn4.lfsr = 0x7FFF;
}

int GB_SoundHardwareIsOn(gb_machine* m) { return m->sound.master_enable ? 1 : 0; }

// ---------------------------------------------------------------- registers

u32 GB_SoundRegRead(gb_machine* m, u32 address)
{
    gb_catch_up(m);
    const u32 reg = address & 0x7F;
    if (reg >= 0x30) {
        const u8* p = gb_wave_access(m, address);
        return p ? *p : 0xFF;
    }
    if (reg == NR52)
        return 0x70 | (m->sound.master_enable << 7) | (m->sound.Chn1.enabled ? 1 : 0) |
               (m->sound.Chn2.enabled ? 2 : 0) | (m->sound.Chn3.enabled ? 4 : 0) | (m->sound.Chn4.enabled ? 8 : 0);
    return gb_io(m)[reg] | gb_read_mask[reg - NR10];
}

// NR14/NR24: a square channel's period high bits, length enable and trigger (its
// envelope in NRx2, two registers before). True when the write triggered the channel.
static bool gb_square_control(gb_machine* m, gb_sound_channel& c, u32 reg, u32 value)
{
    u8* io = gb_io(m);
    io[reg] = (u8)value;
    gb_period_high(c, value);
    if (!gb_control_write(m, c, value, 64))
        return false;
    c.timer = (s32)(2048 - c.freq) * 4;
    gb_envelope_trigger(m, c, io[reg - 2]);
    return true;
}

void GB_SoundRegWrite(gb_machine* m, u32 address, u32 value)
{
    const u32 reg = address & 0x7F;
    value &= 0xFF;
    u8* io = gb_io(m);
    gb_catch_up(m);
    m->sound.levels_dirty = 1;
    m->sound.quiet_clocks = 0;  // timers and levels may change: the next update looks again

    if (reg >= 0x30) {  // wave RAM works with the unit off too
        if (u8* p = gb_wave_access(m, address))
            *p = (u8)value;
        return;
    }
    if (reg == NR52) {
        if (!(value & 0x80) && m->sound.master_enable)
            gb_power_off(m);
        else if ((value & 0x80) && !m->sound.master_enable)
            gb_power_on(m);
        return;
    }
    if (!m->sound.master_enable) {
        // Monochrome hardware still takes the length part of NRx1 while off.
        if (gb_colour_hardware(m->gb.Emulator))
            return;
        switch (reg) {
        case NR11:
            m->sound.Chn1.length = 64 - (value & 0x3F);
            break;
        case NR21:
            m->sound.Chn2.length = 64 - (value & 0x3F);
            break;
        case NR31:
            m->sound.Chn3.length = 256 - value;
            break;
        case NR41:
            m->sound.Chn4.length = 64 - (value & 0x3F);
            break;
        }
        return;
    }

    switch (reg) {
    case NR10:
        // Leaving the subtracting direction after a subtraction since the trigger stops the channel.
        if (m->sound.Chn1.sweep_negated && (io[NR10] & 8) && !(value & 8))
            m->sound.Chn1.enabled = 0;
        io[reg] = (u8)value;
        return;
    case NR11:
    case NR21: {
        auto& c = reg == NR11 ? (gb_sound_channel&)m->sound.Chn1 : (gb_sound_channel&)m->sound.Chn2;
        io[reg] = (u8)value;
        c.length = 64 - (value & 0x3F);
        return;
    }
    case NR12:
        gb_envelope_write(m, m->sound.Chn1, reg, value);
        return;
    case NR22:
        gb_envelope_write(m, m->sound.Chn2, reg, value);
        return;
    case NR42:
        gb_envelope_write(m, m->sound.Chn4, reg, value);
        return;
    case NR13:
        io[reg] = (u8)value;
        gb_period_low(m->sound.Chn1, value);
        return;
    case NR23:
        io[reg] = (u8)value;
        gb_period_low(m->sound.Chn2, value);
        return;
    case NR33:
        io[reg] = (u8)value;
        gb_period_low(m->sound.Chn3, value);
        return;
    case NR14:
        if (gb_square_control(m, m->sound.Chn1, reg, value))
            gb_sweep_trigger(m);
        return;
    case NR24:
        gb_square_control(m, m->sound.Chn2, reg, value);
        return;
    case NR30:
        io[reg] = (u8)value;
        m->sound.Chn3.dac = value & 0x80;
        if (!m->sound.Chn3.dac)
            m->sound.Chn3.enabled = 0;
        return;
    case NR31:
        io[reg] = (u8)value;
        m->sound.Chn3.length = 256 - value;
        return;
    case NR32:
        io[reg] = (u8)value;
        return;
    case NR34: {
        auto& c = m->sound.Chn3;
        io[reg] = (u8)value;
        gb_period_high(c, value);
        if (value & 0x80)
            gb_wave_trigger_corruption(m);
        if (gb_control_write(m, c, value, 256)) {
            // The first fetch comes three 2 MHz cycles after a full period; it reads nibble 1.
            c.timer = (s32)(2048 - c.freq) * 2 + 6;
            c.position = 0;
            c.fetch_clock = m->sound.clock - 2;  // no fetch in this clock
        }
        return;
    }
    case NR41:
        io[reg] = (u8)value;
        m->sound.Chn4.length = 64 - (value & 0x3F);
        return;
    case NR43:
        io[reg] = (u8)value;
        return;
    case NR44: {
        auto& c = m->sound.Chn4;
        io[reg] = (u8)value;
        if (gb_control_write(m, c, value, 64)) {
            c.timer = (s32)(gb_noise_divisor[io[NR43] & 7] << (io[NR43] >> 4));
            c.lfsr = 0x7FFF;
            gb_envelope_trigger(m, c, io[NR42]);
        }
        return;
    }
    case NR50:
    case NR51:
        io[reg] = (u8)value;
        return;
    default:  // 0xFF15, 0xFF1F, 0xFF27-0xFF2F: nothing there
        return;
    }
}

// ---------------------------------------------------------------- waveform timers

// The digital value each channel sends to its DAC, 0-15 (0 while off).
template <class Chn>
static inline u32 gb_square_output(gb_machine* m, const Chn& c, u32 nrx1)
{
    return c.enabled && ((gb_duty[gb_io(m)[nrx1] >> 6] >> c.duty_pos) & 1) ? c.vol : 0;
}

static inline u32 gb_wave_output(gb_machine* m)
{
    static const u8 wave_shift[4] = {4, 0, 1, 2};
    const auto& c = m->sound.Chn3;
    const u32 nibble = (c.position & 1) ? (c.sample & 15) : (c.sample >> 4);
    return c.enabled ? nibble >> wave_shift[(gb_io(m)[NR32] >> 5) & 3] : 0;
}

static inline u32 gb_noise_output(gb_machine* m)
{
    const auto& c = m->sound.Chn4;
    return c.enabled && !(c.lfsr & 1) ? c.vol : 0;
}

// PCM12 and PCM34 (colour hardware): the channels' outputs now, channels 1 and 3 in the low
// nibbles, 2 and 4 in the high ones.
u32 GB_SoundPcmRead(gb_machine* m, u32 address)
{
    gb_sound_catch_up(m);
    if (address == 0xFF76)
        return gb_square_output(m, m->sound.Chn1, NR11) | gb_square_output(m, m->sound.Chn2, NR21) << 4;
    return gb_wave_output(m) | gb_noise_output(m) << 4;
}

static void gb_outputs(gb_machine* m)
{
    m->sound.Chn1.output = gb_square_output(m, m->sound.Chn1, NR11);
    m->sound.Chn2.output = gb_square_output(m, m->sound.Chn2, NR21);
    m->sound.Chn3.output = gb_wave_output(m);
    m->sound.Chn4.output = gb_noise_output(m);
}

// A new output value; true when it differs from the last.
static inline bool gb_set_output(gb_sound_channel& c, u32 output)
{
    const bool changed = c.output != output;
    c.output = output;
    return changed;
}

// Each returns true when the channel's output changed.
template <class Chn>
static inline bool gb_square_run(gb_machine* m, Chn& c, u32 nrx1, u32 clocks)
{
    if (!c.enabled)
        return false;
    c.timer -= (s32)clocks;
    if (c.timer > 0)
        return false;
    const s32 period = (s32)(2048 - c.freq) * 4;
    const u32 steps = (u32)(-c.timer) / (u32)period + 1;  // the periods that ran out
    c.timer += (s32)(steps * (u32)period);
    c.duty_pos = (c.duty_pos + steps) & 7;
    return gb_set_output(c, gb_square_output(m, c, nrx1));
}

static inline bool gb_wave_run(gb_machine* m, u32 clocks)
{
    auto& c = m->sound.Chn3;
    if (!c.enabled)
        return false;
    c.timer -= (s32)clocks;
    if (c.timer > 0)
        return false;
    const s32 period = (s32)(2048 - c.freq) * 2;
    do {
        c.position = (c.position + 1) & 31;
        c.sample = gb_wave_ram(m)[c.position >> 1];
        c.fetch_clock = m->sound.clock + clocks + (u32)c.timer;  // the clock the timer ran out
        c.timer += period;
    } while (c.timer <= 0);
    return gb_set_output(c, gb_wave_output(m));
}

// n shifts of the noise register. Up to 14 in the 15-bit mode at once: the new bits are bits
// 0..n-1 XOR bits 1..n of the register as it is (bit 14 reaches bit 1 only after 13 shifts).
static inline u32 gb_noise_shifts(u32 lfsr, bool short_mode, u32 n)
{
    if (short_mode || n > 14)
        return GB_NoiseSteps(lfsr, short_mode, n);
    return (lfsr >> n) | (((lfsr ^ (lfsr >> 1)) & ((1u << n) - 1)) << (15 - n));
}

static inline bool gb_noise_run(gb_machine* m, u32 clocks)
{
    auto& c = m->sound.Chn4;
    if (!c.enabled)
        return false;
    const u32 nr43 = gb_io(m)[NR43];
    if ((nr43 >> 4) >= 14)  // shifts 14 and 15 give the register no clocks
        return false;
    c.timer -= (s32)clocks;
    if (c.timer > 0)
        return false;
    const s32 period = (s32)(gb_noise_divisor[nr43 & 7] << (nr43 >> 4));
    const u32 steps = -c.timer < period ? 1 : (u32)(-c.timer) / (u32)period + 1;  // the periods that ran out
    c.timer += (s32)(steps * (u32)period);
    c.lfsr = gb_noise_shifts(c.lfsr, (nr43 & 8) != 0, steps);
    return gb_set_output(c, gb_noise_output(m));
}

// Returns true when an output changed.
static inline bool gb_channels_run(gb_machine* m, u32 clocks)
{
    bool changed = gb_square_run(m, m->sound.Chn1, NR11, clocks);
    changed |= gb_square_run(m, m->sound.Chn2, NR21, clocks);
    changed |= gb_wave_run(m, clocks);
    changed |= gb_noise_run(m, clocks);
    m->sound.clock += clocks;
    return changed;
}

// ---------------------------------------------------------------- mixer

// Analog level of one DAC: digital 0 gives +1, 15 gives -1; a DAC that is off gives 0.
static inline float gb_dac(const gb_sound_channel& c) { return c.dac ? 1.0f - (float)c.output / 7.5f : 0.0f; }

static inline bool gb_any_dac(gb_machine* m)
{
    return m->sound.Chn1.dac || m->sound.Chn2.dac || m->sound.Chn3.dac || m->sound.Chn4.dac;
}

// The mixer's left and right outputs, -32 .. 32, into level_left/right: NR51
// routing, NR50 levels 1-8, and the user's channel switches.
static void gb_levels_update(gb_machine* m)
{
    gb_outputs(m);
    const u32 nr51 = gb_io(m)[NR51], nr50 = gb_io(m)[NR50];
    const u32 on = (u32)(*m->config).chn_flags;
    const float a[4] = {gb_dac(m->sound.Chn1), gb_dac(m->sound.Chn2), gb_dac(m->sound.Chn3), gb_dac(m->sound.Chn4)};
    float l = 0, r = 0;
    for (int i = 0; i < 4; i++) {
        if (!((on >> i) & 1))
            continue;
        if (nr51 & (0x10u << i))
            l += a[i];
        if (nr51 & (1u << i))
            r += a[i];
    }
    m->sound.level_left = l * (float)(((nr50 >> 4) & 7) + 1);
    m->sound.level_right = r * (float)((nr50 & 7) + 1);
    m->sound.mixed_flags = (*m->config).chn_flags;
    m->sound.levels_dirty = 0;
}

float GB_SoundVolume(float volume)
{
    if (!(volume >= 0.0f))  // NaN too
        return 0.0f;
    return volume > 128.0f ? 128.0f : volume;
}

static inline s16 gb_clamp16(float v)
{
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return (s16)(int)v;
}

// The charge the output capacitor keeps over one frame (0.999958 per clock).
static float gb_highpass_charge(void)
{
    static const float charge = (float)std::pow(0.999958, (double)CLOCK_RATE / FRAME_RATE);
    return charge;
}

// 16-bit steps per unit of mixer output (-32 .. 32) at full volume: four
// channels at their extremes clip, any two do not.
static const float kSampleUnit = 1536.0f;

// Adds the current levels' share up to `clock` to the frame's sums.
static inline void gb_sum_until(gb_machine* m, u32 clock)
{
    const float n = (float)(clock - m->sound.level_since);
    m->sound.sum_left += m->sound.level_left * n;
    m->sound.sum_right += m->sound.level_right * n;
    m->sound.level_since = clock;
}

// New levels from `clock` on.
static inline void gb_levels_change(gb_machine* m, u32 clock)
{
    gb_sum_until(m, clock);
    gb_levels_update(m);
}

// One output frame from the levels as they are, ending at Sound.clock.
static inline void gb_mix_frame(gb_machine* m)
{
    gb_sum_until(m, m->sound.clock);
    // The frame is the average level since the last one.
    float in_l = m->sound.level_left, in_r = m->sound.level_right;
    if (const u32 span = m->sound.clock - m->sound.frame_start) {
        in_l = m->sound.sum_left / (float)span;
        in_r = m->sound.sum_right / (float)span;
    }
    m->sound.sum_left = m->sound.sum_right = 0;
    m->sound.frame_start = m->sound.clock;

    // The capacitors take out the DC level; with every DAC off the mixer is
    // disconnected, the output rests at 0 and the capacitors discharge.
    const float charge = gb_highpass_charge();
    float out_l = 0, out_r = 0;
    if (m->sound.master_enable && gb_any_dac(m)) {
        out_l = in_l - m->sound.highpass_left;
        out_r = in_r - m->sound.highpass_right;
        m->sound.highpass_left = in_l - out_l * charge;
        m->sound.highpass_right = in_r - out_r * charge;
    } else {
        m->sound.highpass_left *= charge;
        m->sound.highpass_right *= charge;
    }

    if (gb_load(&m->sound.samples_left_to_input) <= 0 || m->ahead.active)
        return;  // ring full (the frame is lost), or a frame of the look-ahead
    const float scale = kSampleUnit * GB_SoundVolume((*m->config).volume) * (1.0f / 128.0f);
    u32 in = gb_load(&m->sound.buffer_next_input_sample) & RING_MASK & ~1u;
    m->sound.buffer[in] = gb_clamp16(out_l * scale);
    m->sound.buffer[in + 1] = gb_clamp16(out_r * scale);
    gb_store(&m->sound.buffer_next_input_sample, (in + 2) & RING_MASK);
    gb_add(&m->sound.samples_left_to_input, -1);
    gb_add(&m->sound.samples_left_to_output, 1);  // publishes the frame
}

void GB_SoundMix(gb_machine* m)
{
    gb_catch_up(m);
    m->sound.quiet_clocks = 0;
    if (m->sound.levels_dirty || m->sound.mixed_flags != (*m->config).chn_flags)
        gb_levels_change(m, m->sound.clock);
    gb_mix_frame(m);
}

// Frame period in clocks x FRAME_RATE. Without a device exactly 22050 frames a
// second; with one, slightly slower above half full and slightly faster below,
// so the level settles there.
static inline u32 gb_frame_period(gb_machine* m)
{
    if (!m->sound.device_paced)
        return CLOCK_RATE;
    const u32 d = 4u << (m->gb.Emulator.DoubleSpeed & 1);
    const u32 clocks = gb_load(&m->sound.samples_left_to_output) > gb_load(&m->sound.samples_left_to_input) ? 190 + d
                                                                                                            : 190 - d;
    return clocks * FRAME_RATE;
}

// Clocks to the next frame, from the phase left over by the last one.
static inline void gb_schedule_frame(gb_machine* m)
{
    const u32 period = gb_frame_period(m);
    const u32 phase = m->sound.nextsample_clocks;
    m->sound.frame_countdown = phase >= period ? 1 : (period - phase + FRAME_RATE - 1) / FRAME_RATE;
    m->sound.nextsample_clocks = phase + m->sound.frame_countdown * FRAME_RATE - period;
}

enum : u32 { NEVER = 0xFFFFFFFFu };

// Clocks from Sound.clock to the first waveform step after which a channel's output can differ
// from the one it sends now (NEVER: none can). Each is exact or early, never late: a step it
// names that changes nothing costs a look, a change it missed would be heard late.
template <class Chn>
static inline u32 gb_square_change(gb_machine* m, const Chn& c, u32 nrx1)
{
    if (!c.enabled || c.vol == 0)
        return NEVER;
    const u32 d = gb_duty[gb_io(m)[nrx1] >> 6], p = c.duty_pos;
    const u32 r = ((d >> p) | (d << (8 - p))) & 0xFF;  // bit k: the duty bit k steps on
    if (c.output != ((r & 1) ? c.vol : 0))
        return 1;
    const u32 k = (u32)__builtin_ctz((r ^ ((r & 1) ? 0xFFu : 0u)) & 0xFEu);  // every pattern has both bits
    return (u32)c.timer + (k - 1) * (2048 - c.freq) * 4;
}

static inline u32 gb_wave_change(gb_machine* m)
{
    static const u8 wave_shift[4] = {4, 0, 1, 2};
    const auto& c = m->sound.Chn3;
    const u32 code = (gb_io(m)[NR32] >> 5) & 3;
    if (!c.enabled || code == 0)
        return NEVER;
    const u8* ram = gb_wave_ram(m);
    const u32 shift = wave_shift[code];
    for (u32 k = 1; k <= 32; k++) {
        const u32 pos = (c.position + k) & 31;
        const u32 byte = ram[pos >> 1];
        if ((((pos & 1) ? (byte & 15) : (byte >> 4)) >> shift) != c.output)
            return (u32)c.timer + (k - 1) * (2048 - c.freq) * 2;
    }
    return NEVER;  // every nibble plays the same level
}

static inline u32 gb_noise_change(gb_machine* m)
{
    const auto& c = m->sound.Chn4;
    const u32 nr43 = gb_io(m)[NR43];
    if (!c.enabled || c.vol == 0 || (nr43 >> 4) >= 14)
        return NEVER;
    // Bits 1..K of the register are bit 0 after 1..K shifts (K = 14, 6 in the 7-bit mode).
    const u32 bits = (nr43 & 8) ? 6 : 14;
    u32 target;  // the bit 0 that would change the output
    if (c.output == c.vol)
        target = 1;  // heard while bit 0 is 0
    else if (c.output == 0)
        target = 0;
    else
        return 1;
    if (((c.lfsr & 1) ^ 1) != target)
        return 1;
    const u32 y = (target ? c.lfsr : ~c.lfsr) & (((1u << bits) - 1) << 1);
    const u32 k = y ? (u32)__builtin_ctz(y) : bits;  // none within reach: look again after K shifts
    return (u32)c.timer + (k - 1) * (gb_noise_divisor[nr43 & 7] << (nr43 >> 4));
}

// Clocks that can pass before a channel's output changes. The frames in them are made when
// the clocks are applied: the levels stay as they are.
static void gb_quiet_update(gb_machine* m)
{
    u32 q = gb_square_change(m, m->sound.Chn1, NR11);
    u32 t = gb_square_change(m, m->sound.Chn2, NR21);
    q = t < q ? t : q;
    t = gb_wave_change(m);
    q = t < q ? t : q;
    t = gb_noise_change(m);
    q = t < q ? t : q;
    m->sound.quiet_clocks = q - 1;
}

// The clocks go by: channel timers, level changes and the frames they complete.
static void gb_advance(gb_machine* m, u32 clocks)
{
    if (!__atomic_load_n(&m->output_enabled, __ATOMIC_RELAXED)) {
        if (gb_channels_run(m, clocks))
            m->sound.levels_dirty = 1;
        m->sound.level_since = m->sound.frame_start = m->sound.clock;  // no frames while muted
        return;
    }
    while (clocks) {
        const u32 n = clocks < m->sound.frame_countdown ? clocks : m->sound.frame_countdown;
        const u32 start = m->sound.clock;
        // A changed output or a register write changes the levels for the whole chunk.
        if (gb_channels_run(m, n) || m->sound.levels_dirty)
            gb_levels_change(m, start);
        clocks -= n;
        m->sound.frame_countdown -= n;
        if (m->sound.frame_countdown == 0) {
            GB_SoundMix(m);
            gb_schedule_frame(m);
        }
    }
}

// Whole frames ending at base + *at, ... up to base + clocks, with the levels as they are all
// through each: gb_mix_frame's arithmetic, step for step, with the frame's state in locals.
// *at ends past the last one made.
static void gb_steady_frames(gb_machine* m, u32 base, u32* at, u32 clocks)
{
    auto& s = m->sound;
    const float level_l = s.level_left, level_r = s.level_right;
    const bool connected = s.master_enable && gb_any_dac(m);
    const bool ahead = m->ahead.active != 0;
    const float charge = gb_highpass_charge();
    const float scale = kSampleUnit * GB_SoundVolume((*m->config).volume) * (1.0f / 128.0f);
    float high_l = s.highpass_left, high_r = s.highpass_right;
    u32 last_n = 0, end = base + *at - s.frame_countdown;
    float in_l = 0, in_r = 0;
    while (*at <= clocks) {
        const u32 n = s.frame_countdown;  // this frame's clocks, all at the same levels
        if (n != last_n) {
            float sum_l = 0, sum_r = 0;
            sum_l += level_l * (float)n;
            sum_r += level_r * (float)n;
            in_l = sum_l / (float)n;
            in_r = sum_r / (float)n;
            last_n = n;
        }
        float out_l = 0, out_r = 0;
        if (connected) {
            out_l = in_l - high_l;
            out_r = in_r - high_r;
            high_l = in_l - out_l * charge;
            high_r = in_r - out_r * charge;
        } else {
            high_l *= charge;
            high_r *= charge;
        }
        if (gb_load(&s.samples_left_to_input) > 0 && !ahead) {
            u32 in = gb_load(&s.buffer_next_input_sample) & RING_MASK & ~1u;
            s.buffer[in] = gb_clamp16(out_l * scale);
            s.buffer[in + 1] = gb_clamp16(out_r * scale);
            gb_store(&s.buffer_next_input_sample, (in + 2) & RING_MASK);
            gb_add(&s.samples_left_to_input, -1);
            gb_add(&s.samples_left_to_output, 1);  // publishes the frame
        }
        end = base + *at;
        gb_schedule_frame(m);
        *at += s.frame_countdown;
    }
    s.highpass_left = high_l;
    s.highpass_right = high_r;
    s.sum_left = s.sum_right = 0;
    s.clock = s.frame_start = s.level_since = end;
}

// Clocks in which no channel's output changes (the quiet clocks): the frames in them are
// made from the levels as they stand, then the channels run through them at once. The same
// as gb_advance, without running the channels for every frame.
static void gb_advance_quiet(gb_machine* m, u32 clocks)
{
    if (clocks < m->sound.frame_countdown || m->sound.levels_dirty || m->sound.mixed_flags != (*m->config).chn_flags ||
        !__atomic_load_n(&m->output_enabled, __ATOMIC_RELAXED)) {
        gb_advance(m, clocks);
        return;
    }
    const u32 base = m->sound.clock;
    u32 at = m->sound.frame_countdown;
    // The first frame may hold levels summed before these clocks.
    m->sound.clock = base + at;
    gb_mix_frame(m);
    gb_schedule_frame(m);
    at += m->sound.frame_countdown;
    if (at <= clocks)
        gb_steady_frames(m, base, &at, clocks);
    m->sound.quiet_clocks = 0;  // as after any frame: the next update looks again
    m->sound.frame_countdown = at - clocks;
    m->sound.clock = base;
    if (gb_channels_run(m, clocks))
        m->sound.levels_dirty = 1;  // not in quiet clocks; heard from the next frame on
}

// The quiet clocks counted so far: no timer runs out in them.
static void gb_catch_up(gb_machine* m)
{
    const u32 n = m->sound.pending_clocks;
    if (n == 0)
        return;
    m->sound.pending_clocks = 0;
    gb_advance_quiet(m, n);
}

void GB_SoundFlush(gb_machine* m) { gb_catch_up(m); }

void GB_SoundUpdate(gb_machine* m, u32 clocks)
{
    // Most calls: nothing heard changes, the clocks are only counted.
    if (clocks <= m->sound.quiet_clocks) {
        m->sound.quiet_clocks -= clocks;
        m->sound.pending_clocks += clocks;
        return;
    }
    gb_catch_up(m);
    gb_advance(m, clocks);
    gb_quiet_update(m);
}

// The next output change of channel i and its run, for gb_one_channel_steps.
static inline u32 gb_channel_change(gb_machine* m, int i)
{
    switch (i) {
    case 0:
        return gb_square_change(m, m->sound.Chn1, NR11);
    case 1:
        return gb_square_change(m, m->sound.Chn2, NR21);
    case 2:
        return gb_wave_change(m);
    default:
        return gb_noise_change(m);
    }
}

static inline bool gb_channel_run(gb_machine* m, int i, u32 clocks)
{
    switch (i) {
    case 0:
        return gb_square_run(m, m->sound.Chn1, NR11, clocks);
    case 1:
        return gb_square_run(m, m->sound.Chn2, NR21, clocks);
    case 2:
        return gb_wave_run(m, clocks);
    default:
        return gb_noise_run(m, clocks);
    }
}

// The frame that ends `at` clocks after `base` (the channels need not be there: a frame
// reads only the levels).
static inline u32 gb_frame_at(gb_machine* m, u32 base, u32 at)
{
    m->sound.clock = base + at;
    GB_SoundMix(m);
    gb_schedule_frame(m);
    return at + m->sound.frame_countdown;
}

// The steps of gb_one_channel_steps for active channel A: the last one ends at `t`,
// `frame` ends the next frame, no other channel changes up to `limit`. Returns the new t.
template <int A>
static u32 gb_active_steps(gb_machine* m, u32 clocks, u32 dots, u32 limit, u32& frame)
{
    auto& S = m->sound;
    const u32 base = S.clock;
    const gb_sound_channel* chn[4] = {&S.Chn1, &S.Chn2, &S.Chn3, &S.Chn4};
    const gb_sound_channel& c = *chn[A];
    u32 seen_output[2] = {c.output, 0xFFFFFFFFu};  // levels by the active channel's output
    float seen_left[2] = {S.level_left, 0}, seen_right[2] = {S.level_right, 0};
    u32 t = 0, change = gb_channel_change(m, A);
    while (change <= limit - t) {
        const u32 e = t + change;
        const u32 end = e + ((clocks - e) & (dots - 1));  // the step that holds the change (dots: 4 or 2)
        if (end > limit)
            break;
        u32 from = end - dots > t && end >= dots ? end - dots : t;  // the step's start
        while (frame <= from)
            frame = gb_frame_at(m, base, frame);
        for (;;) {
            const u32 to = frame < end ? frame : end;  // a frame ending in the step splits it
            S.clock = base + t;
            if (gb_channel_run(m, A, to - t)) {
                gb_sum_until(m, base + from);
                const u32 out = c.output;
                const int k = out == seen_output[0] ? 0 : out == seen_output[1] ? 1 : -1;
                if (k >= 0) {
                    S.level_left = seen_left[k];
                    S.level_right = seen_right[k];
                } else {
                    gb_levels_update(m);
                    seen_output[1] = out;
                    seen_left[1] = S.level_left;
                    seen_right[1] = S.level_right;
                }
            }
            t = from = to;
            if (frame == to)
                frame = gb_frame_at(m, base, frame);
            if (to == end)
                break;
        }
        change = gb_channel_change(m, A);
    }
    S.clock = base;
    return t;
}

// gb_active_steps for the noise channel, its register and timer kept at hand: a period is
// longer than a step, so the step that holds a change takes just the shifts up to it.
static u32 gb_noise_active_steps(gb_machine* m, u32 clocks, u32 dots, u32 limit, u32& frame)
{
    auto& S = m->sound;
    auto& c = S.Chn4;
    const u32 nr43 = gb_io(m)[NR43];
    const bool short_mode = (nr43 & 8) != 0;
    const u32 vol = c.vol, bits = short_mode ? 6 : 14, mask = ((1u << bits) - 1) << 1;
    const u32 period = gb_noise_divisor[nr43 & 7] << (nr43 >> 4);
    if (!c.enabled || vol == 0 || (nr43 >> 4) >= 14 || c.output != ((c.lfsr & 1) ? 0 : vol) || c.timer <= 0)
        return gb_active_steps<3>(m, clocks, dots, limit, frame);
    const u32 base = S.clock;
    u32 lfsr = c.lfsr, out = c.output, timer = (u32)c.timer, t = 0;
    u32 seen_output[2] = {out, 0xFFFFFFFFu};
    float seen_left[2] = {S.level_left, 0}, seen_right[2] = {S.level_right, 0};
    // New levels from `from` on for the output now in c.output.
    auto levels = [&](u32 from) {
        gb_sum_until(m, base + from);
        const u32 o = c.output;
        const int i = o == seen_output[0] ? 0 : o == seen_output[1] ? 1 : -1;
        if (i >= 0) {
            S.level_left = seen_left[i];
            S.level_right = seen_right[i];
        } else {
            gb_levels_update(m);
            seen_output[1] = o;
            seen_left[1] = S.level_left;
            seen_right[1] = S.level_right;
        }
    };
    for (;;) {
        const u32 y = (lfsr ^ (0u - (lfsr & 1))) & mask;  // bit 0 as it is not: the output changes
        const u32 k = y ? (u32)__builtin_ctz(y) : bits;   // none within reach: look again after K shifts
        const u32 change = timer + (k - 1) * period;
        if (change > limit - t)
            break;
        const u32 e = t + change;
        const u32 end = e + ((clocks - e) & (dots - 1));  // the step that holds the change
        if (end > limit)
            break;
        u32 from = end - dots > t && end >= dots ? end - dots : t;
        while (frame <= from)
            frame = gb_frame_at(m, base, frame);
        if (frame < end) {
            // A frame ends in the step: the register runs up to it and on from it.
            c.lfsr = lfsr;
            c.timer = (s32)timer;
            c.output = out;
            for (;;) {
                const u32 to = frame < end ? frame : end;
                if (gb_noise_run(m, to - t))
                    levels(from);
                t = from = to;
                if (frame == to)
                    frame = gb_frame_at(m, base, frame);
                if (to == end)
                    break;
            }
            lfsr = c.lfsr;
            timer = (u32)c.timer;
            out = c.output;
            continue;
        }
        lfsr = gb_noise_shifts(lfsr, short_mode, k);
        timer = timer + k * period - (end - t);
        t = end;
        const u32 now = (lfsr & 1) ? 0 : vol;
        if (now != out) {
            c.lfsr = lfsr;
            c.output = out = now;
            levels(from);
        }
        if (frame == end)
            frame = gb_frame_at(m, base, frame);
    }
    S.clock = base;
    c.lfsr = lfsr;
    c.output = out;
    c.timer = (s32)timer;
    return t;
}

// Steps of `dots` clocks ending at `clocks` from now (the first may be shorter), while only one
// channel's output changes: that channel runs from step to step, the others once at the end,
// a step in which its output changed takes the new levels from its start (or from a frame
// that ends in it) and the frames are made on the way, as gb_advance would. Returns the
// clocks done (0: the general way has to take the next step).
static u32 gb_one_channel_steps(gb_machine* m, u32 clocks, u32 dots)
{
    auto& S = m->sound;
    if (S.levels_dirty || S.mixed_flags != (*m->config).chn_flags ||
        !__atomic_load_n(&m->output_enabled, __ATOMIC_RELAXED))
        return 0;
    u32 next[4];
    int active = 0;
    for (int i = 0; i < 4; i++) {
        next[i] = gb_channel_change(m, i);
        if (next[i] < next[active])
            active = i;
    }
    u32 limit = clocks;
    for (int i = 0; i < 4; i++)
        if (i != active && next[i] <= limit)
            limit = next[i] - 1;    // past it another channel may change
    u32 frame = S.frame_countdown;  // where the next frame ends
    u32 t;
    switch (active) {
    case 0:
        t = gb_active_steps<0>(m, clocks, dots, limit, frame);
        break;
    case 1:
        t = gb_active_steps<1>(m, clocks, dots, limit, frame);
        break;
    case 2:
        t = gb_active_steps<2>(m, clocks, dots, limit, frame);
        break;
    default:
        t = gb_noise_active_steps(m, clocks, dots, limit, frame);
        break;
    }
    if (t == 0)
        return 0;
    const u32 base = S.clock;
    for (int i = 0; i < 4; i++)
        if (i != active)
            gb_channel_run(m, i, t);  // no output changes in them
    S.clock = base + t;
    S.frame_countdown = frame - t;
    return t;
}

void GB_SoundUpdateSteps(gb_machine* m, u32 clocks, u32 dots)
{
    while (clocks > m->sound.quiet_clocks) {
        // The first change is in the step that ends a whole number of steps before the end.
        const u32 at = m->sound.quiet_clocks + 1;  // clocks to it, 1..clocks
        const u32 after = (clocks - at) / dots * dots;
        const u32 step = clocks - after < dots ? clocks - after : dots;
        m->sound.pending_clocks += clocks - after - step;  // quiet up to that step
        gb_catch_up(m);
        if (const u32 done = gb_one_channel_steps(m, after + step, dots)) {
            clocks = after + step - done;
        } else {
            gb_advance(m, step);
            clocks = after;
        }
        gb_quiet_update(m);
    }
    m->sound.quiet_clocks -= clocks;
    m->sound.pending_clocks += clocks;
}

// ---------------------------------------------------------------- reader side

// Copies n buffered frames out of the ring and hands their slots back.
static void gb_ring_take(gb_machine* m, u8* dst, u32 n)
{
    u32 out = gb_load(&m->sound.buffer_next_output_sample) & RING_MASK & ~1u;
    u32 slots = n * 2;
    u32 first = SOUND_BUFFER_SLOTS - out;
    if (first > slots)
        first = slots;
    memcpy(dst, m->sound.buffer + out, first * sizeof(s16));
    memcpy(dst + first * sizeof(s16), m->sound.buffer, (slots - first) * sizeof(s16));
    gb_store(&m->sound.buffer_next_output_sample, (out + slots) & RING_MASK);
    gb_add(&m->sound.samples_left_to_output, -(int)n);
    gb_add(&m->sound.samples_left_to_input, (int)n);  // hands the slots back
}

void GB_SoundCallback(void* machine, u8* buffer, int len)
{
    gb_machine* m = (gb_machine*)machine;
    if (len <= 0)
        return;
    if (!__atomic_load_n(&m->output_enabled, __ATOMIC_ACQUIRE)) {
        memset(buffer, 0, (size_t)len);
        return;
    }
    u32 n = (u32)len / 4;
    if ((u32)gb_load(&m->sound.samples_left_to_output) < n)
        return;  // underrun: this device buffer is skipped
    gb_ring_take(m, buffer, n);
    if ((u32)len > n * 4)
        memset(buffer + n * 4, 0, (size_t)len - n * 4);  // a partial frame plays silence
}

u32 GB_SoundRingRead(gb_machine* m, s16* dst, u32 frames)
{
    int buffered = gb_load(&m->sound.samples_left_to_output);
    u32 n = buffered > 0 ? (u32)buffered : 0;
    if (n > frames)
        n = frames;
    if (n)
        gb_ring_take(m, (u8*)dst, n);
    return n;
}

void GB_SoundResetBufferPointers(gb_machine* m)
{
    GB_HostAudioLock();
    gb_ring_reset(m);
    GB_HostAudioUnlock();
}

void GB_ToggleSound(gb_machine* m)
{
    gb_catch_up(m);
    m->sound.quiet_clocks = 0;
    GB_HostAudioLock();
    int on = 1 - __atomic_load_n(&m->output_enabled, __ATOMIC_RELAXED);
    if (on)
        gb_ring_reset(m);
    __atomic_store_n(&m->output_enabled, on, __ATOMIC_RELEASE);
    GB_HostAudioUnlock();
}

void GB_SoundDevicePaced(gb_machine* m, int on) { m->sound.device_paced = on ? 1 : 0; }

// ---------------------------------------------------------------- settings

void GB_SoundSetConfig(gb_machine* m, int volume, int chn_flags)
{
    (*m->config).volume = GB_SoundVolume((float)volume);
    (*m->config).chn_flags = chn_flags;
}

void GB_SoundGetConfig(gb_machine* m, int* volume, int* chn_flags)
{
    if (volume)
        *volume = (int)GB_SoundVolume((*m->config).volume);
    if (chn_flags)
        *chn_flags = (*m->config).chn_flags;
}

// ---------------------------------------------------------------- power cycle

// Wave RAM contents at power-on by model.
static const u8 gb_wave_dmg[16] = {0xAC, 0xDD, 0xDA, 0x48, 0x36, 0x02, 0xCF, 0x16,
                                   0x2C, 0x04, 0xE5, 0x2C, 0xAC, 0xDD, 0xDA, 0x48};
static const u8 gb_wave_sgb[16] = {0x00, 0xFF, 0x00, 0xFB, 0x00, 0xFF, 0x00, 0xFF,
                                   0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};
static const u8 gb_wave_cgb[16] = {0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF,
                                   0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF};

static void gb_wave_ram_fill(gb_machine* m)
{
    const u32 hw = m->gb.Emulator.HardwareType;
    const u8* wave = gb_wave_dmg;
    if (hw == HW_SGB || hw == HW_SGB2)
        wave = gb_wave_sgb;
    else if (gb_colour_hardware(hw))
        wave = gb_wave_cgb;
    memcpy(gb_wave_ram(m), wave, 16);
}

// The unit as the boot program leaves it: channel 1 has played its chime and
// faded to level 0 but is still on (not on the Super Game Boy, whose boot is silent).
static void gb_boot_state(gb_machine* m)
{
    static const u8 regs[][2] = {{NR11, 0x80}, {NR12, 0xF3}, {NR14, 0x80}, {NR50, 0x77}, {NR51, 0xF3}};
    u8* io = gb_io(m);
    memset(io + NR10, 0, 0x30 - NR10);
    for (const auto& r : regs)
        io[r[0]] = r[1];
    gb_power_on(m);
    auto& c = m->sound.Chn1;
    c.dac = 1;
    c.freq = 0x7C1;
    c.timer = (s32)(2048 - c.freq) * 4;
    c.length = 64;
    c.vol = 0;
    c.env_period = 3;
    c.env_timer = 0;  // the fade has ended
    const u32 hw = m->gb.Emulator.HardwareType;
    c.enabled = hw != HW_SGB && hw != HW_SGB2;

    gb_wave_ram_fill(m);
}

void GB_SoundInit(gb_machine* m)
{
    GB_HostAudioLock();
    memset(&m->sound, 0, sizeof(m->sound));
    gb_ring_reset(m);
    __atomic_store_n(&m->output_enabled, 1, __ATOMIC_RELEASE);
    GB_HostAudioUnlock();

    if (m->gb.Emulator.enable_boot_rom) {
        // A boot ROM finds the unit as it powers up: off, its registers clear.
        memset(gb_io(m) + NR10, 0, NR52 + 1 - NR10);
        gb_wave_ram_fill(m);
    } else {
        gb_boot_state(m);
    }
    // The capacitors are charged to the resting level the boot program left.
    gb_levels_update(m);
    m->sound.highpass_left = m->sound.level_left;
    m->sound.highpass_right = m->sound.level_right;
    gb_schedule_frame(m);

    // The ring is ready: the device may start pulling.
    GB_HostAudioOpen();
}

void GB_SoundEnd(gb_machine* m)
{
    GB_HostAudioClose();
    m->sound.device_paced = 0;
}
