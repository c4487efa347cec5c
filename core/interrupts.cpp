// Interrupt requests, the joypad interrupt, the divider and the programmable timer,
// and the once-a-second host tick (frame rate, window caption, cartridge clock). The
// dispatch is the CPU's (core/cpu.cpp), the LCD's modes, LY and STAT line core/video.cpp's.
#include "interrupts.h"
#include "instance.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "interrupts_inline.h"
#include "joypad.h"
#include "memory.h"
#include "schedule.h"
#include "serial.h"
#include "sound.h"
#include "vantle/host.h"
#include "video.h"

#define IO m->gb.Memory.IO_Ports

void GB_SetInterrupt(gb_machine* m, int flag)
{
    m->sched.attention = 1;  // the next step looks
    IO[IF_REG] |= (u8)flag;
    if (flag & GB_IE)
        m->gb.Emulator.cpu_state = CPU_RUNNING;
}

void GB_SetInterruptNextCycle(gb_machine* m, int flag, bool now)
{
    if (now) {
        GB_SetInterrupt(m, flag);
        return;
    }
    m->gb.Emulator.irq_next_cycle |= (u32)flag;
    m->sched.next_event = 0;
}

// Joypad: requested when one of P1's input lines goes low (a key pressed on a
// selected row, or a row with a held key selected), on every model. Runs at
// each step while a key is held; the machine clears joypad_low when all are up.
void GB_JoypadInterruptCheck(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    u32 low = GB_JoypadLines(IO[P1_REG], GB_JoypadKeys(m));
    u32 fell = low & ~e.joypad_low;
    e.joypad_low = low;
    if (fell)
        GB_SetInterrupt(m, 0x10);
}

// ---------------------------------------------------------------- divider and timer

// TIMA periods in counter steps, by TAC bits 1-0: the counter bit whose
// falling edge steps TIMA is bit 9, 3, 5 or 7.
static const u32 timer_periods[4] = {1024, 16, 64, 256};

// The timer's input: the selected counter bit AND the enable bit.
static inline bool timer_signal(u32 counter, u32 enabled, u32 period)
{
    return enabled && (counter & (period >> 1)) != 0;
}

static void gb_tima_increment(gb_machine* m)
{
    if (IO[TIMA_REG] == 0xFF) {
        IO[TIMA_REG] = 0;  // reads 0 for one M-cycle, then TMA comes in
        m->gb.Emulator.timer_reload = 1;
    } else {
        IO[TIMA_REG]++;
    }
}

__attribute__((noinline)) void gb_timer_reload_step(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    if (e.timer_reload == 1) {
        IO[TIMA_REG] = IO[TMA_REG];
        GB_SetInterrupt(m, 0x04);
        e.timer_reload = 2;
    } else {
        e.timer_reload = 0;
    }
}

static void div_sound_fall(gb_machine* m)
{
    gb_sound_catch_up(m);
    GB_SoundDivFall(m);
    m->sched.sound_deadline = 0;  // the sequencer step woke the unit: it looks again after this step
}

// The smaller of the two masks: the timer's when it runs (a subset of the
// sound sequencer's bits), else the sound sequencer's.
void GB_DivEventsUpdate(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    e.div_event_mask = e.timer_enabled ? e.timer_total_clocks - 1 : gb_sound_fall_mask(m);
}

__attribute__((noinline)) void gb_div_events(gb_machine* m, u32 counter)
{
    gb_emulator& e = m->gb.Emulator;
    if (e.timer_enabled && (counter & (e.timer_total_clocks - 1)) == 0)
        gb_tima_increment(m);
    if ((counter & gb_sound_fall_mask(m)) == 0)
        div_sound_fall(m);
}

u32 GB_DivRead(gb_machine* m) { return (m->gb.Emulator.DivCounter >> 8) & 0xFF; }

// The counter restarts from 0: a selected bit that was 1 falls, and so does
// the sound sequencer's bit.
void GB_DivWrite(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    u32 old = e.DivCounter;
    e.DivCounter = 0;
    if (timer_signal(old, e.timer_enabled, e.timer_total_clocks))
        gb_tima_increment(m);
    if (old & ((gb_sound_fall_mask(m) + 1) >> 1))
        div_sound_fall(m);
    GB_SerialCounterCleared(m, old);
}

// A write during the overflow cycle cancels the reload; during the reload
// cycle TIMA keeps what TMA gave it.
void GB_TimaWrite(gb_machine* m, u32 value)
{
    gb_emulator& e = m->gb.Emulator;
    if (e.timer_reload == 2)
        return;
    e.timer_reload = 0;
    IO[TIMA_REG] = (u8)value;
}

// During the reload cycle the new TMA goes on into TIMA.
void GB_TmaWrite(gb_machine* m, u32 value)
{
    IO[TMA_REG] = (u8)value;
    if (m->gb.Emulator.timer_reload == 2)
        IO[TIMA_REG] = (u8)value;
}

// Changing the selected bit or the enable can make the timer's input fall,
// which steps TIMA as a counter edge would.
void GB_TacWrite(gb_machine* m, u32 value)
{
    gb_emulator& e = m->gb.Emulator;
    bool before = timer_signal(e.DivCounter, e.timer_enabled, e.timer_total_clocks);
    e.timer_enabled = (value >> 2) & 1;
    e.timer_total_clocks = timer_periods[value & 3];
    IO[TAC_REG] = (u8)value;
    GB_DivEventsUpdate(m);
    if (before && !timer_signal(e.DivCounter, e.timer_enabled, e.timer_total_clocks))
        gb_tima_increment(m);
}

void GB_CPUInterruptsInit(gb_machine* m)
{
    gb_emulator& e = m->gb.Emulator;
    e.FrameDrawn = 0;
    e.Clocks = 0;
    e.timer_total_clocks = timer_periods[0];
    e.timer_enabled = 0;
    e.timer_reload = 0;
    e.TotalClocks = 0;
    GB_DivEventsUpdate(m);
    if (e.HasTimer) {
        GB_RTCLock(m);
        e.LatchedTime = gb_mbc3_timer{};
        GB_RTCUnlock(m);
    }

    if (m->host_timer_running)
        GB_CPUInterruptsEnd(m);
    if (GB_HostTimerStart() != 0)
        exit(1);  // the host has said why
    m->host_timer_running = true;
}

void GB_CPUInterruptsEnd(gb_machine* m)
{
    if (!m->host_timer_running)
        return;
    GB_HostTimerStop();
    m->host_timer_running = false;
}

void GB_RTCLock(gb_machine* m) { m->rtc_mutex.lock(); }
void GB_RTCUnlock(gb_machine* m) { m->rtc_mutex.unlock(); }

void GB_RTCTick(gb_machine* m)
{
    std::lock_guard<std::mutex> lock(m->rtc_mutex);
    gb_emulator& e = m->gb.Emulator;
    if (!e.HasTimer)
        return;
    gb_mbc3_timer& t = e.Timer;
    if (t.halt)
        return;
    t.sec++;
    if (t.sec > 59) {
        t.sec -= 60;
        t.min++;
        if (t.min > 59) {
            t.min -= 60;
            t.hour++;
            if (t.hour > 23) {
                t.hour -= 24;
                t.days++;
                if (t.days > 511) {
                    t.days -= 512;
                    t.carry = 1;
                }
            }
        }
    }
}
