// The machine interface: load, power, run, input, picture, sound and serial
// for every host. The only frame loop of the program is here.
#include "machine.h"

#include <cstdlib>
#include <cstring>

#include "cpu.h"
#include "debug.h"
#include "general.h"
#include "memory.h"
#include "rom.h"
#include "serial.h"
#include "sound.h"
#include "util.h"
#include "video.h"

t_config EmulatorConfig = {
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

// The host's side of the machine: what it asked for, not machine state.
struct _GB_MACHINE_LINK_ {
    int loaded;          // a cartridge is loaded
    int with_saves;      // its save files are read and written
    int paused;          // the pause switch
    int break_seen;      // a break paused the machine during the current run
    int stop_requested;  // GB_MachineRequestStop during the current run
    u32 stop_reason;     // GB_STOP_ bits of the last run
    int keys[4];         // pressed keys per player
};
static _GB_MACHINE_LINK_ link;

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

int GB_MachineLoadFile(const char* path, int with_saves)
{
    void* buffer = nullptr;
    unsigned int size = 0;
    FileLoad(path, &buffer, &size);
    if (!buffer)
        return GB_LOAD_UNREADABLE;
    int result = GB_MachineLoad((u8*)buffer, size);
    if (result != GB_LOAD_OK)
        return result;
    GB_Debug_SymbolsLoadBeside(path);
    if (!with_saves)
        return result;
    // The loader keeps its own copy of the name.
    char* name = strdup(path);
    Cardridge_Set_Filename(name);
    free(name);
    SRAM_Load();
    RTC_Load();
    link.with_saves = 1;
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
}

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
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    while (!e.FrameDrawn)
        GB_CPUStep();
    return link.stop_reason = frame_end_reason();
}

// The byte at PC would start the next instruction (not while halted, not in the I/O area,
// whose reads may have side effects).
static bool next_opcode_is(u32 opcode)
{
    if (GameBoy.Emulator.CPUHalt != 0)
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
    _EMULATOR_INFO_& e = GameBoy.Emulator;
    const gb_run_limits l = *limits;
    u32 frames = 0, steps = 0, reason = 0;
    if (!l.clocks && l.pc < 0 && l.opcode < 0 && !l.steps) {
        // Frames only: nothing to look at between steps.
        for (;;) {
            while (!e.FrameDrawn)
                GB_CPUStep();
            reason = frame_end_reason();
            if (reason != GB_STOP_FRAME || (l.frames && ++frames >= l.frames))
                return link.stop_reason = reason;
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
        GB_CPUStep();
        steps++;
        if (e.FrameDrawn) {
            u32 r = frame_end_reason();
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
    return link.stop_reason = reason;
}

u32 GB_MachineStep(void)
{
    run_begin();
    GB_CPUStep();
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

int gb_is_paused(void) { return link.paused; }

void gb_set_pause(void)
{
    link.paused = 1;
    link.break_seen = 1;
}

void GB_MachineSetPaused(int paused) { link.paused = paused ? 1 : 0; }

// ---- input ---------------------------------------------------------------------

void GB_MachineSetKeys(int player, int keys) { link.keys[player & 3] = keys; }

int GB_Input_Get(int player) { return link.keys[player & 3]; }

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

void GB_MachineSerialMonitor(serial_send_fn_ptr monitor) { GB_SerialMonitor = monitor; }
