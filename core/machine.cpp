// The machine interface: load, power, run, input, picture, sound and serial
// for every host. The only frame loop of the program is here.
#include "vantle/machine.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu.h"
#include "debug.h"
#include "general.h"
#include "mbc.h"
#include "memory.h"
#include "rom.h"
#include "schedule.h"
#include "serial.h"
#include "sgb.h"
#include "sound.h"
#include "util.h"
#include "video.h"

// The settings of a machine created without a record of the host's.
static const t_config kDefaultConfig = {
    0,      // debug_msg_enable
    10,     // debugger_font_size
    5,      // debugger_io_win_font_size
    2,      // screen_size
    -1,     // hardware_type
    0,      // serial_device
    1,      // load_from_boot_rom
    1,      // enableblur
    0,      // realcolors
    64.0f,  // volume
    15,     // chn_flags
};

static void autosave_begin(void);

// ---- cartridge ---------------------------------------------------------------

int GB_MachineLoad(u8* image, u32 size)
{
    if (link.loaded)
        GB_MachineUnload();
    GB_Debug_SymbolsClear();
    if (!Cartridge_Load(image, size)) {
        free(image);
        return GB_LOAD_REFUSED;
    }
    link.loaded = 1;
    link.with_saves = 0;
    return GB_LOAD_OK;
}


const char* GB_MachineLoadError(void) { return load_error.c_str(); }

int GB_MachineLoadFile(const char* path, int with_saves)
{
    void* buffer = nullptr;
    unsigned int size = 0;
    load_error.clear();
    if (!GB_ReadFile(path, GB_MAX_CARTRIDGE_SIZE, &buffer, &size, &load_error))
        return GB_LOAD_UNREADABLE;
    int result = GB_MachineLoad((u8*)buffer, size);
    if (result != GB_LOAD_OK)
        return result;
    GB_Debug_SymbolsLoadBeside(path);
    if (!with_saves)
        return result;
    // The loader keeps its own copy of the name.
    char* name = strdup(path);
    Cartridge_Set_Filename(name);
    free(name);
    SRAM_Load();
    RTC_Load();
    link.with_saves = 1;
    autosave_begin();
    return GB_LOAD_OK;
}

void GB_MachineUnload(void)
{
    if (!link.loaded)
        return;
    Cartridge_Unload();
    link.loaded = 0;
    link.with_saves = 0;
}

int GB_MachineIsLoaded(void) { return link.loaded; }

void GB_MachineSave(void)
{
    if (!link.loaded || !link.with_saves)
        return;
    SRAM_Save();
    RTC_Save();
    autosave.pending = false;
}

// ---- saving while the game runs ------------------------------------------------

// What the battery RAM held when it was last looked at, and when it last changed.
static bool ram_image_equal_and_copy(void)
{
    std::vector<u8>& copy = autosave.image;
    bool same = true;
    size_t at = 0;
    for (u32 b = 0; b < GameBoy.Emulator.RAM_Banks && b < 16 && at < copy.size(); b++) {
        const u8* bank = GameBoy.Memory.ExternRAM[b];
        if (bank == nullptr)
            break;
        size_t n = copy.size() - at < 0x2000 ? copy.size() - at : 0x2000;
        if (memcmp(&copy[at], bank, n) != 0) {
            memcpy(&copy[at], bank, n);
            same = false;
        }
        at += n;
    }
    return same;
}

static void autosave_begin(void)
{
    autosave.pending = false;
    autosave.checked_ms = 0;
    autosave.started = false;
    autosave.rtc_writes = GB_RTCWrites();
    bool battery = GameBoy.Emulator.HasBattery == 1 && GameBoy.Emulator.RAM_Banks != 0;
    autosave.image.assign(battery ? (size_t)GameBoy.Emulator.RAM_Banks * 0x2000 : 0, 0);
    ram_image_equal_and_copy();
}

void GB_MachineAutoSave(u32 now_ms)
{
    if (!link.loaded || !link.with_saves)
        return;
    if (!autosave.started) {
        autosave.started = true;
        autosave.checked_ms = now_ms;
    }
    if (now_ms - autosave.checked_ms < GB_AUTOSAVE_CHECK_MS)
        return;
    autosave.checked_ms = now_ms;
    bool changed = !ram_image_equal_and_copy();
    u32 writes = GB_RTCWrites();
    if (GameBoy.Emulator.HasTimer == 1 && writes != autosave.rtc_writes)
        changed = true;
    autosave.rtc_writes = writes;
    if (changed) {
        if (!autosave.pending)
            autosave.first_change_ms = now_ms;
        autosave.pending = true;
        autosave.last_change_ms = now_ms;
    }
    // A few seconds after the last change; a game that never stops writing is saved anyway.
    if (autosave.pending && (now_ms - autosave.last_change_ms >= GB_AUTOSAVE_QUIET_MS ||
                             now_ms - autosave.first_change_ms >= GB_AUTOSAVE_LONGEST_MS))
        GB_MachineSave();
}

// ---- power ---------------------------------------------------------------------

static void run_state_clear(void)
{
    GameBoy.Emulator.TotalClocks = 0;
    GameBoy.Emulator.FrameDrawn = 0;
    link.break_seen = 0;
    link.stop_requested = 0;
    link.stop_reason = 0;
}

void GB_MachinePowerOn(void)
{
    GB_PowerOn();
    run_state_clear();
    link.paused = 0;
}

void GB_MachinePowerOff(void) { GB_PowerOff(); }

void GB_MachineReset(void)
{
    GB_HardReset();
    run_state_clear();
}

void GB_MachineStop(int save)
{
    if (save)
        GB_MachineSave();
    GB_MachinePowerOff();
    GB_MachineUnload();
}

// ---- running -------------------------------------------------------------------

gb_run_limits GB_RunLimitsNone(void)
{
    gb_run_limits l;
    l.frames = 0;
    l.clocks = 0;
    l.pc = -1;
    l.opcode = -1;
    l.steps = 0;
    return l;
}

static void run_begin(void)
{
    link.break_seen = 0;
    link.stop_requested = 0;
    GameBoy.Emulator.FrameDrawn = 0;
    GB_CPURunBegin();
}

// A frame's time in dots: 70224 clocks, 140448 at double speed. A run that
// sees no frame end for that long (an LCD switched on and off again and again
// never reaches line 144) returns anyway, so hosts keep their rhythm.
static const u64 FRAME_GUARD_DOTS = 70224;

// FrameDrawn was set: a completed frame, a break or a host stop.
static u32 frame_end_reason(void)
{
    GameBoy.Emulator.FrameDrawn = 0;
    if (link.break_seen)
        return GB_STOP_BREAK;
    if (link.stop_requested)
        return GB_STOP_HOST;
    return GB_STOP_FRAME;
}

u32 GB_MachineRunFrame(void)
{
    if (link.paused)
        return link.stop_reason = GB_STOP_PAUSED;
    run_begin();
    bool drawn = GB_CPURunFrame(GameBoy.Emulator.TotalClocks + FRAME_GUARD_DOTS);
    GB_CPURunEnd();
    return link.stop_reason = drawn ? frame_end_reason() : (u32)GB_STOP_FRAME;
}

// The byte at PC would start the next instruction (not while halted, not in the I/O area,
// whose reads may have side effects).
static bool next_opcode_is(u32 opcode)
{
    if (GameBoy.Emulator.cpu_state != CPU_RUNNING)
        return false;
    u32 pc = GameBoy.CPU.Reg16.PC & 0xFFFF;
    if (pc >= 0xFF00 && pc < 0xFF80)
        return false;
    return (GB_MemRead8(pc) & 0xFF) == opcode;
}

u32 GB_MachineRun(const gb_run_limits* limits)
{
    if (link.paused)
        return link.stop_reason = GB_STOP_PAUSED;
    run_begin();
    gb_emulator& e = GameBoy.Emulator;
    const gb_run_limits l = *limits;
    u32 frames = 0, steps = 0, reason = 0;
    u64 frame_start = e.TotalClocks;
    if (!l.clocks && l.pc < 0 && l.opcode < 0 && !l.steps) {
        // Frames only: nothing to look at between steps.
        for (;;) {
            reason = GB_CPURunFrame(e.TotalClocks + FRAME_GUARD_DOTS) ? frame_end_reason() : (u32)GB_STOP_FRAME;
            if (reason != GB_STOP_FRAME || (l.frames && ++frames >= l.frames)) {
                GB_CPURunEnd();
                return link.stop_reason = reason;
            }
        }
    }
    for (;;) {
        if (l.clocks && e.TotalClocks >= l.clocks)
            reason |= GB_STOP_CLOCKS;
        if (l.pc >= 0 && (GameBoy.CPU.Reg16.PC & 0xFFFF) == (u32)l.pc)
            reason |= GB_STOP_PC;
        if (l.opcode >= 0 && next_opcode_is((u32)l.opcode))
            reason |= GB_STOP_OPCODE;
        if (l.steps && steps >= l.steps)
            reason |= GB_STOP_STEPS;
        if (reason)
            break;
        // A halted stretch stops at the clock limit or at a frame's time, whichever is first.
        u64 guard = frame_start + FRAME_GUARD_DOTS;
        steps += GB_CPUStep(l.steps ? l.steps - steps : 0xFFFFFFFFu, l.clocks && l.clocks < guard ? l.clocks : guard);
        bool late = e.TotalClocks >= guard;
        if (e.FrameDrawn || late) {
            u32 r = e.FrameDrawn ? frame_end_reason() : (u32)GB_STOP_FRAME;
            frame_start = e.TotalClocks;
            if (r != GB_STOP_FRAME) {
                reason = r;
                break;
            }
            if (l.frames && ++frames >= l.frames) {
                reason = GB_STOP_FRAME;
                break;
            }
        }
    }
    GB_CPURunEnd();
    return link.stop_reason = reason;
}

u32 GB_MachineStep(void)
{
    run_begin();
    GB_CPUStep(1, 0);
    GB_CPURunEnd();
    u32 reason = GameBoy.Emulator.FrameDrawn ? frame_end_reason() : 0;
    return link.stop_reason = reason | GB_STOP_STEPS;
}

void GB_MachineRequestStop(void)
{
    link.stop_requested = 1;
    GameBoy.Emulator.FrameDrawn = 1;
}

u32 GB_MachineStopReason(void) { return link.stop_reason; }

u64 GB_MachineClocks(void) { return GameBoy.Emulator.TotalClocks; }

void GB_MachineSetReferenceTiming(int on) { GB_CPUSetReferenceTiming(on); }

// 64-bit words folded in with a multiply and a rotation; the tail byte by byte.
struct state_hash {
    u64 h = 0x9E3779B97F4A7C15ull;
    void word(u64 w)
    {
        h = (h ^ w) * 0xFF51AFD7ED558CCDull;
        h = (h << 29) | (h >> 35);
    }
    void bytes(const void* p, size_t n)
    {
        const u8* b = (const u8*)p;
        word(n);
        for (; n >= 8; n -= 8, b += 8) {
            u64 w;
            memcpy(&w, b, 8);
            word(w);
        }
        for (; n; n--, b++)
            word(*b);
    }
    template <typename T>
    void value(const T& v)
    {
        bytes(&v, sizeof(v));
    }
    // A bank pointer as its index in a table (-1 when it is none of them).
    void bank(const u8* p, u8* const* table, u32 count)
    {
        s64 index = -1;
        for (u32 i = 0; i < count; i++)
            if (p && table[i] == p)
                index = i;
        word((u64)index);
    }
};

u64 GB_MachineStateHash(void)
{
    state_hash s;
    const gb_memory& mem = GameBoy.Memory;
    const gb_emulator& e = GameBoy.Emulator;
    s.value(GameBoy.CPU.Reg16);

    s.value(mem.VideoRAM);
    s.value(mem.WorkRAM);
    for (u8* bank : mem.WorkRAM_Switch)
        if (bank)
            s.bytes(bank, 0x1000);
    for (u32 i = 0; i < e.RAM_Banks && i < 16; i++)
        if (mem.ExternRAM[i])
            s.bytes(mem.ExternRAM[i], 0x2000);
    s.value(mem.ObjAttrMem);
    s.value(mem.UnusableRAM);
    s.value(mem.IO_Ports);
    s.value(mem.HighRAM);
    const u32 memory_words[] = {mem.selected_rom, mem.selected_ram, mem.selected_wram, mem.selected_vram,
                                mem.mbc_mode,     mem.RAMEnabled,   mem.ei_delay,      mem.InterruptMasterEnable};
    s.value(memory_words);
    s.bank(mem.ROM_Curr, mem.ROM_Switch, 512);
    s.bank(mem.RAM_Curr, mem.ExternRAM, 16);
    s.bank(mem.WorkRAM_Curr, mem.WorkRAM_Switch, 7);
    s.word(mem.VideoRAM_Curr ? (u64)(mem.VideoRAM_Curr - mem.VideoRAM) : ~0ull);

    s.value(e.MBC7);
    s.value(e.MMM01);
    s.value(e.MBC1);
    s.value(e.CAM);
    s.value(e.spr_pal);
    s.value(e.bg_pal);
    s.value(e.LCD);
    s.value(e.OAMDMA);
    const u32 emulator_words[] = {e.mmm01_unlocked,
                                  e.rumble,
                                  e.enable_boot_rom,
                                  e.gbc_in_gb_mode,
                                  e.lcd_on,
                                  e.hdma_mode,
                                  e.HBlankHDMAdone,
                                  (u32)e.gdma_preparation_time_countdown,
                                  e.cpu_state,
                                  e.SGBEnabled,
                                  e.CGBEnabled,
                                  e.DoubleSpeed,
                                  (u32)e.Clocks,
                                  e.DivCounter,
                                  e.timer_total_clocks,
                                  e.timer_enabled,
                                  e.timer_reload,
                                  e.div_event_mask,
                                  e.halt_bug,
                                  e.speed_switch_wait,
                                  e.ScreenMode,
                                  e.CurrentScanLine,
                                  e.serial_clocks,
                                  e.serial_enabled,
                                  e.serial_total_clocks,
                                  e.serial_device,
                                  e.stat_signal,
                                  e.FrameDrawn};
    s.value(emulator_words);
    s.word(e.TotalClocks);
    s.word((u64)(uintptr_t)e.DrawScanlineFn);

    // The sound unit up to its ring, which belongs to the host. Its quiet clocks say when it
    // is next looked at, not what it holds: a step-by-step run works them out at other moments.
    {
        gb_sound_unit unit;
        memcpy(&unit, &Sound, (size_t)((const u8*)&Sound.buffer - (const u8*)&Sound));
        unit.quiet_clocks = 0;
        s.bytes(&unit, (size_t)((const u8*)&Sound.buffer - (const u8*)&Sound));
    }
    if (e.SGBEnabled)
        s.value(SGBInfo);
    s.word(cur_fb);
    s.value(framebuffer);
    return s.h;
}

int gb_is_paused(void) { return link.paused; }

void gb_set_pause(void)
{
    link.paused = 1;
    link.break_seen = 1;
}

void GB_MachineSetPaused(int paused) { link.paused = paused ? 1 : 0; }

// ---- input ---------------------------------------------------------------------

// Any player's keys raise the joypad check: with several Super Game Boy joypads the
// lines show whichever is selected.
void GB_MachineSetKeys(int player, int keys)
{
    link.keys[player & 3] = keys;
    gb_sched.joypad_keys = (u32)GB_Input_Held();
    if (!gb_sched.joypad_keys)
        GameBoy.Emulator.joypad_low = 0;  // every line back up
    gb_sched_attention_update();
}

int GB_Input_Get(int player) { return link.keys[player & 3]; }

int GB_Input_Held(void) { return link.keys[0] | link.keys[1] | link.keys[2] | link.keys[3]; }

// ---- picture and sound -----------------------------------------------------------

void GB_MachinePictureSize(int* w, int* h)
{
    // SGBEnabled is set for the models SGB and SGB2 at load.
    bool sgb = GameBoy.Emulator.SGBEnabled != 0;
    *w = sgb ? 256 : 160;
    *h = sgb ? 224 : 144;
}

const u16* GB_MachineFrame(void) { return framebuffer[(cur_fb ^ 1) & 1]; }

void GB_MachineFrameRGB(u8* rgb)
{
    int w, h;
    GB_MachinePictureSize(&w, &h);
    GB_FrameToRGB(GB_MachineFrame(), FB_WIDTH, w, h, rgb);
}

u32 GB_MachineSoundRead(s16* dst, u32 frames) { return GB_SoundRingRead(dst, frames); }

// ---- serial port -------------------------------------------------------------------

void GB_MachineSerialAttach(int device) { GB_serialPlug(device); }

void GB_MachineSerialMonitor(serial_monitor_fn monitor) { GB_SerialMonitor = monitor; }
