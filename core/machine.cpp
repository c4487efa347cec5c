// The machine interface: load, power, run, input, picture, sound and serial
// for every host. The only frame loop of the program is here.
#include "vantle/machine.h"
#include "instance.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cpu.h"
#include "debug.h"
#include "general.h"
#include "interrupts.h"
#include "mbc.h"
#include "memory.h"
#include "model.h"
#include "rom.h"
#include "schedule.h"
#include "serial.h"
#include "sgb.h"
#include "sound.h"
#include "util.h"
#include "video.h"

// The settings of a machine created without a record of the host's.
static const t_config kDefaultConfig = {
    0,         // debug_msg_enable
    -1,        // hardware_type
    0,         // serial_device
    1,         // load_from_boot_rom
    64.0f,     // volume
    15,        // chn_flags
    0xFFFFFF,  // mono_colour
};

t_config GB_DefaultSettings(void) { return kDefaultConfig; }

static void autosave_begin(gb_machine* m);

// ---- the instance --------------------------------------------------------------

gb_machine* GB_MachineCreate(t_config* config)
{
    gb_machine* m = new gb_machine();  // value-initialised: every record starts zeroed
    m->own_config = kDefaultConfig;
    m->config = config ? config : &m->own_config;
    initstate_r(1, m->rng_state, sizeof(m->rng_state), &m->rng);
    static const u16 shades[4] = {0x7FFF, 0x56B5, 0x294A, 0x0000};
    memcpy(m->video.mono_palette, shades, sizeof(shades));
    return m;
}

void GB_MachineSeed(gb_machine* m, u32 seed) { srandom_r(seed, &m->rng); }

u32 GB_MachineRandom(gb_machine* m)
{
    int32_t r = 0;
    random_r(&m->rng, &r);
    return (u32)r;
}

void GB_MachineDestroy(gb_machine* m)
{
    if (!m)
        return;
    if (m->link.loaded)
        GB_MachineStop(m, 0);
    GB_Debug_Breakpoint_Create_Array(m, 0);
    delete m;
}

// ---- cartridge ---------------------------------------------------------------

int GB_MachineLoad(gb_machine* m, u8* image, u32 size)
{
    if (m->link.loaded)
        GB_MachineUnload(m);
    GB_Debug_SymbolsClear(m);
    m->files.cartridge_path.clear();  // an image from memory: GB_MachineLoadFile names it
    if (!Cartridge_Load(m, image, size)) {
        free(image);
        return GB_LOAD_REFUSED;
    }
    m->link.loaded = 1;
    m->link.with_saves = 0;
    return GB_LOAD_OK;
}

const char* GB_MachineLoadError(gb_machine* m) { return m->load_error.c_str(); }

int GB_MachineLoadFile(gb_machine* m, const char* path, int with_saves)
{
    void* buffer = nullptr;
    unsigned int size = 0;
    m->load_error.clear();
    if (!GB_ReadFile(path, GB_MAX_CARTRIDGE_SIZE, &buffer, &size, &m->load_error))
        return GB_LOAD_UNREADABLE;
    return GB_MachineLoadAs(m, (u8*)buffer, size, path, with_saves);
}

const char* GB_MachineRefusal(gb_machine* m) { return m->load_refusal.c_str(); }

static_assert((size_t)GB_MACHINE_MAX_CARTRIDGE == (size_t)GB_MAX_CARTRIDGE_SIZE, "one cartridge size limit");

int GB_MachineLoadAs(gb_machine* m, u8* image, u32 size, const char* path, int with_saves)
{
    m->load_error.clear();
    int result = GB_MachineLoad(m, image, size);
    if (result != GB_LOAD_OK)
        return result;
    GB_Debug_SymbolsLoadBeside(m, path);
    // Known even without saves, so that no state or save is ever written over the image.
    m->files.cartridge_path = path;
    if (!with_saves)
        return result;
    // The loader keeps its own copy of the name.
    char* name = strdup(path);
    Cartridge_Set_Filename(m, name);
    free(name);
    SRAM_Load(m);
    RTC_Load(m);
    m->link.with_saves = 1;
    gb_cheats_load_cartridge(m);
    autosave_begin(m);
    return GB_LOAD_OK;
}

void GB_MachineUnload(gb_machine* m)
{
    if (!m->link.loaded)
        return;
    Cartridge_Unload(m);
    gb_cheats_forget(m);
    m->link.loaded = 0;
    m->link.with_saves = 0;
}

int GB_MachineIsLoaded(gb_machine* m) { return m->link.loaded; }

void GB_MachineSave(gb_machine* m)
{
    if (!m->link.loaded || !m->link.with_saves)
        return;
    SRAM_Save(m);
    RTC_Save(m);
    m->autosave.pending = false;
}

// ---- saving while the game runs ------------------------------------------------

// What the battery RAM held when it was last looked at, and when it last changed.
static bool ram_image_equal_and_copy(gb_machine* m)
{
    std::vector<u8>& copy = m->autosave.image;
    bool same = true;
    size_t at = 0;
    for (u32 b = 0; b < m->gb.Emulator.RAM_Banks && b < 16 && at < copy.size(); b++) {
        const u8* bank = m->gb.Memory.ExternRAM[b];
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

static void autosave_begin(gb_machine* m)
{
    m->autosave.pending = false;
    m->autosave.checked_ms = 0;
    m->autosave.started = false;
    m->autosave.rtc_writes = GB_RTCWrites(m);
    bool battery = m->gb.Emulator.HasBattery == 1 && m->gb.Emulator.RAM_Banks != 0;
    m->autosave.image.assign(battery ? (size_t)m->gb.Emulator.RAM_Banks * 0x2000 : 0, 0);
    ram_image_equal_and_copy(m);
}

void GB_MachineAutoSave(gb_machine* m, u32 now_ms)
{
    if (!m->link.loaded || !m->link.with_saves)
        return;
    if (!m->autosave.started) {
        m->autosave.started = true;
        m->autosave.checked_ms = now_ms;
    }
    if (now_ms - m->autosave.checked_ms < GB_AUTOSAVE_CHECK_MS)
        return;
    m->autosave.checked_ms = now_ms;
    bool changed = !ram_image_equal_and_copy(m);
    u32 writes = GB_RTCWrites(m);
    if (m->gb.Emulator.HasTimer == 1 && writes != m->autosave.rtc_writes)
        changed = true;
    m->autosave.rtc_writes = writes;
    if (changed) {
        if (!m->autosave.pending)
            m->autosave.first_change_ms = now_ms;
        m->autosave.pending = true;
        m->autosave.last_change_ms = now_ms;
    }
    // A few seconds after the last change; a game that never stops writing is saved anyway.
    if (m->autosave.pending && (now_ms - m->autosave.last_change_ms >= GB_AUTOSAVE_QUIET_MS ||
                                now_ms - m->autosave.first_change_ms >= GB_AUTOSAVE_LONGEST_MS))
        GB_MachineSave(m);
}

// ---- power ---------------------------------------------------------------------

static void run_state_clear(gb_machine* m)
{
    m->gb.Emulator.TotalClocks = 0;
    m->gb.Emulator.FrameDrawn = 0;
    m->link.break_seen = 0;
    m->link.stop_requested = 0;
    m->link.stop_reason = 0;
}

void GB_MachinePowerOn(gb_machine* m)
{
    GB_PowerOn(m);
    run_state_clear(m);
    m->link.paused = 0;
}

void GB_MachinePowerOff(gb_machine* m) { GB_PowerOff(m); }

void GB_MachineReset(gb_machine* m)
{
    GB_HardReset(m);
    run_state_clear(m);
}

void GB_MachineStop(gb_machine* m, int save)
{
    if (save)
        GB_MachineSave(m);
    GB_MachinePowerOff(m);
    GB_MachineUnload(m);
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

static void run_begin(gb_machine* m)
{
    m->link.break_seen = 0;
    m->link.stop_requested = 0;
    m->gb.Emulator.FrameDrawn = 0;
    GB_CPURunBegin(m);
}

// A frame's time in dots: 70224 clocks, 140448 at double speed. A run that
// sees no frame end for that long (an LCD switched on and off again and again
// never reaches line 144) returns anyway, so hosts keep their rhythm.
static const u64 FRAME_GUARD_DOTS = 70224;

// FrameDrawn was set: a completed frame, a break or a host stop.
static u32 frame_end_reason(gb_machine* m)
{
    m->gb.Emulator.FrameDrawn = 0;
    if (m->link.break_seen)
        return GB_STOP_BREAK;
    if (m->link.stop_requested)
        return GB_STOP_HOST;
    if (m->cheats.shark_count)
        gb_cheats_vblank(m);  // the frame ended at the start of VBlank
    return GB_STOP_FRAME;
}

u32 GB_MachineRunFrame(gb_machine* m)
{
    if (m->link.paused)
        return m->link.stop_reason = GB_STOP_PAUSED;
    run_begin(m);
    bool drawn = GB_CPURunFrame(m, m->gb.Emulator.TotalClocks + FRAME_GUARD_DOTS);
    GB_CPURunEnd(m);
    return m->link.stop_reason = drawn ? frame_end_reason(m) : (u32)GB_STOP_FRAME;
}

// The byte at PC would start the next instruction (not while halted, not in the I/O area,
// whose reads may have side effects).
static bool next_opcode_is(gb_machine* m, u32 opcode)
{
    if (m->gb.Emulator.cpu_state != CPU_RUNNING)
        return false;
    u32 pc = m->gb.CPU.Reg16.PC & 0xFFFF;
    if (pc >= 0xFF00 && pc < 0xFF80)
        return false;
    return (gb_mem_read8_direct(m, pc) & 0xFF) == opcode;
}

u32 GB_MachineRun(gb_machine* m, const gb_run_limits* limits)
{
    if (m->link.paused)
        return m->link.stop_reason = GB_STOP_PAUSED;
    run_begin(m);
    gb_emulator& e = m->gb.Emulator;
    const gb_run_limits l = *limits;
    u32 frames = 0, steps = 0, reason = 0;
    u64 frame_start = e.TotalClocks;
    if (!l.clocks && l.pc < 0 && l.opcode < 0 && !l.steps) {
        // Frames only: nothing to look at between steps.
        for (;;) {
            reason = GB_CPURunFrame(m, e.TotalClocks + FRAME_GUARD_DOTS) ? frame_end_reason(m) : (u32)GB_STOP_FRAME;
            if (reason != GB_STOP_FRAME || (l.frames && ++frames >= l.frames)) {
                GB_CPURunEnd(m);
                return m->link.stop_reason = reason;
            }
        }
    }
    for (;;) {
        if (l.clocks && e.TotalClocks >= l.clocks)
            reason |= GB_STOP_CLOCKS;
        if (l.pc >= 0 && (m->gb.CPU.Reg16.PC & 0xFFFF) == (u32)l.pc)
            reason |= GB_STOP_PC;
        if (l.opcode >= 0 && next_opcode_is(m, (u32)l.opcode))
            reason |= GB_STOP_OPCODE;
        if (l.steps && steps >= l.steps)
            reason |= GB_STOP_STEPS;
        if (reason)
            break;
        // A halted stretch stops at the clock limit or at a frame's time, whichever is first.
        u64 guard = frame_start + FRAME_GUARD_DOTS;
        steps += GB_CPUStep(m, l.steps ? l.steps - steps : 0xFFFFFFFFu,
                            l.clocks && l.clocks < guard ? l.clocks : guard);
        bool late = e.TotalClocks >= guard;
        if (e.FrameDrawn || late) {
            u32 r = e.FrameDrawn ? frame_end_reason(m) : (u32)GB_STOP_FRAME;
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
    GB_CPURunEnd(m);
    return m->link.stop_reason = reason;
}

u32 GB_MachineStep(gb_machine* m)
{
    run_begin(m);
    GB_CPUStep(m, 1, 0);
    GB_CPURunEnd(m);
    u32 reason = m->gb.Emulator.FrameDrawn ? frame_end_reason(m) : 0;
    return m->link.stop_reason = reason | GB_STOP_STEPS;
}

void GB_MachineRequestStop(gb_machine* m)
{
    m->link.stop_requested = 1;
    m->gb.Emulator.FrameDrawn = 1;
}

u32 GB_MachineStopReason(gb_machine* m) { return m->link.stop_reason; }

u64 GB_MachineClocks(gb_machine* m) { return m->gb.Emulator.TotalClocks; }

void GB_MachineSetReferenceTiming(gb_machine* m, int on) { GB_CPUSetReferenceTiming(m, on); }

void GB_MachineSetDotPipeline(gb_machine* m, int always) { m->video.pipeline_always = always ? 1 : 0; }

int gb_is_paused(gb_machine* m) { return m->link.paused; }

void gb_set_pause(gb_machine* m)
{
    m->link.paused = 1;
    m->link.break_seen = 1;
}

void GB_MachineSetPaused(gb_machine* m, int paused) { m->link.paused = paused ? 1 : 0; }

// ---- input ---------------------------------------------------------------------

// Any player's keys raise the joypad check: with several Super Game Boy joypads the
// lines show whichever is selected.
void GB_MachineSetKeys(gb_machine* m, int player, int keys)
{
    m->link.keys[player & 3] = keys;
    m->sched.joypad_keys = (u32)GB_Input_Held(m);
    if (!m->sched.joypad_keys)
        m->gb.Emulator.joypad_low = 0;  // every line back up
    gb_sched_attention_update(m);
}

int GB_Input_Get(gb_machine* m, int player) { return m->link.keys[player & 3]; }

int GB_Input_Held(gb_machine* m) { return m->link.keys[0] | m->link.keys[1] | m->link.keys[2] | m->link.keys[3]; }

// ---- picture and sound -----------------------------------------------------------

void GB_MachinePictureSize(gb_machine* m, int* w, int* h)
{
    // SGBEnabled is set for the models SGB and SGB2 at load.
    bool sgb = m->gb.Emulator.SGBEnabled != 0;
    *w = sgb ? 256 : 160;
    *h = sgb ? 224 : 144;
}

const u16* GB_MachineFrame(gb_machine* m) { return m->video.framebuffer[(m->video.cur_fb ^ 1) & 1]; }

void GB_MachineFrameRGB(gb_machine* m, u8* rgb)
{
    int w, h;
    GB_MachinePictureSize(m, &w, &h);
    GB_FrameToRGB(GB_MachineFrame(m), FB_WIDTH, w, h, rgb);
}

u32 GB_MachineSoundRead(gb_machine* m, s16* dst, u32 frames) { return GB_SoundRingRead(m, dst, frames); }

// ---- serial port -------------------------------------------------------------------

void GB_MachineSerialAttach(gb_machine* m, int device) { GB_serialPlug(m, device); }

void GB_MachineSerialMonitor(gb_machine* m, serial_monitor_fn monitor) { m->serial_monitor = monitor; }

// ---- link cable ----------------------------------------------------------------------

void GB_MachineLinkPlug(gb_machine* m, gb_link_exchange_fn exchange, void* user)
{
    m->cable.exchange = exchange;
    m->cable.user = user;
    m->cable.out = 0xFF;
    GB_serialPlug(m, exchange ? (int)GB_SERIAL_LINK : (int)GB_SERIAL_NONE);
}

u32 GB_MachineLinkDrive(gb_machine* m, u32 in) { return GB_SerialDrive(m, in); }

u64 GB_MachineLinkLookahead(gb_machine* m) { return GB_SerialLookahead(m); }

// ---- what the runner and the shared host code read ----------------------------------

int GB_MachineModel(gb_machine* m) { return (int)m->gb.Emulator.HardwareType; }

const u16* GB_MachineFrameBefore(gb_machine* m) { return m->video.framebuffer[m->video.cur_fb & 1]; }

const u8* GB_MachineCartRAM(gb_machine* m, int bank)
{
    if (bank < 0 || bank >= 16 || (u32)bank >= m->gb.Emulator.RAM_Banks)
        return nullptr;
    return m->gb.Memory.ExternRAM[bank];
}

int GB_MachineCPUHalted(gb_machine* m) { return m->gb.Emulator.cpu_state != CPU_RUNNING; }

int GB_MachineCPUSwitchingSpeed(gb_machine* m) { return m->gb.Emulator.speed_switch_wait != 0; }

void GB_MachineTilt(gb_machine* m, u32* x, u32* y)
{
    *x = m->gb.Emulator.MBC7.sensorX;
    *y = m->gb.Emulator.MBC7.sensorY;
}

void GB_MachineSetTilt(gb_machine* m, u32 x, u32 y)
{
    m->gb.Emulator.MBC7.sensorX = x;
    m->gb.Emulator.MBC7.sensorY = y;
}

// ---- for the hosts' windows ----------------------------------------------------

int GB_MachineHardware(gb_machine* m) { return m->link.loaded ? GB_MachineModel(m) : -1; }

int GB_MachineRumble(gb_machine* m) { return m->gb.Emulator.rumble ? 1 : 0; }

int GB_MachineHasTilt(gb_machine* m) { return m->link.loaded && m->gb.Emulator.MemoryController == MBC_7; }

int GB_MachineMultiplayer(gb_machine* m) { return SGB_MultiplayerIsEnabled(m); }

void GB_MachineSetFrameSkip(gb_machine* m, int n) { Video_Frameskip(m, n); }

int GB_MachineFrameSkipped(gb_machine* m) { return Video_HaveToFrameskip(m); }

void GB_MachineFrameSkipNext(gb_machine* m) { Video_FrameskipUpdate(m); }

void GB_MachineClearFrame(gb_machine* m)
{
    GB_ClearFrameBuffers(m);
    m->video.cur_fb = 0;
}

int GB_MachineColourMode(gb_machine* m) { return gb_colour_mode(m->gb.Emulator) ? 1 : 0; }

void GB_MachineSetMonoColour(gb_machine* m, u32 red, u32 green, u32 blue)
{
    red &= 0xFF;
    green &= 0xFF;
    blue &= 0xFF;
    (*m->config).mono_colour = red << 16 | green << 8 | blue;
    if (!m->link.loaded || m->gb.Emulator.HardwareType != HW_GB) {
        GB_SetPalette(m, red, green, blue);
        return;
    }
    // The picture on show takes the new shades at once, paused or not.
    u16 old[4];
    memcpy(old, m->video.mono_palette, sizeof(old));
    GB_SetPalette(m, red, green, blue);
    for (auto& fb : m->video.framebuffer)
        for (u16& p : fb)
            for (int i = 0; i < 4; i++)
                if (p == old[i]) {
                    p = m->video.mono_palette[i];
                    break;
                }
}

void GB_MachineSoundOptionsSet(gb_machine* m, int volume, int chn_flags) { GB_SoundSetConfig(m, volume, chn_flags); }

void GB_MachineSoundOptionsGet(gb_machine* m, int* volume, int* chn_flags) { GB_SoundGetConfig(m, volume, chn_flags); }

void GB_MachineToggleMute(gb_machine* m) { GB_ToggleSound(m); }

void GB_MachineSoundRestart(gb_machine* m) { GB_SoundResetBufferPointers(m); }

void GB_MachineClockSecond(gb_machine* m)
{
    // During a look-ahead the second waits: the machine goes back to its state after it.
    std::lock_guard<std::mutex> lock(m->ahead.mutex);
    if (m->ahead.active)
        m->ahead.seconds++;
    else
        GB_RTCTick(m);
}

// ---- the screen window's caption and sound switch --------------------------------

std::string GB_MachineTitle(gb_machine* m)
{
    if (!m || !GB_MachineIsLoaded(m))
        return std::string();
    const char* title = m->gb.Emulator.Title;
    size_t n = strnlen(title, sizeof(m->gb.Emulator.Title) - 1);
    while (n > 0 && (title[n - 1] == ' ' || title[n - 1] == '\0'))
        n--;
    std::string out(title, n);
    GB_MakePrintable(&out[0], out.size());
    return out;
}

int GB_MachineMuted(gb_machine* m) { return __atomic_load_n(&m->output_enabled, __ATOMIC_RELAXED) ? 0 : 1; }
