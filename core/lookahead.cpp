// Look-ahead: the picture of a few frames from now, the machine staying where it is.
//
// The frames run ahead from a copy of the machine's records and banks kept in memory, and
// the machine is put back from it (what a state holds, and more, comes back by itself). What it does not hold is held back
// while they run: the sound ring takes no frames (the real machine's sound plays on), the
// serial device and monitor are unplugged (a printer's page or a monitor's byte happens
// once, in the real frames), breakpoints and the PC hook are off, the clock's seconds from
// the timer wait and are counted in afterwards, and the random numbers, the clock-write
// count the autosave watches and the last stop reason are put back.
#include "instance.h"
#include "vantle/host.h"
#include "vantle/machine.h"

#include <cstring>

#include "interrupts.h"
#include "serial.h"
#include "video.h"

// The banks a state holds: cartridge RAM and work RAM, as they are mapped now.
template <typename F>
static void each_bank(gb_machine* m, F f)
{
    for (u32 i = 0; i < m->gb.Emulator.RAM_Banks && i < 16; i++)
        if (m->gb.Memory.ExternRAM[i])
            f(m->gb.Memory.ExternRAM[i], (size_t)0x2000);
    for (u32 i = 0; i < 7; i++)
        if (m->gb.Memory.WorkRAM_Switch[i])
            f(m->gb.Memory.WorkRAM_Switch[i], (size_t)0x1000);
}

static void keep(gb_machine* m)
{
    gb_lookahead& a = m->ahead;
    a.gb.resize(1);
    a.sound.resize(1);
    a.sgb.resize(1);
    GB_RTCLock(m);
    a.gb[0] = m->gb;
    GB_RTCUnlock(m);
    GB_HostAudioLock();
    a.sound[0] = m->sound;
    GB_HostAudioUnlock();
    a.sgb[0] = m->sgb;
    a.banks.clear();
    each_bank(m, [&](const u8* bank, size_t size) { a.banks.insert(a.banks.end(), bank, bank + size); });
    a.frames.assign(&m->video.framebuffer[0][0], &m->video.framebuffer[0][0] + 2 * FB_WIDTH * FB_HEIGHT);
    a.cur_fb = m->video.cur_fb;
}

static void go_back(gb_machine* m)
{
    gb_lookahead& a = m->ahead;
    GB_RTCLock(m);
    m->gb = a.gb[0];
    GB_RTCUnlock(m);
    size_t at = 0;
    each_bank(m, [&](u8* bank, size_t size) {
        memcpy(bank, a.banks.data() + at, size);
        at += size;
    });
    // The ring is the host's: the real machine's sound in it plays on.
    gb_sound_unit& kept = a.sound[0];
    GB_HostAudioLock();
    memcpy(kept.buffer, m->sound.buffer, sizeof(kept.buffer));
    kept.buffer_next_input_sample = m->sound.buffer_next_input_sample;
    kept.buffer_next_output_sample = m->sound.buffer_next_output_sample;
    kept.samples_left_to_input = m->sound.samples_left_to_input;
    kept.samples_left_to_output = m->sound.samples_left_to_output;
    kept.device_paced = m->sound.device_paced;
    m->sound = kept;
    GB_HostAudioUnlock();
    m->sgb = a.sgb[0];
    memcpy(&m->video.framebuffer[0][0], a.frames.data(), a.frames.size() * sizeof(u16));
    m->video.cur_fb = a.cur_fb;
    GB_DivEventsUpdate(m);
    GB_VideoOAMChanged(m);
}

int GB_MachineLookAhead(gb_machine* m, int frames, void (*show)(gb_machine* m, void* data), void* data)
{
    if (frames <= 0 || !m->link.loaded || m->link.paused || m->ahead.active || !m->gb.Emulator.RomImage)
        return 0;
    keep(m);

    gb_emulator& e = m->gb.Emulator;
    serial_monitor_fn monitor = m->serial_monitor;
    const int pc_watch = m->debug.pc_watch;
    const u32 rtc_writes = m->rtc_writes;
    const u32 stop_reason = m->link.stop_reason;
    const int break_seen = m->link.break_seen;
    random_data rng = m->rng;
    char rng_state[sizeof(m->rng_state)];
    memcpy(rng_state, m->rng_state, sizeof(rng_state));
    {
        std::lock_guard<std::mutex> lock(m->ahead.mutex);
        m->ahead.active = 1;
    }
    e.SerialSend_Fn = GB_SendNone;  // the copy of the record puts the device back
    e.SerialRecv_Fn = GB_RecvNone;
    m->serial_monitor = nullptr;
    m->debug.pc_watch = 0;

    for (int i = 0; i < frames; i++)
        if (GB_MachineRunFrame(m) & (GB_STOP_BREAK | GB_STOP_HOST | GB_STOP_PAUSED))
            break;
    if (show)
        show(m, data);

    go_back(m);
    m->serial_monitor = monitor;
    m->debug.pc_watch = pc_watch;
    m->rtc_writes = rtc_writes;
    m->link.stop_reason = stop_reason;
    m->link.break_seen = break_seen;
    m->link.paused = 0;
    m->link.stop_requested = 0;
    m->rng = rng;
    memcpy(m->rng_state, rng_state, sizeof(rng_state));
    u32 seconds;
    {
        std::lock_guard<std::mutex> lock(m->ahead.mutex);
        m->ahead.active = 0;
        seconds = m->ahead.seconds;
        m->ahead.seconds = 0;
    }
    for (u32 i = 0; i < seconds; i++)
        GB_RTCTick(m);
    return 1;
}

int GB_MachineSoundHeard(gb_machine* m) { return __atomic_load_n(&m->output_enabled, __ATOMIC_ACQUIRE) ? 1 : 0; }
