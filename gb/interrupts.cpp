// Interrupt requests and dispatch, the LCD mode machine with LY and the STAT
// line, the divider, the programmable timer, the joypad interrupt, and the
// once-a-second tick (frame rate and cartridge clock).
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

enum {
    MODE2_CLOCKS = 80,
    MODE3_CLOCKS = 172,
    MODE0_CLOCKS = 204,
    LINE_CLOCKS = 456,
    LINE153_CLOCKS = 8,
    VBL_DELAY_CLOCKS = 24,
};
static_assert(MODE0_CLOCKS + MODE2_CLOCKS + MODE3_CLOCKS == LINE_CLOCKS, "a line is 456 clocks");

void GB_SetInterrupt(int flag)
{
    IO[IF_REG] |= (u8)flag;
    if (flag & GB_IE)
        GameBoy.Emulator.CPUHalt = 0;
}

// The combined STAT source for the current LY, LYC, STAT and mode.
static inline bool stat_condition(void)
{
    u32 stat = IO[STAT_REG];
    if ((stat & 0x40) && IO[LY_REG] == IO[LYC_REG])
        return true;
    switch (GameBoy.Emulator.ScreenMode) {
    case 0: return (stat & 0x08) != 0;
    case 1: return (stat & 0x30) != 0;
    case 2: return (stat & 0x20) != 0;
    default: return false;
    }
}

// Drives the STAT line; an interrupt is requested on its rising edge only.
static inline void stat_line(bool active)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    if (active && e.lcd_on) {
        if (!e.stat_signal) {
            IO[IF_REG] |= 0x02;
            if (GB_IE & 0x02)
                e.CPUHalt = 0;
        }
        e.stat_signal = 1;
    } else {
        e.stat_signal = 0;
    }
}

void GB_CheckStatSignal(void) { stat_line(stat_condition()); }

static inline void update_coincidence(void)
{
    if (IO[LY_REG] == IO[LYC_REG])
        IO[STAT_REG] |= 0x04;
    else
        IO[STAT_REG] &= (u8)~0x04;
}

void GB_CheckLYC(void) { update_coincidence(); }

static inline void set_mode(u32 mode)
{
    GameBoy.Emulator.ScreenMode = mode;
    IO[STAT_REG] = (u8)((IO[STAT_REG] & 0xFC) | mode);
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

__attribute__((noinline)) void gb_lcd_advance(void)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    switch (e.ScreenMode & 3) {
    case 2:
        e.Clocks -= MODE2_CLOCKS;
        set_mode(3);
        stat_line(stat_condition());
        break;
    case 3:
        e.Clocks -= MODE3_CLOCKS;
        if (e.DrawScanlineFn)
            e.DrawScanlineFn((s32)e.CurrentScanLine);
        set_mode(0);
        stat_line(stat_condition());
        break;
    case 0:
        e.Clocks -= MODE0_CLOCKS;
        e.CurrentScanLine++;
        IO[LY_REG] = (u8)e.CurrentScanLine;
        update_coincidence();
        if (e.CurrentScanLine >= 144) {
            set_mode(1);
            if (e.lcd_on)
                e.VBL_clocks_delay = VBL_DELAY_CLOCKS;
        } else {
            set_mode(2);
        }
        stat_line(stat_condition());
        break;
    default:  // 1: vertical blank
        if (e.CurrentScanLine == 0) {
            e.Clocks -= LINE_CLOCKS;
            set_mode(2);
            stat_line(stat_condition());
            break;
        }
        e.CurrentScanLine++;
        if (e.CurrentScanLine == 153) {
            e.Clocks -= LINE153_CLOCKS;
        } else if (e.CurrentScanLine >= 154) {
            __atomic_fetch_add(&e.FrameCount, 1u, __ATOMIC_RELAXED);
            e.CurrentScanLine = 0;
            e.FrameDrawn = 1;
            e.Clocks -= LINE_CLOCKS - LINE153_CLOCKS;
        } else {
            e.Clocks -= LINE_CLOCKS;
        }
        IO[LY_REG] = (u8)e.CurrentScanLine;
        update_coincidence();
        stat_line(stat_condition());
        break;
    }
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
