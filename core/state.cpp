// Save states. The file: a 48-byte header, then chunks (tag, size, bytes).
//
//   0  "VNTLSTAT"          16 CRC-32 of the cartridge image   40 payload size
//   8  format version      20 ROM banks                       44 CRC-32 of the payload
//   12 hardware model      24 title (16 bytes)                48 payload
//
// All numbers little-endian. Chunks: "CORE" the machine record with its pointers
// cleared, "MAP " the banks they lead to and the renderer (six words), "XRAM" the cartridge RAM banks, "WRAM" the switchable work
// RAM banks, "SND " the sound unit without its ring, "SGB " the Super Game Boy,
// "VIDE" the window line counter, the drawing index and both pictures.
#include "vantle/state.h"
#include "instance.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "interrupts.h"
#include "mbc.h"
#include "model.h"
#include "rom.h"
#include "sgb.h"
#include "sound.h"
#include "util.h"
#include "vantle/host.h"
#include "vantle/machine.h"
#include "video.h"

static const char kMagic[8] = {'V', 'N', 'T', 'L', 'S', 'T', 'A', 'T'};

// ---- checksums -----------------------------------------------------------------

// The reflected CRC-32 polynomial's byte table, built at compile time.
struct Crc32Table {
    u32 v[256];
    constexpr Crc32Table() : v()
    {
        for (u32 i = 0; i < 256; i++) {
            u32 c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
    u32 operator[](u32 i) const { return v[i]; }
};

u32 GB_Crc32(const u8* data, size_t size, u32 crc)
{
    static constexpr Crc32Table table;
    crc = ~crc;
    for (size_t i = 0; i < size; i++)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

static u32 cartridge_crc(gb_machine* m)
{
    const u8* rom = m->gb.Emulator.RomImage;
    return rom ? GB_Crc32(rom, (size_t)m->gb.Emulator.ROM_Banks * 0x4000) : 0;
}

// ---- banks: where the record's pointers lead, as bank numbers ------------------------
//
// The file never holds a pointer. The "MAP " part names the bank behind each of them and
// the renderer; a load rebuilds the pointers from the cartridge loaded now.

enum { BANK_NONE = 0xFFFFFFFFu };
enum { MAP_ROM0, MAP_ROMX, MAP_XRAM, MAP_WRAMX, MAP_VRAM, MAP_RENDERER, MAP_WORDS };

static const draw_scanline_fn_ptr kRenderers[] = {nullptr, GB_ScreenDrawScanline, GBC_ScreenDrawScanline,
                                                  GBC_GB_ScreenDrawScanline, SGB_ScreenDrawScanline};
enum { RENDERERS = sizeof(kRenderers) / sizeof(kRenderers[0]) };

// The switchable work RAM banks the loaded cartridge was given (7 on colour hardware).
static u32 wram_banks(gb_machine* m)
{
    u32 n = 0;
    while (n < 7 && m->gb.Memory.WorkRAM_Switch[n] != nullptr)
        n++;
    return n;
}

// The index of p in table[0..count), BANK_NONE for a null pointer or one outside the table.
template <typename T>
static u32 bank_of(const T* p, T* const* table, u32 count)
{
    if (p != nullptr)
        for (u32 i = 0; i < count; i++)
            if (table[i] == p)
                return i;
    return BANK_NONE;
}

static void map_encode(gb_machine* m, u32 map[MAP_WORDS])
{
    const gb_memory& mem = m->gb.Memory;
    const u32 rom_banks = m->gb.Emulator.ROM_Banks < 512 ? m->gb.Emulator.ROM_Banks : 512;
    const u32 ram_banks = m->gb.Emulator.RAM_Banks < 16 ? m->gb.Emulator.RAM_Banks : 16;
    map[MAP_ROM0] = bank_of(mem.ROM_Base, mem.ROM_Switch, rom_banks);
    map[MAP_ROMX] = bank_of(mem.ROM_Curr, mem.ROM_Switch, rom_banks);
    map[MAP_XRAM] = bank_of(mem.RAM_Curr, mem.ExternRAM, ram_banks);
    map[MAP_WRAMX] = bank_of(mem.WorkRAM_Curr, mem.WorkRAM_Switch, wram_banks(m));
    map[MAP_VRAM] = mem.VideoRAM_Curr == mem.VideoRAM            ? 0u
                    : mem.VideoRAM_Curr == mem.VideoRAM + 0x2000 ? 1u
                                                                 : (u32)BANK_NONE;
    map[MAP_RENDERER] = BANK_NONE;
    for (u32 i = 0; i < RENDERERS; i++)
        if (kRenderers[i] == m->gb.Emulator.DrawScanlineFn)
            map[MAP_RENDERER] = i;
}

// The renderer a model draws with: colour hardware has one for each of its modes.
static bool renderer_fits(u32 renderer, u32 hardware, bool colour_mode)
{
    if (renderer >= RENDERERS || kRenderers[renderer] == nullptr)
        return false;
    if (gb_colour_hardware(hardware))
        return kRenderers[renderer] == (colour_mode ? GBC_ScreenDrawScanline : GBC_GB_ScreenDrawScanline);
    if (hardware == HW_SGB || hardware == HW_SGB2)
        return kRenderers[renderer] == SGB_ScreenDrawScanline;
    return kRenderers[renderer] == GB_ScreenDrawScanline;
}

// The record as stored: no pointer, nothing of the host.
static void core_encode(gb_machine* m, gb_context* c)
{
    GB_RTCLock(m);  // the timer thread ticks the clock in the record
    *c = m->gb;
    GB_RTCUnlock(m);
    gb_memory& mem = c->Memory;
    gb_emulator& e = c->Emulator;
    mem.ROM_Base = mem.ROM_Curr = mem.RAM_Curr = mem.WorkRAM_Curr = mem.VideoRAM_Curr = nullptr;
    memset(mem.ROM_Switch, 0, sizeof(mem.ROM_Switch));
    memset(mem.ExternRAM, 0, sizeof(mem.ExternRAM));
    memset(mem.WorkRAM_Switch, 0, sizeof(mem.WorkRAM_Switch));
    mem.MapperWrite = nullptr;
    mem.MapperRead = nullptr;
    e.RomImage = nullptr;
    e.save_filename = nullptr;
    e.boot_rom = nullptr;
    e.SerialSend_Fn = nullptr;
    e.SerialRecv_Fn = nullptr;
    e.DrawScanlineFn = nullptr;
}

// ---- what a loaded record may hold --------------------------------------------------------
//
// Every field of the three records has a rule: the range the running machine can hold it
// in, or that the loaded cartridge and the host decide it (taken from the live machine,
// whatever the file says). Fields that depend on each other are checked after the table
// (sane_together). A test checks that the rules cover every byte of the records.

enum rule_kind : u8 {
    R_ANY,     // any value: memory contents, free-running counters
    R_MAX,     // unsigned, lo..hi
    R_SIGNED,  // signed, lo..hi
    R_MASK,    // only the bits of hi
    R_FLOAT,   // finite, -hi..hi
    R_LIVE,    // the running machine's own (pointers, the cartridge's facts, the host's)
};

struct field_rule {
    const char* name;
    u32 offset;  // in the record
    u32 size;    // of one element
    u32 count;   // elements (arrays)
    rule_kind kind;
    bool hashed;  // part of GB_MachineStateHash (not: follows the host's clock, or only says when to look)
    s64 lo, hi;
};

template <typename R, typename T>
static field_rule rule_at(const char* name, const R& record, const T& field, rule_kind kind, s64 lo, s64 hi)
{
    typedef typename std::remove_all_extents<T>::type element;
    field_rule r;
    r.name = name;
    r.offset = (u32)((const u8*)&field - (const u8*)&record);
    r.size = (u32)sizeof(element);
    r.count = (u32)(sizeof(T) / sizeof(element));
    r.kind = kind;
    r.hashed = true;
    r.lo = lo;
    r.hi = hi;
    return r;
}

#define RULE(rec, field, kind, lo, hi) rule_at(#field, rec, rec.field, kind, lo, hi)
#define ANY(rec, field) RULE(rec, field, R_ANY, 0, 0)
#define MAX(rec, field, hi) RULE(rec, field, R_MAX, 0, hi)
#define MASK(rec, field, bits) RULE(rec, field, R_MASK, 0, bits)
#define LIVE(rec, field) RULE(rec, field, R_LIVE, 0, 0)

// A field the state keeps but the machine hash leaves out: two runs of the same program
// may differ in it (the host's clock, or when a unit is next looked at).
static field_rule not_hashed(field_rule r)
{
    r.hashed = false;
    return r;
}

static std::vector<field_rule> core_rules(gb_machine* m)
{
    const gb_context& c = m->gb;  // only the layout is used
    const s64 FRAME = 70224;
    return {
        MAX(c, CPU.Reg16.AF, 0xFFF0),
        MAX(c, CPU.Reg16.BC, 0xFFFF),
        MAX(c, CPU.Reg16.DE, 0xFFFF),
        MAX(c, CPU.Reg16.HL, 0xFFFF),
        MAX(c, CPU.Reg16.SP, 0xFFFF),
        MAX(c, CPU.Reg16.PC, 0xFFFF),

        LIVE(c, Memory.ROM_Base),
        LIVE(c, Memory.ROM_Switch),
        ANY(c, Memory.VideoRAM),
        LIVE(c, Memory.ExternRAM),
        ANY(c, Memory.WorkRAM),
        LIVE(c, Memory.WorkRAM_Switch),
        ANY(c, Memory.ObjAttrMem),
        ANY(c, Memory.UnusableRAM),
        ANY(c, Memory.IO_Ports),
        ANY(c, Memory.HighRAM),
        MAX(c, Memory.selected_rom, 511),
        MAX(c, Memory.selected_ram, 15),
        MAX(c, Memory.selected_wram, 6),
        MAX(c, Memory.selected_vram, 1),
        MAX(c, Memory.mbc_mode, 1),
        LIVE(c, Memory.VideoRAM_Curr),
        LIVE(c, Memory.ROM_Curr),
        LIVE(c, Memory.RAM_Curr),
        LIVE(c, Memory.WorkRAM_Curr),
        MAX(c, Memory.RAMEnabled, 1),
        MAX(c, Memory.ei_delay, 1),
        MAX(c, Memory.InterruptMasterEnable, 1),
        LIVE(c, Memory.MapperWrite),
        LIVE(c, Memory.MapperRead),

        LIVE(c, Emulator.selected_hardware),
        LIVE(c, Emulator.HardwareType),
        LIVE(c, Emulator.Title),
        LIVE(c, Emulator.ROM_Banks),
        LIVE(c, Emulator.RAM_Banks),
        LIVE(c, Emulator.MemoryController),
        LIVE(c, Emulator.HasBattery),
        LIVE(c, Emulator.HasTimer),
        MAX(c, Emulator.mmm01_unlocked, 1),
        // The clock takes any byte a game writes and any number a clock file holds; it only counts.
        not_hashed(ANY(c, Emulator.Timer)),  // ticked by the host's once-a-second timer
        not_hashed(ANY(c, Emulator.LatchedTime)),
        MAX(c, Emulator.MBC7.cs, 1),
        MAX(c, Emulator.MBC7.sk, 1),
        MAX(c, Emulator.MBC7.state, 5),
        MAX(c, Emulator.MBC7.buffer, 0xFFFF),
        MAX(c, Emulator.MBC7.idle, 1),
        MAX(c, Emulator.MBC7.count, 16),
        MAX(c, Emulator.MBC7.code, 3),
        MAX(c, Emulator.MBC7.address, 0xFF),
        MAX(c, Emulator.MBC7.writeEnable, 1),
        MAX(c, Emulator.MBC7.value, 1),
        MAX(c, Emulator.MBC7.sensorX, 0xFFFF),
        MAX(c, Emulator.MBC7.sensorY, 0xFFFF),
        MAX(c, Emulator.MMM01.mask, 0xFF),
        MAX(c, Emulator.MMM01.offset, 0xFF),
        MAX(c, Emulator.MBC1.bank1, 0x1F),
        MAX(c, Emulator.MBC1.bank2, 3),
        MAX(c, Emulator.MBC1.multicart, 1),
        MAX(c, Emulator.MBC1.ir_mode, 1),
        ANY(c, Emulator.CAM.reg),
        MAX(c, Emulator.rumble, 1),
        LIVE(c, Emulator.RomImage),
        LIVE(c, Emulator.save_filename),
        LIVE(c, Emulator.boot_rom),
        LIVE(c, Emulator.boot_rom_loaded),
        MAX(c, Emulator.enable_boot_rom, 1),
        MAX(c, Emulator.gbc_in_gb_mode, 1),
        MAX(c, Emulator.spr_pal, 0xFF),
        MAX(c, Emulator.bg_pal, 0xFF),
        MAX(c, Emulator.lcd_on, 1),
        LIVE(c, Emulator.DrawScanlineFn),  // the "MAP " part names it
        MAX(c, Emulator.hdma_mode, 2),
        MAX(c, Emulator.HBlankHDMAdone, 1),
        RULE(c, Emulator.gdma_preparation_time_countdown, R_SIGNED, -1, 28),
        MAX(c, Emulator.cpu_state, 2),
        LIVE(c, Emulator.SGBEnabled),
        MAX(c, Emulator.CGBEnabled, 1),
        MAX(c, Emulator.DoubleSpeed, 1),
        RULE(c, Emulator.Clocks, R_SIGNED, 0, 2 * FRAME),
        MAX(c, Emulator.DivCounter, 0xFFFF),
        MAX(c, Emulator.timer_total_clocks, 1024),
        MAX(c, Emulator.timer_enabled, 1),
        MAX(c, Emulator.timer_reload, 2),
        MASK(c, Emulator.irq_next_cycle, 0x0B),
        ANY(c, Emulator.div_event_mask),  // derived again after a load
        MAX(c, Emulator.halt_bug, 1),
        MAX(c, Emulator.joypad_low, 0x0F),
        MAX(c, Emulator.speed_switch_wait, 2050),
        MAX(c, Emulator.ScreenMode, 3),
        MAX(c, Emulator.CurrentScanLine, 153),
        MAX(c, Emulator.serial_clocks, 8),
        MAX(c, Emulator.serial_enabled, 1),
        MAX(c, Emulator.serial_total_clocks, 512),
        LIVE(c, Emulator.serial_device),
        LIVE(c, Emulator.SerialSend_Fn),
        LIVE(c, Emulator.SerialRecv_Fn),
        MAX(c, Emulator.stat_signal, 1),
        MAX(c, Emulator.LCD.step, 12),
        MAX(c, Emulator.LCD.next_dot, FRAME),
        MAX(c, Emulator.LCD.mode3_end, 455),
        MAX(c, Emulator.LCD.irq_mode, 4),
        ANY(c, Emulator.LCD.ly_compare),  // checked with the step
        MASK(c, Emulator.LCD.lock, LCD_LOCK_VRAM_READ | LCD_LOCK_VRAM_WRITE | LCD_LOCK_OAM_READ | LCD_LOCK_OAM_WRITE),
        ANY(c, Emulator.LCD.frame_dots),   // read through a clamp
        ANY(c, Emulator.LCD.window_line),  // the "VIDE" part holds it
        MAX(c, Emulator.LCD.log.active, 1),
        MAX(c, Emulator.LCD.log.count, LCD_LOG_MAX),
        ANY(c, Emulator.LCD.log.start),
        ANY(c, Emulator.LCD.log.window_line),  // the row the line started with, when drawn again
        ANY(c, Emulator.LCD.log.w),            // checked with the step
        MAX(c, Emulator.FrameDrawn, 1),
        LIVE(c, Emulator.boot_rom_size),
        MAX(c, Emulator.OAMDMA.source, 0xFF00),
        MAX(c, Emulator.OAMDMA.pending, 0xFF00),
        MAX(c, Emulator.OAMDMA.starting, 2),
        MAX(c, Emulator.OAMDMA.running, 1),
        MAX(c, Emulator.OAMDMA.index, 0xA0),
        ANY(c, Emulator.TotalClocks),
    };
}

static void channel_rules(std::vector<field_rule>* v, const gb_sound_unit& s, const gb_sound_channel& ch, u32 longest)
{
    const s64 FRAME = 70224;
    // Between two steps a running timer has time left (at most the noise channel's longest
    // period); the catch-up takes it below zero by no more than a frame.
    const field_rule r[] = {
        MASK(ch, enabled, 0x81),
        MASK(ch, dac, 0x81),
        MAX(ch, length, longest),
        MASK(ch, length_enable, 0x40),
        MAX(ch, freq, 2047),
        RULE(ch, timer, R_SIGNED, -2 * FRAME, 1 << 23),
        MAX(ch, vol, 15),
        MAX(ch, env_period, 7),
        MASK(ch, env_increase, 0x08),
        MAX(ch, env_timer, 9),
        MAX(ch, output, 15),
    };
    const u32 base = (u32)((const u8*)&ch - (const u8*)&s);
    for (field_rule x : r) {
        x.offset += base;
        v->push_back(x);
    }
}

static std::vector<field_rule> sound_rules(gb_machine* m)
{
    const gb_sound_unit& s = m->sound;  // only the layout is used
    std::vector<field_rule> v;
    channel_rules(&v, s, s.Chn1, 64);
    channel_rules(&v, s, s.Chn2, 64);
    channel_rules(&v, s, s.Chn3, 256);
    channel_rules(&v, s, s.Chn4, 64);
    const field_rule r[] = {
        MAX(s, Chn1.duty_pos, 7),
        MAX(s, Chn1.sweep_shadow, 2047),
        ANY(s, Chn1.sweep_timer),
        MAX(s, Chn1.sweep_enabled, 1),
        MAX(s, Chn1.sweep_negated, 1),
        MAX(s, Chn2.duty_pos, 7),
        MAX(s, Chn3.position, 31),
        MAX(s, Chn3.sample, 0xFF),
        ANY(s, Chn3.fetch_clock),
        MAX(s, Chn4.lfsr, 0x7FFF),
        MAX(s, master_enable, 1),
        MAX(s, fs_step, 7),
        ANY(s, clock),
        LIVE(s, device_paced),
        MAX(s, frame_countdown, 1 << 20),
        not_hashed(ANY(s, quiet_clocks)),  // when the unit is next woken, not what it holds
        MAX(s, pending_clocks, 1 << 20),
        MAX(s, nextsample_clocks, 2 * 4194304),
        RULE(s, level_left, R_FLOAT, 0, 64),
        RULE(s, level_right, R_FLOAT, 0, 64),
        MAX(s, levels_dirty, 1),
        ANY(s, mixed_flags),
        RULE(s, sum_left, R_FLOAT, 0, 1000000000),
        RULE(s, sum_right, R_FLOAT, 0, 1000000000),
        ANY(s, frame_start),
        ANY(s, level_since),
        RULE(s, highpass_left, R_FLOAT, 0, 10000),
        RULE(s, highpass_right, R_FLOAT, 0, 10000),
        LIVE(s, buffer),
        LIVE(s, buffer_next_input_sample),
        LIVE(s, buffer_next_output_sample),
        LIVE(s, samples_left_to_input),
        LIVE(s, samples_left_to_output),
    };
    v.insert(v.end(), r, r + sizeof(r) / sizeof(r[0]));
    return v;
}

static std::vector<field_rule> sgb_rules(gb_machine* m)
{
    const sgb_info& g = m->sgb;  // only the layout is used
    return {
        MAX(g, sending, 1),
        MAX(g, continue_, 1),
        MAX(g, currbit, 7),
        MAX(g, currbyte, 16),
        MAX(g, currpacket, 7),
        MAX(g, numpackets, 7),
        MAX(g, data, 0xFF),
        MASK(g, p1_last, 0x30),
        MAX(g, multiplayer, 4),
        MASK(g, read_joypad, 0x30),
        MAX(g, current_joypad, 3),
        MAX(g, disable_sgb, 1),
        MAX(g, palette, 0xFFFF),
        MAX(g, snes_palette, 0xFFFF),
        MAX(g, tile_data, 0xFF),
        MAX(g, tile_map, 0xFFFF),
        MAX(g, border_over_game, 1),
        MAX(g, curr_ATF, SGB_ATF_COUNT - 1),
        MAX(g, ATF_list, 3),
        MAX(g, freeze_screen, 3),
        MAX(g, attraction_mode, 0xFF),
        MAX(g, test_speed_mode, 0xFF),
        MAX(g, bank0_used, 1),
        ANY(g, sgb_bank0_ram),
        ANY(g, sgb_screenbuffer),
    };
}

#undef RULE
#undef ANY
#undef MAX
#undef MASK
#undef LIVE

static u64 element_at(const u8* p, u32 size)
{
    u64 v = 0;
    memcpy(&v, p, size);  // little-endian host
    return v;
}

// Checks one record against its rules; on a fault *bad names the field.
static bool record_follows(const u8* record, const std::vector<field_rule>& rules, std::string* bad)
{
    for (const field_rule& r : rules) {
        if (r.kind == R_ANY || r.kind == R_LIVE)
            continue;
        for (u32 i = 0; i < r.count; i++) {
            const u8* p = record + r.offset + (size_t)i * r.size;
            u64 u = element_at(p, r.size);
            bool ok;
            switch (r.kind) {
            case R_MAX:
                ok = u <= (u64)r.hi;
                break;
            case R_MASK:
                ok = (u & ~(u64)r.hi) == 0;
                break;
            case R_SIGNED: {
                s64 s = r.size == 4   ? (s64)(s32)(u32)u
                        : r.size == 2 ? (s64)(s16)(u16)u
                        : r.size == 1 ? (s64)(s8)(u8)u
                                      : (s64)u;
                ok = s >= r.lo && s <= r.hi;
                break;
            }
            case R_FLOAT: {
                float f;
                memcpy(&f, p, sizeof(f));
                ok = r.size == sizeof(float) && std::isfinite(f) && f >= -(float)r.hi && f <= (float)r.hi;
                break;
            }
            default:
                ok = false;
                break;
            }
            if (!ok) {
                *bad = r.name;
                if (r.count > 1)
                    *bad += "[" + std::to_string(i) + "]";
                return false;
            }
        }
    }
    return true;
}

// Every byte of a record is under a rule, or padding between two fields.
static bool rules_cover(const std::vector<field_rule>& rules, size_t record_size, size_t record_align,
                        std::string* what)
{
    std::vector<u8> owner(record_size, 0);
    for (const field_rule& r : rules) {
        size_t end = r.offset + (size_t)r.size * r.count;
        if (end > record_size) {
            *what = std::string(r.name) + " lies past the record";
            return false;
        }
        for (size_t b = r.offset; b < end; b++) {
            if (owner[b]) {
                *what = std::string(r.name) + " overlaps another rule";
                return false;
            }
            owner[b] = 1;
        }
    }
    // A hole is padding when it ends where the next field's alignment puts it.
    for (size_t b = 0; b < record_size;) {
        if (owner[b]) {
            b++;
            continue;
        }
        size_t hole = b;
        while (b < record_size && !owner[b])
            b++;
        size_t align = record_align;
        if (b < record_size)
            for (const field_rule& r : rules)
                if (r.offset == b)
                    align = r.size < 8 ? r.size : 8;
        if (b - hole >= align || (b % align) != 0) {
            *what = "bytes " + std::to_string(hole) + "-" + std::to_string(b - 1) + " have no rule";
            return false;
        }
    }
    return true;
}

bool GB_StateRulesCover(gb_machine* m, std::string* what)
{
    std::string w;
    bool ok = rules_cover(core_rules(m), sizeof(gb_context), alignof(gb_context), &w);
    if (!ok)
        w = "machine record: " + w;
    if (ok && !(ok = rules_cover(sound_rules(m), sizeof(gb_sound_unit), alignof(gb_sound_unit), &w)))
        w = "sound unit: " + w;
    if (ok && !(ok = rules_cover(sgb_rules(m), sizeof(sgb_info), alignof(sgb_info), &w)))
        w = "Super Game Boy: " + w;
    if (what)
        *what = w;
    return ok;
}

// Flips each hashed field of a live record in turn (its first byte), and checks that the
// machine hash moves with it.
static bool hash_sees(gb_machine* m, void* record, const std::vector<field_rule>& rules, std::string* what)
{
    const u64 base = GB_MachineStateHash(m);
    for (const field_rule& r : rules) {
        if (!r.hashed || r.kind == R_LIVE)
            continue;
        u8* at = (u8*)record + r.offset;
        *at ^= 0x01;
        const u64 moved = GB_MachineStateHash(m);
        *at ^= 0x01;
        if (moved == base) {
            *what = r.name;
            return false;
        }
    }
    return true;
}

bool GB_StateHashCovers(gb_machine* m, std::string* what)
{
    std::string w;
    bool ok = GB_MachineIsLoaded(m);
    if (!ok)
        w = "no cartridge";
    if (ok && !(ok = hash_sees(m, &m->gb, core_rules(m), &w)))
        w = "machine record: " + w;
    if (ok && !(ok = hash_sees(m, &m->sound, sound_rules(m), &w)))
        w = "sound unit: " + w;
    if (ok && !(ok = hash_sees(m, &m->sgb, sgb_rules(m), &w)))
        w = "Super Game Boy: " + w;
    if (what)
        *what = w;
    return ok;
}

// What the table cannot say: fields that depend on each other and on the loaded cartridge.
static const char* sane_together(gb_machine* m, const gb_context& c, const sgb_info& g, const u32 map[MAP_WORDS])
{
    const gb_memory& mem = c.Memory;
    const gb_emulator& e = c.Emulator;
    const gb_emulator& live = m->gb.Emulator;
    // Colour hardware runs in colour mode, or (a monochrome game) in its compatibility mode;
    // the colour registers act only in colour mode.
    const bool colour_hardware = gb_colour_hardware(live);
    if (!colour_hardware ? (e.CGBEnabled || e.gbc_in_gb_mode) : e.gbc_in_gb_mode != (e.CGBEnabled ? 0u : 1u))
        return "the colour mode";
    const bool colour = gb_colour_mode(e);
    if ((mem.selected_wram != 0 || mem.selected_vram != 0 || e.DoubleSpeed || e.hdma_mode || e.speed_switch_wait) &&
        !colour)
        return "a colour-hardware register";
    if (e.mmm01_unlocked && live.MemoryController != MBC_MMM01)
        return "the multicart lock";
    const u32 t = e.timer_total_clocks;
    if (t != 16 && t != 64 && t != 256 && t != 1024)
        return "the timer period";
    if (e.serial_total_clocks != 512 && !(e.serial_total_clocks == 16 && colour))
        return "the serial clock";
    if (!GB_LCDStateSane(e))
        return "the LCD's timing";
    if (e.lcd_on && e.ScreenMode != (u32)(mem.IO_Ports[STAT_REG] & 3))
        return "the LCD mode";

    // The banks behind the pointers: each one the cartridge and the model have.
    const gb_memory& lm = m->gb.Memory;
    const u32 rom_banks = live.ROM_Banks < 512 ? live.ROM_Banks : 512;
    const u32 ram_banks = live.RAM_Banks < 16 ? live.RAM_Banks : 16;
    if (map[MAP_ROM0] >= rom_banks || lm.ROM_Switch[map[MAP_ROM0]] == nullptr || map[MAP_ROMX] >= rom_banks ||
        lm.ROM_Switch[map[MAP_ROMX]] == nullptr)
        return "a ROM bank";
    if (ram_banks == 0 ? map[MAP_XRAM] != BANK_NONE
                       : (map[MAP_XRAM] >= ram_banks || lm.ExternRAM[map[MAP_XRAM]] == nullptr))
        return "a cartridge RAM bank";
    if (map[MAP_WRAMX] >= (colour ? wram_banks(m) : 1u) || lm.WorkRAM_Switch[map[MAP_WRAMX]] == nullptr)
        return "a work RAM bank";
    if (map[MAP_VRAM] > (colour ? 1u : 0u))
        return "a video RAM bank";
    if (!renderer_fits(map[MAP_RENDERER], live.HardwareType, colour))
        return "the renderer";

    // Packets: one is under way only in a command that still waits for it.
    if (g.sending && (g.currpacket >= g.numpackets || g.currpacket >= 7))
        return "the Super Game Boy packet";
    if (g.multiplayer != 0 && g.multiplayer != 2 && g.multiplayer != 4)
        return "the Super Game Boy players";
    if (g.current_joypad >= (g.multiplayer ? g.multiplayer : 1))
        return "the Super Game Boy joypad";
    return nullptr;
}

// ---- writing -------------------------------------------------------------------

static void put32(std::vector<u8>* out, u32 v)
{
    for (int i = 0; i < 4; i++)
        out->push_back((u8)(v >> (8 * i)));
}

static u32 get32(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }

static void put_chunk(std::vector<u8>* out, const char* tag, const void* data, size_t size)
{
    out->insert(out->end(), tag, tag + 4);
    put32(out, (u32)size);
    const u8* b = (const u8*)data;
    out->insert(out->end(), b, b + size);
}

// Zeroes the fields of a record copy that the machine hash leaves out.
static void clear_unhashed(void* record, const std::vector<field_rule>& rules)
{
    for (const field_rule& r : rules)
        if (!r.hashed)
            memset((u8*)record + r.offset, 0, (size_t)r.size * r.count);
}

// The state's payload: its chunks, as the file holds them. for_hash: the fields the
// machine hash leaves out are zeroed.
static void payload(gb_machine* m, std::vector<u8>* out, bool for_hash = false)
{
    std::unique_ptr<gb_context> core_box(new gb_context());  // large: not on the stack
    gb_context& core = *core_box;
    core_encode(m, &core);
    if (for_hash)
        clear_unhashed(&core, core_rules(m));
    put_chunk(out, "CORE", &core, sizeof(core));
    u32 map[MAP_WORDS];
    map_encode(m, map);
    u8 map_bytes[MAP_WORDS * 4];
    for (int i = 0; i < MAP_WORDS; i++)
        for (int k = 0; k < 4; k++)
            map_bytes[4 * i + k] = (u8)(map[i] >> (8 * k));
    put_chunk(out, "MAP ", map_bytes, sizeof(map_bytes));

    std::vector<u8> banks;
    for (u32 i = 0; i < m->gb.Emulator.RAM_Banks && i < 16; i++)
        if (m->gb.Memory.ExternRAM[i])
            banks.insert(banks.end(), m->gb.Memory.ExternRAM[i], m->gb.Memory.ExternRAM[i] + 0x2000);
    put_chunk(out, "XRAM", banks.data(), banks.size());
    banks.clear();
    for (u32 i = 0; i < wram_banks(m); i++)
        if (m->gb.Memory.WorkRAM_Switch[i])
            banks.insert(banks.end(), m->gb.Memory.WorkRAM_Switch[i], m->gb.Memory.WorkRAM_Switch[i] + 0x1000);
    put_chunk(out, "WRAM", banks.data(), banks.size());

    std::unique_ptr<gb_sound_unit> sound_box(new gb_sound_unit());
    gb_sound_unit& sound = *sound_box;
    GB_HostAudioLock();
    sound = m->sound;
    GB_HostAudioUnlock();
    memset(sound.buffer, 0, sizeof(sound.buffer));
    sound.buffer_next_input_sample = sound.buffer_next_output_sample = 0;
    sound.samples_left_to_input = sound.samples_left_to_output = 0;
    sound.device_paced = 0;
    if (for_hash)
        clear_unhashed(&sound, sound_rules(m));
    put_chunk(out, "SND ", &sound, sizeof(sound));

    put_chunk(out, "SGB ", &m->sgb, sizeof(m->sgb));

    std::vector<u8> video(8 + sizeof(m->video.framebuffer));
    memcpy(&video[0], &m->gb.Emulator.LCD.window_line, 4);
    memcpy(&video[4], &m->video.cur_fb, 4);
    memcpy(&video[8], m->video.framebuffer, sizeof(m->video.framebuffer));
    put_chunk(out, "VIDE", video.data(), video.size());
}

int GB_StateSave(gb_machine* m, std::vector<u8>* out)
{
    out->clear();
    if (!GB_MachineIsLoaded(m) || m->gb.Emulator.RomImage == nullptr)
        return GB_STATE_NO_GAME;
    std::vector<u8> body;
    payload(m, &body);
    out->insert(out->end(), kMagic, kMagic + 8);
    put32(out, GB_STATE_VERSION);
    put32(out, m->gb.Emulator.HardwareType);
    put32(out, cartridge_crc(m));
    put32(out, m->gb.Emulator.ROM_Banks);
    out->insert(out->end(), m->gb.Emulator.Title, m->gb.Emulator.Title + 16);
    put32(out, (u32)body.size());
    put32(out, GB_Crc32(body.data(), body.size()));
    out->insert(out->end(), body.begin(), body.end());
    return GB_STATE_OK;
}

static u64 fnv1a(const std::vector<u8>& body)
{
    u64 h = 0xCBF29CE484222325ull;
    for (u8 b : body)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

u64 GB_StateHash(gb_machine* m)
{
    std::vector<u8> body;
    if (GB_MachineIsLoaded(m))
        payload(m, &body);
    return fnv1a(body);
}

// The machine hash follows from the same description as the state: every field the rules
// hash, the banks, the mapping and the pictures.
u64 GB_MachineStateHash(gb_machine* m)
{
    if (!GB_MachineIsLoaded(m))
        return 0;
    std::vector<u8> body;
    payload(m, &body, true);
    return fnv1a(body);
}

// ---- reading -------------------------------------------------------------------

static int refuse(std::string* why, int code, const char* text)
{
    if (why)
        *why = text;
    return code;
}

static const char* const kModelNames[] = {"Game Boy",         "Game Boy Pocket", "Super Game Boy",
                                          "Super Game Boy 2", "Game Boy Color",  "Game Boy Advance"};

static const char* model_name(u32 hw) { return hw < 6 ? kModelNames[hw] : "an unknown model"; }

struct chunk {
    const u8* data;
    u32 size;
};

int GB_StateLoad(gb_machine* m, const u8* data, size_t size, std::string* why)
{
    if (!GB_MachineIsLoaded(m) || m->gb.Emulator.RomImage == nullptr)
        return refuse(why, GB_STATE_NO_GAME, "No game is running.");
    if (size < 8 || memcmp(data, kMagic, 8) != 0)
        return refuse(why, GB_STATE_NOT_A_STATE, "This is not a Vantle save state.");
    if (size < GB_STATE_HEADER_SIZE)
        return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (it is cut short).");
    u32 version = get32(data + 8);
    if (version != GB_STATE_VERSION) {
        if (why) {
            char text[160];
            snprintf(text, sizeof(text),
                     "The save state was made by another version of Vantle (format %u, this one reads %d).", version,
                     GB_STATE_VERSION);
            *why = text;
        }
        return GB_STATE_OTHER_VERSION;
    }
    u32 hardware = get32(data + 12);
    if (get32(data + 16) != cartridge_crc(m) || get32(data + 20) != m->gb.Emulator.ROM_Banks) {
        if (why) {
            char title[17];
            memcpy(title, data + 24, 16);
            title[16] = '\0';
            for (char* p = title; *p; p++)
                if ((u8)*p < 0x20 || (u8)*p >= 0x7F)
                    *p = '?';
            *why = std::string("The save state belongs to another cartridge (\"") + title + "\").";
        }
        return GB_STATE_OTHER_CARTRIDGE;
    }
    if (hardware != m->gb.Emulator.HardwareType) {
        if (why)
            *why = std::string("The save state was made on the ") + model_name(hardware) + ", this game runs on the " +
                   model_name(m->gb.Emulator.HardwareType) + ".";
        return GB_STATE_OTHER_MACHINE;
    }
    u32 body_size = get32(data + 40);
    const u8* body = data + GB_STATE_HEADER_SIZE;
    if (body_size != size - GB_STATE_HEADER_SIZE || GB_Crc32(body, body_size) != get32(data + GB_STATE_PAYLOAD_CRC_AT))
        return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (its checksum is wrong).");

    // Chunks: each tag once, in any order.
    static const char* const kTags[] = {"CORE", "MAP ", "XRAM", "WRAM", "SND ", "SGB ", "VIDE"};
    enum { CORE, MAP, XRAM, WRAM, SND, SGB, VIDE, TAGS };
    chunk found[TAGS] = {};
    for (size_t at = 0; at < body_size;) {
        if (body_size - at < 8)
            return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (a part is cut short).");
        u32 len = get32(body + at + 4);
        if (len > body_size - at - 8)
            return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (a part is cut short).");
        for (int t = 0; t < TAGS; t++)
            if (memcmp(body + at, kTags[t], 4) == 0) {
                if (found[t].data)
                    return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (a part is there twice).");
                found[t].data = body + at + 8;
                found[t].size = len;
            }
        at += 8 + (size_t)len;
    }
    const size_t expected[TAGS] = {sizeof(gb_context),
                                   MAP_WORDS * 4,
                                   (size_t)m->gb.Emulator.RAM_Banks * 0x2000,
                                   (size_t)wram_banks(m) * 0x1000,
                                   sizeof(gb_sound_unit),
                                   sizeof(sgb_info),
                                   8 + sizeof(m->video.framebuffer)};
    for (int t = 0; t < TAGS; t++) {
        if (!found[t].data && expected[t] != 0)
            return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (a part is missing).");
        if (found[t].data && found[t].size != expected[t])
            return refuse(why, GB_STATE_OTHER_VERSION,
                          "The save state was made by another build of Vantle (its machine record differs).");
    }

    // Decode into copies; the live machine changes only when all is well.
    std::unique_ptr<gb_context> core_box(new gb_context());  // large: not on the stack
    std::unique_ptr<gb_sound_unit> sound_box(new gb_sound_unit());
    std::unique_ptr<sgb_info> sgb_box(new sgb_info());
    gb_context& core = *core_box;
    gb_sound_unit& sound = *sound_box;
    sgb_info& sgb = *sgb_box;
    memcpy(&core, found[CORE].data, sizeof(core));
    memcpy(&sound, found[SND].data, sizeof(sound));
    memcpy(&sgb, found[SGB].data, sizeof(sgb));
    const u32 video_fb = get32(found[VIDE].data + 4);
    core.Emulator.LCD.window_line = get32(found[VIDE].data);
    u32 map[MAP_WORDS];
    for (int i = 0; i < MAP_WORDS; i++)
        map[i] = get32(found[MAP].data + 4 * i);

    // Every field within its range, then the fields that depend on each other.
    std::string bad;
    const char* record = nullptr;
    if (!record_follows((const u8*)&core, core_rules(m), &bad))
        record = "machine record";
    else if (!record_follows((const u8*)&sound, sound_rules(m), &bad))
        record = "sound unit";
    else if (!record_follows((const u8*)&sgb, sgb_rules(m), &bad))
        record = "Super Game Boy record";
    else if (video_fb > 1)
        record = "picture", bad = "the picture being drawn";
    else if (const char* what = sane_together(m, core, sgb, map))
        record = "machine record", bad = what;
    if (record) {
        if (why)
            *why = std::string("The save state is damaged (its ") + record + " is not valid: " + bad + ").";
        return GB_STATE_DAMAGED;
    }
    gb_memory& mem = core.Memory;
    gb_emulator& e = core.Emulator;
    const gb_memory& live_m = m->gb.Memory;
    const gb_emulator& live_e = m->gb.Emulator;
    if (e.enable_boot_rom && live_e.boot_rom == nullptr)
        return refuse(why, GB_STATE_NEEDS_BOOT_ROM,
                      "The save state was made while the boot ROM ran, and no boot ROM is loaded now.");

    // What the loaded cartridge and the host decide: the live machine's, whatever the file says.
    auto keep_live = [](u8* to, const u8* from, const std::vector<field_rule>& rules) {
        for (const field_rule& r : rules)
            if (r.kind == R_LIVE)
                memcpy(to + r.offset, from + r.offset, (size_t)r.size * r.count);
    };
    GB_RTCLock(m);  // the clock is the host timer's
    keep_live((u8*)&core, (const u8*)&m->gb, core_rules(m));
    GB_RTCUnlock(m);
    // The pointers, rebuilt from the banks of the cartridge loaded now.
    mem.ROM_Base = live_m.ROM_Switch[map[MAP_ROM0]];
    mem.ROM_Curr = live_m.ROM_Switch[map[MAP_ROMX]];
    mem.RAM_Curr = map[MAP_XRAM] == BANK_NONE ? nullptr : live_m.ExternRAM[map[MAP_XRAM]];
    mem.WorkRAM_Curr = live_m.WorkRAM_Switch[map[MAP_WRAMX]];
    mem.VideoRAM_Curr = m->gb.Memory.VideoRAM + 0x2000 * map[MAP_VRAM];
    e.DrawScanlineFn = kRenderers[map[MAP_RENDERER]];

    GB_RTCLock(m);
    m->gb = core;
    GB_RTCUnlock(m);
    const u8* x = found[XRAM].data;
    for (u32 i = 0; i < m->gb.Emulator.RAM_Banks && i < 16; i++, x += 0x2000)
        if (m->gb.Memory.ExternRAM[i])
            memcpy(m->gb.Memory.ExternRAM[i], x, 0x2000);
    const u8* w = found[WRAM].data;
    for (u32 i = 0; i < wram_banks(m); i++, w += 0x1000)
        if (m->gb.Memory.WorkRAM_Switch[i])
            memcpy(m->gb.Memory.WorkRAM_Switch[i], w, 0x1000);
    m->sgb = sgb;
    m->video.cur_fb = video_fb;
    memcpy(m->video.framebuffer, found[VIDE].data + 8, sizeof(m->video.framebuffer));

    // The ring stays the host's: the restored unit starts on an empty one.
    GB_HostAudioLock();
    keep_live((u8*)&sound, (const u8*)&m->sound, sound_rules(m));
    m->sound = sound;
    GB_HostAudioUnlock();
    GB_SoundResetBufferPointers(m);
    GB_DivEventsUpdate(m);  // derived from the timer's fields
    GB_VideoOAMChanged(m);
    m->gb.Emulator.FrameDrawn = 0;
    return GB_STATE_OK;
}

// ---- files ---------------------------------------------------------------------

int GB_StateSaveFile(gb_machine* m, const char* path, std::string* why)
{
    std::vector<u8> image;
    int result = GB_StateSave(m, &image);
    if (result != GB_STATE_OK)
        return refuse(why, result, "No game is running.");
    // A cartridge named NAME.st1 has its first slot on itself.
    if (Cartridge_IsImage(m, path)) {
        if (why)
            *why = std::string("Couldn't write ") + path + ": it is the cartridge itself.";
        return GB_STATE_UNREADABLE;
    }
    const void* parts[1] = {image.data()};
    size_t sizes[1] = {image.size()};
    errno = 0;
    if (!GB_SaveFile(path, parts, sizes, 1)) {
        if (why)
            *why = std::string("Couldn't write ") + path + ": " + (errno ? strerror(errno) : "unknown error") + ".";
        return GB_STATE_UNREADABLE;
    }
    return GB_STATE_OK;
}

int GB_StateLoadFile(gb_machine* m, const char* path, std::string* why)
{
    auto fail = [&](const char* what, int err) {
        if (why)
            *why = std::string(what) + path + ": " + strerror(err) + ".";
        return GB_STATE_UNREADABLE;
    };
    // Non-blocking open: a pipe or a device never holds the program.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail("Couldn't open ", errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        int err = errno;
        close(fd);
        return fail("Couldn't read ", err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        if (S_ISDIR(st.st_mode))
            return fail("Couldn't open ", EISDIR);
        if (why)
            *why = std::string("Couldn't open ") + path + ": not a regular file.";
        return GB_STATE_UNREADABLE;
    }
    // A state is well under 2 MiB; anything much larger is not one.
    if (st.st_size > (off_t)(16u << 20)) {
        close(fd);
        return refuse(why, GB_STATE_NOT_A_STATE, "This file is far too large to be a Vantle save state.");
    }
    std::vector<u8> data((size_t)st.st_size);
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            return fail("Couldn't read ", err);
        }
        if (n == 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    data.resize(got);
    return GB_StateLoad(m, data.data(), data.size(), why);
}

std::string GB_StatePath(gb_machine* m, int slot)
{
    if (m->gb.Emulator.save_filename == nullptr || slot < 1 || slot > GB_STATE_SLOTS)
        return std::string();
    char ext[8];
    snprintf(ext, sizeof(ext), ".st%d", slot);
    return std::string(m->gb.Emulator.save_filename) + ext;
}

// ---- slots ---------------------------------------------------------------------
//
// A slot's file is NAME.stN beside the save file. Where that folder takes no file, it goes
// to the host's fallback folder under the name battery saves use there (NAME-CRC.stN). A
// load takes the newer of the two, so the last state saved is the one that comes back.

std::string GB_StateFallbackPath(gb_machine* m, int slot)
{
    const char* folder = GB_SaveFallbackFolder();
    if (m->gb.Emulator.save_filename == nullptr || slot < 1 || slot > GB_STATE_SLOTS || folder == nullptr ||
        folder[0] == '\0')
        return std::string();
    std::string f = folder;
    if (f.back() != '/')
        f += '/';
    const u8* rom = m->gb.Emulator.RomImage;
    u32 crc = rom ? GB_Crc32(rom, (size_t)m->gb.Emulator.ROM_Banks * 0x4000) : 0;
    char tail[24];
    snprintf(tail, sizeof(tail), "-%08x.st%d", (unsigned)crc, slot);
    return f + name_of(m->gb.Emulator.save_filename) + tail;
}

int GB_StateSaveSlot(gb_machine* m, int slot, std::string* path, std::string* why)
{
    std::string beside = GB_StatePath(m, slot);
    if (beside.empty())
        return refuse(why, GB_STATE_UNREADABLE, "The game has no file name.");
    std::string first;
    int result = GB_StateSaveFile(m, beside.c_str(), &first);
    if (result == GB_STATE_OK || result == GB_STATE_NO_GAME) {
        if (path)
            *path = beside;
        if (why && result != GB_STATE_OK)
            *why = first;
        return result;
    }
    std::string fallback = GB_StateFallbackPath(m, slot);
    std::string second;
    if (!fallback.empty() && GB_MakeFolder(folder_of(fallback).c_str()) &&
        GB_StateSaveFile(m, fallback.c_str(), &second) == GB_STATE_OK) {
        if (path)
            *path = fallback;
        return GB_STATE_OK;
    }
    if (why)
        *why = second.empty() ? first : first + "\n" + second;
    return result;
}

int GB_StateLoadSlot(gb_machine* m, int slot, std::string* path, std::string* why)
{
    std::string beside = GB_StatePath(m, slot);
    if (beside.empty())
        return refuse(why, GB_STATE_UNREADABLE, "The game has no file name.");
    std::string fallback = GB_StateFallbackPath(m, slot);
    struct stat a, b;
    bool has_beside = lstat(beside.c_str(), &a) == 0;
    bool has_fallback = !fallback.empty() && stat(fallback.c_str(), &b) == 0 && S_ISREG(b.st_mode);
    if (!has_beside && !has_fallback) {
        if (why)
            *why = "Slot " + std::to_string(slot) + " is empty.";
        return GB_STATE_EMPTY_SLOT;
    }
    // The newer one; the image's folder on a tie.
    bool take_fallback = has_fallback &&
                         (!has_beside || (stat(beside.c_str(), &a) == 0 && (b.st_mtim.tv_sec > a.st_mtim.tv_sec ||
                                                                            (b.st_mtim.tv_sec == a.st_mtim.tv_sec &&
                                                                             b.st_mtim.tv_nsec > a.st_mtim.tv_nsec))));
    const std::string& chosen = take_fallback ? fallback : beside;
    if (path)
        *path = chosen;
    return GB_StateLoadFile(m, chosen.c_str(), why);
}
