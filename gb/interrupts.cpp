// Interrupt requests and dispatch, the divider, the programmable timer, the
// joypad interrupt, and the once-a-second tick (frame rate and cartridge clock).
// The LCD mode machine is in video.cpp.
#include "interrupts.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "host.h"
#include "interrupts_inline.h"
#include "memory.h"

char window_caption[100];

static std::mutex rtc_mutex;
static std::mutex caption_mutex;
static bool host_timer_running;

#define IO GameBoy.Memory.IO_Ports

void GB_SetInterrupt(int flag)
{
    IO[IF_REG] |= (u8)flag;
    if (flag & GB_IE)
        GameBoy.Emulator.CPUHalt = 0;
}

int GB_CPUHandleInterrupts(void)
{
    if (!gb_interrupt_due())
        return 0;
    u32 pending = IO[IF_REG] & GB_IE & 0x1F;

    GameBoy.Memory.InterruptMasterEnable = 0;
    GameBoy.CPU.Reg16.SP = (GameBoy.CPU.Reg16.SP - 2) & 0xFFFF;
    GB_MemWrite16(GameBoy.CPU.Reg16.SP, GameBoy.CPU.Reg16.PC);

    u32 index = (u32)__builtin_ctz(pending);
    IO[IF_REG] &= (u8)~(1u << index);
    GameBoy.CPU.Reg16.PC = 0x40 + index * 8;
    return 1;
}

__attribute__((noinline)) void gb_timer_advance(void)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    if (!e.timer_total_clocks)
        return;
    bool wake = (GB_IE & 0x04) != 0;
    while (e.TimerClocks >= e.timer_total_clocks) {
        e.TimerClocks -= e.timer_total_clocks;
        if (IO[TIMA_REG] == 0xFF) {
            IO[TIMA_REG] = IO[TMA_REG];
            IO[IF_REG] |= 0x04;
            if (wake)
                e.CPUHalt = 0;
        } else {
            IO[TIMA_REG]++;
        }
    }
}

void GB_CPUHandleClock(void) { gb_handle_clock(); }

void GB_CPUInterruptsInit(void)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    e.FrameDrawn = 0;
    __atomic_store_n(&e.FrameCount, 0u, __ATOMIC_RELAXED);
    e.Clocks = 0;
    e.TimerClocks = 0;
    e.timer_total_clocks = 0;
    e.timer_enabled = 0;
    e.DivClocks = 0;
    if (e.HasTimer) {
        GB_RTCLock();
        e.LatchedTime = _GB_MB3_TIMER_{};
        GB_RTCUnlock();
    }

    if (host_timer_running)
        GB_CPUInterruptsEnd();
    if (GB_HostTimerStart() != 0)
        exit(1);  // the host has said why
    host_timer_running = true;
}

void GB_CPUInterruptsEnd(void)
{
    if (!host_timer_running)
        return;
    GB_HostTimerStop();
    host_timer_running = false;
}

void GB_WindowCaptionGet(char* out, u32 size)
{
    if (!out || size == 0)
        return;
    std::lock_guard<std::mutex> lock(caption_mutex);
    snprintf(out, size, "%s", window_caption);
}

u32 GB_HandleFPS(u32 interval, void*)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    u32 frames = __atomic_exchange_n(&e.FrameCount, 0u, __ATOMIC_RELAXED);
    __atomic_store_n(&e.FPS, frames, __ATOMIC_RELAXED);
    {
        std::lock_guard<std::mutex> lock(caption_mutex);
        snprintf(window_caption, sizeof(window_caption), "Vantle - Screen - %d fps", (int)frames);
    }
    GB_RTCTick();
    return interval;
}

void GB_RTCLock(void) { rtc_mutex.lock(); }
void GB_RTCUnlock(void) { rtc_mutex.unlock(); }

void GB_RTCTick(void)
{
    std::lock_guard<std::mutex> lock(rtc_mutex);
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    if (!e.HasTimer)
        return;
    _GB_MB3_TIMER_& t = e.Timer;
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
