// Look-ahead: the picture of a few frames from now, the machine staying where it is.
//
// The frames run ahead from a state kept in memory and the machine is put back from it,
// so everything a state holds comes back by itself. What it does not hold is held back
// while they run: the sound ring takes no frames (the real machine's sound plays on), the
// serial device and monitor are unplugged (a printer's page or a monitor's byte happens
// once, in the real frames), breakpoints and the PC hook are off, the clock's seconds from
// the timer wait and are counted in afterwards, and the random numbers, the clock-write
// count the autosave watches and the last stop reason are put back.
#include "instance.h"
#include "vantle/machine.h"
#include "vantle/state.h"

#include <cstring>

#include "interrupts.h"
#include "serial.h"

int GB_MachineLookAhead(gb_machine* m, int frames, void (*show)(gb_machine* m, void* data), void* data)
{
    if (frames <= 0 || !m->link.loaded || m->link.paused || m->ahead.active)
        return 0;
    if (GB_StateSave(m, &m->ahead.state) != GB_STATE_OK)
        return 0;

    gb_emulator& e = m->gb.Emulator;
    auto send = e.SerialSend_Fn;
    auto recv = e.SerialRecv_Fn;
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
    e.SerialSend_Fn = GB_SendNone;
    e.SerialRecv_Fn = GB_RecvNone;
    m->serial_monitor = nullptr;
    m->debug.pc_watch = 0;

    for (int i = 0; i < frames; i++)
        if (GB_MachineRunFrame(m) & (GB_STOP_BREAK | GB_STOP_HOST | GB_STOP_PAUSED))
            break;
    if (show)
        show(m, data);

    // The machine's own state first (it keeps the live serial functions: set them after).
    int back = GB_StateLoad(m, m->ahead.state.data(), m->ahead.state.size(), nullptr);
    e.SerialSend_Fn = send;
    e.SerialRecv_Fn = recv;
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
    return back == GB_STATE_OK ? 1 : 0;
}

int GB_MachineSoundHeard(gb_machine* m) { return __atomic_load_n(&m->output_enabled, __ATOMIC_ACQUIRE) ? 1 : 0; }
