// Fast path of the clock processing: the per-step checks, inlined into the
// CPU step. The rare work (a mode change, TIMA steps) stays out of line.
#pragma once

#include "gameboy.h"
#include "host.h"
#include "sound.h"

// One LCD mode transition, when the current mode's clocks are complete.
void gb_lcd_advance(void);
// The TIMA steps that the accumulated timer clocks make due.
void gb_timer_advance(void);

// Length of each LCD mode in clocks, by mode number 0-3 (mode 1: one line).
static const s32 gb_lcd_mode_clocks[4] = {204, 456, 80, 172};

static inline __attribute__((always_inline)) void gb_handle_clock(void)
{
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    u8* io = GameBoy.Memory.IO_Ports;

    if (e.Clocks >= gb_lcd_mode_clocks[e.ScreenMode & 3])
        gb_lcd_advance();

    // This divider counts normal-speed clocks, so DIV bit 4 falls at 512 Hz at
    // either speed: each fall is a frame-sequencer step.
    while (e.DivClocks >= 256) {
        e.DivClocks -= 256;
        if ((++io[DIV_REG] & 0x1F) == 0)
            GB_SoundDivFall();
    }

    if (e.timer_enabled && e.timer_total_clocks != 0 && e.TimerClocks >= e.timer_total_clocks)
        gb_timer_advance();

    // Joypad: a level, requested at every call while a selected key is held.
    // Colour hardware raises no joypad interrupt here.
    if (e.HardwareType != HW_GBC && e.HardwareType != HW_GBA) {
        u32 p1 = io[P1_REG];
        if ((p1 & 0x30) != 0x30) {
            u32 mask = ((p1 & 0x20) ? 0 : 0x0F) | ((p1 & 0x10) ? 0 : 0xF0);
            if ((u32)GB_Input_Get(0) & mask) {
                io[IF_REG] |= 0x10;
                if (GB_IE & 0x10)
                    e.CPUHalt = 0;
            }
        }
    }
}

// Dispatch is possible: something enabled is requested, IME is on, the CPU runs.
static inline __attribute__((always_inline)) bool gb_interrupt_due(void)
{
    return (GameBoy.Memory.IO_Ports[IF_REG] & GB_IE & 0x1F) && GameBoy.Memory.InterruptMasterEnable &&
           !GameBoy.Emulator.CPUHalt;
}
