// Misuse checks and watchpoints. Accesses come from the bus (GB_MemRead8/GB_MemWrite8
// and the CPU's high RAM path, only while gb_misuse_state.bus is set); the checks of an
// instruction (its opcode, SP, a push's target) run before it from the debugger's PC watch.
#include "misuse.h"

#include <strings.h>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "debug.h"
#include "instance.h"
#include "mbc.h"
#include "memory.h"
#include "model.h"
#include "schedule.h"
#include "vantle/host.h"
#include "video.h"

namespace {

const char* const kNames[GB_MISUSE_KINDS] = {
    "vram-mode3",        "oam-busy",      "palette-mode3",    "uninit-read",           "rom-write-ignored",
    "cart-ram-disabled", "sp-out-of-ram", "push-clobbers",    "undefined-opcode",      "halt-forever",
    "stop-hangs",        "dma-source",    "hdma-vram-source", "lcd-off-outside-vblank"};

// The written-bytes bitmap: work RAM by bank, high RAM, cartridge RAM by bank.
const u32 kWorkBits = 0x8000, kHighBits = 0x80, kCartBits = 0x20000;
const u32 kHighAt = kWorkBits, kCartAt = kWorkBits + kHighBits, kAllBits = kCartAt + kCartBits;
const int kMaxWatches = 256;

gb_misuse_state& state(gb_machine* m) { return m->debug.misuse; }

void update_gates(gb_machine* m)
{
    gb_misuse_state& s = state(m);
    const u32 access_kinds = s.checks & ~((1u << GB_MISUSE_SP_OUT_OF_RAM) | (1u << GB_MISUSE_PUSH_CLOBBERS) |
                                          (1u << GB_MISUSE_UNDEFINED_OPCODE) | (1u << GB_MISUSE_HALT_FOREVER) |
                                          (1u << GB_MISUSE_STOP_HANGS));
    s.bus = (access_kinds != 0 || !s.watches.empty()) ? 1 : 0;
    s.bus_end = s.bus ? 0 : 0x10000;
    if ((s.checks & (1u << GB_MISUSE_UNINIT_READ)) && s.written.empty())
        s.written.assign(kAllBits / 8, 0);
    // Every instruction through the PC watch, for the instruction's address and its checks.
    gb_debug_update_watch(m);
}

// Cartridge RAM behind a lock that 0x0A opens.
bool ram_lock(const gb_machine* m)
{
    switch (m->gb.Emulator.MemoryController) {
    case MBC_1:
    case MBC_2:
    case MBC_3:
    case MBC_5:
    case MBC_5_RUMBLE:
    case MBC_HUC1:
        return true;
    default:
        return false;
    }
}

// The bitmap index of a RAM byte as the CPU sees it now, or -1 (not RAM, or a bank of
// registers such as the MBC3 clock).
int ram_index(gb_machine* m, u32 a)
{
    const gb_memory& mem = m->gb.Memory;
    if (a >= 0xC000 && a < 0xFE00) {
        const u32 b = a >= 0xE000 ? a - 0x2000 : a;
        if (b < 0xD000)
            return (int)(b - 0xC000);
        if (!mem.WorkRAM_Curr || mem.selected_wram > 6)
            return -1;
        return (int)(0x1000 + mem.selected_wram * 0x1000 + (b - 0xD000));
    }
    if (a >= 0xFF80 && a < 0xFFFF)
        return (int)(kHighAt + a - 0xFF80);
    if (a >= 0xA000 && a < 0xC000) {
        const u32 mbc = m->gb.Emulator.MemoryController;
        if (mbc != MBC_NONE && mbc != MBC_1 && mbc != MBC_3 && mbc != MBC_5 && mbc != MBC_5_RUMBLE)
            return -1;
        if (mbc == MBC_3 && mem.mbc_mode == 0)
            return -1;
        if (!mem.RAM_Curr || mem.selected_ram >= 16 || mem.RAM_Curr != mem.ExternRAM[mem.selected_ram])
            return -1;
        if (ram_lock(m) && !mem.RAMEnabled)
            return -1;
        return (int)(kCartAt + mem.selected_ram * 0x2000 + (a - 0xA000));
    }
    return -1;
}

// A write to 0x0000-0x7FFF that reaches no register of the controller.
bool rom_write_ignored(const gb_machine* m, u32 a)
{
    switch (m->gb.Emulator.MemoryController) {
    case MBC_NONE:
        return true;
    case MBC_2:
        return a >= 0x4000;
    case MBC_5:
    case MBC_5_RUMBLE:
        return a >= 0x6000;
    default:  // MBC1 and MBC3 decode all of it; the others are not judged
        return false;
    }
}

const char* controller_name(u32 mbc)
{
    switch (mbc) {
    case MBC_NONE:
        return "no controller";
    case MBC_2:
        return "MBC2";
    case MBC_5:
    case MBC_5_RUMBLE:
        return "MBC5";
    default:
        return "the controller";
    }
}

// The nearest label at or before pc in the bank in view.
const char* label_before(gb_machine* m, u32 pc, int bank, u32* offset)
{
    const gb_symbol* best = nullptr;
    for (const gb_symbol& sym : m->debug.symbols) {
        if (sym.address > pc)
            break;
        if (pc < 0x8000 && sym.address < 0x8000) {
            const bool same = sym.bank == bank || (bank == 1 && sym.bank == 0 && sym.address >= 0x4000);
            if (!same && !(sym.address < 0x4000 && sym.bank == 0))
                continue;
        } else if ((pc < 0x8000) != (sym.address < 0x8000)) {
            continue;
        }
        best = &sym;
    }
    if (!best)
        return nullptr;
    *offset = pc - best->address;
    return &m->debug.symbol_names[best->name];
}

void where_text(const gb_misuse_event& e, char* out, size_t size)
{
    int n = e.bank >= 0 ? snprintf(out, size, "PC %02X:%04X", e.bank, e.pc) : snprintf(out, size, "PC %04X", e.pc);
    if (e.label && n >= 0 && (size_t)n < size) {
        if (e.label_offset)
            snprintf(out + n, size - (size_t)n, " (%s+%u)", e.label, e.label_offset);
        else
            snprintf(out + n, size - (size_t)n, " (%s)", e.label);
    }
}

// Reports an event; true when it pauses the machine.
bool fire(gb_machine* m, int kind, int watch, u32 pc, u32 address, u32 value, int write, const char* what)
{
    gb_misuse_state& s = state(m);
    bool stops;
    if (kind == GB_MISUSE_WATCH) {
        stops = s.watches[(size_t)watch].stops != 0;
    } else {
        stops = (s.stops >> kind) & 1;
        if (!stops) {
            if ((s.told >> kind) & 1)
                return false;
            s.told |= 1u << kind;
        }
    }
    gb_misuse_event e;
    memset(&e, 0, sizeof(e));
    e.kind = kind;
    e.watch = watch;
    e.pc = pc & 0xFFFF;
    e.bank = GB_Debug_BankInView(m, e.pc);
    e.label = label_before(m, e.pc, e.bank, &e.label_offset);
    e.address = address & 0xFFFF;
    e.value = value & 0xFF;
    e.write = write;
    e.frame = (u32)(m->gb.Emulator.TotalClocks / 70224);
    e.stops = stops ? 1 : 0;
    char where[160];
    where_text(e, where, sizeof(where));
    snprintf(e.text, sizeof(e.text), "%s at %s, frame %u: %s", kind == GB_MISUSE_WATCH ? "watch" : kNames[kind], where,
             e.frame, what);
    if (stops) {
        s.stopped = 1;
        s.last = e;
    }
    if (s.report)
        s.report(s.report_user, &e);
    return stops;
}

// A stop in the middle of an instruction: it ends, then the machine pauses.
void pause_now(gb_machine* m)
{
    m->gb.Emulator.FrameDrawn = 1;
    gb_set_pause(m);
    GB_UpdateDebugger();
    PresentMainWindow();
}

void access(gb_machine* m, u32 a, u32 v, int write)
{
    gb_misuse_state& s = state(m);
    const gb_emulator& e = m->gb.Emulator;
    const gb_memory& mem = m->gb.Memory;
    const u32 c = s.checks;
    const u32 pc = s.pc;
    const char* rw = write ? "written" : "read";
    char what[128];
    bool stop = false;

    for (size_t i = 0; i < s.watches.size(); i++) {
        const gb_watchpoint& w = s.watches[i];
        if (a < w.first || a > w.last || !(w.access & (write ? GB_WATCH_WRITE : GB_WATCH_READ)))
            continue;
        if ((w.compare == GB_WATCH_EQUAL && v != w.value) || (w.compare == GB_WATCH_DIFFERENT && v == w.value))
            continue;
        snprintf(what, sizeof(what), "%s %04X = %02X", write ? "write" : "read", a, v);
        stop |= fire(m, GB_MISUSE_WATCH, (int)i, pc, a, v, write, what);
    }

    if (c) {
        if (a - 0x8000 < 0x2000) {
            if ((c >> GB_MISUSE_VRAM_MODE3 & 1) && (e.LCD.lock & (write ? LCD_LOCK_VRAM_WRITE : LCD_LOCK_VRAM_READ))) {
                snprintf(what, sizeof(what), "VRAM %s at %04X while the LCD draws (mode 3)", rw, a);
                stop |= fire(m, GB_MISUSE_VRAM_MODE3, -1, pc, a, v, write, what);
            }
        } else if (a - 0xFE00 < 0xA0) {
            if ((c >> GB_MISUSE_OAM_BUSY & 1) &&
                ((e.LCD.lock & (write ? LCD_LOCK_OAM_WRITE : LCD_LOCK_OAM_READ)) || e.OAMDMA.running)) {
                snprintf(what, sizeof(what), "OAM %s at %04X while %s holds it", rw, a,
                         e.OAMDMA.running ? "the sprite DMA" : "the LCD (mode 2 or 3)");
                stop |= fire(m, GB_MISUSE_OAM_BUSY, -1, pc, a, v, write, what);
            }
        } else if (a < 0x8000) {
            if (write && (c >> GB_MISUSE_ROM_WRITE_IGNORED & 1) && rom_write_ignored(m, a)) {
                snprintf(what, sizeof(what), "%02X written to %04X, where %s has no register", v, a,
                         controller_name(e.MemoryController));
                stop |= fire(m, GB_MISUSE_ROM_WRITE_IGNORED, -1, pc, a, v, write, what);
            }
        } else if (a - 0xA000 < 0x2000 && (c >> GB_MISUSE_CART_RAM_DISABLED & 1) && ram_lock(m) && !mem.RAMEnabled) {
            snprintf(what, sizeof(what), "cartridge RAM %s at %04X while it is disabled", rw, a);
            stop |= fire(m, GB_MISUSE_CART_RAM_DISABLED, -1, pc, a, v, write, what);
        } else if (a >= 0xFF00) {
            const u32 reg = a - 0xFF00;
            if ((reg == 0x69 || reg == 0x6B) && (c >> GB_MISUSE_PALETTE_MODE3 & 1) && gb_colour_mode(e) &&
                (e.LCD.lock & LCD_LOCK_VRAM_READ)) {
                snprintf(what, sizeof(what), "colour palette data %s (%04X) during mode 3", rw, a);
                stop |= fire(m, GB_MISUSE_PALETTE_MODE3, -1, pc, a, v, write, what);
            } else if (write && reg == 0x46 && v >= 0xE0 && (c >> GB_MISUSE_DMA_SOURCE & 1)) {
                snprintf(what, sizeof(what), "sprite DMA from %02X00, which it cannot read (sources end at DF9F)", v);
                stop |= fire(m, GB_MISUSE_DMA_SOURCE, -1, pc, a, v, write, what);
            } else if (write && reg == 0x55 && (c >> GB_MISUSE_HDMA_VRAM_SOURCE & 1) && gb_colour_mode(e) &&
                       e.hdma_mode == HDMA_OFF) {
                const u32 source = (((u32)mem.IO_Ports[HDMA1_REG] << 8) | mem.IO_Ports[HDMA2_REG]) & 0xFFF0;
                if (source - 0x8000 < 0x2000) {
                    snprintf(what, sizeof(what), "colour DMA started with its source in VRAM (%04X)", source);
                    stop |= fire(m, GB_MISUSE_HDMA_VRAM_SOURCE, -1, pc, a, v, write, what);
                }
            } else if (write && reg == 0x40 && (c >> GB_MISUSE_LCD_OFF_OUTSIDE_VBLANK & 1) && !gb_colour_hardware(e) &&
                       (mem.IO_Ports[LCDC_REG] & 0x80) && !(v & 0x80) && e.ScreenMode != 1) {
                snprintf(what, sizeof(what),
                         "LCD switched off outside VBlank (line %u, mode %u) on monochrome hardware",
                         (u32)mem.IO_Ports[LY_REG], e.ScreenMode);
                stop |= fire(m, GB_MISUSE_LCD_OFF_OUTSIDE_VBLANK, -1, pc, a, v, write, what);
            }
        }
        if (c >> GB_MISUSE_UNINIT_READ & 1) {
            const int index = ram_index(m, a);
            if (index >= 0 && !s.written.empty()) {
                u8& byte = s.written[(size_t)index >> 3];
                const u8 bit = (u8)(1u << (index & 7));
                if (write) {
                    byte |= bit;
                } else if (!(byte & bit)) {
                    snprintf(what, sizeof(what), "%04X read, never written since power-on", a);
                    stop |= fire(m, GB_MISUSE_UNINIT_READ, -1, pc, a, v, write, what);
                }
            }
        }
    }
    if (stop)
        pause_now(m);
}

bool parse_hex(const char* p, const char* end, u32* out)
{
    if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    if (p == end || end - p > 4)
        return false;
    u32 v = 0;
    for (; p < end; p++) {
        const char ch = *p;
        int d = ch >= '0' && ch <= '9'   ? ch - '0'
                : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10
                                         : -1;
        if (d < 0)
            return false;
        v = v * 16 + (u32)d;
    }
    *out = v;
    return true;
}

// A hex address or a label of the symbol file.
bool parse_place(gb_machine* m, const char* p, const char* end, u32* out)
{
    if (parse_hex(p, end, out))
        return true;
    std::string name(p, end);
    u32 address = 0;
    if (name.empty() || !GB_Debug_SymbolFind(m, name.c_str(), nullptr, &address))
        return false;
    *out = address & 0xFFFF;
    return true;
}

}  // namespace

u32 gb_misuse_read(gb_machine* m, u32 address)
{
    const u32 value = gb_mem_read8_direct(m, address) & 0xFF;
    access(m, address & 0xFFFF, value, 0);
    return value;
}

void gb_misuse_write(gb_machine* m, u32 address, u32 value)
{
    access(m, address & 0xFFFF, value & 0xFF, 1);
    gb_mem_write8_direct(m, address, value);
}

int gb_misuse_instruction(gb_machine* m, u32 pc)
{
    gb_misuse_state& s = state(m);
    const gb_emulator& e = m->gb.Emulator;
    if (e.cpu_state != CPU_RUNNING || e.enable_boot_rom)
        return 0;  // a halted CPU repeats no instruction; the boot ROM is not the program
    s.pc = pc;
    s.stopped = 0;  // the machine runs on past the last stop
    const u32 op = GB_Debug_ReadMemory(m, pc);
    s.opcode = op;
    if (s.skip && s.skip_pc == pc && s.skip_clock == e.TotalClocks) {
        s.skip = 0;
        return 0;  // the instruction a stop was shown at goes on
    }
    s.skip = 0;
    const u32 c = s.checks;
    if (!(c & ((1u << GB_MISUSE_SP_OUT_OF_RAM) | (1u << GB_MISUSE_PUSH_CLOBBERS) | (1u << GB_MISUSE_UNDEFINED_OPCODE) |
               (1u << GB_MISUSE_HALT_FOREVER) | (1u << GB_MISUSE_STOP_HANGS))))
        return 0;
    const gb_memory& mem = m->gb.Memory;
    const u32 sp = m->gb.CPU.Reg16.SP;
    char what[128];
    bool stop = false;
    if ((c >> GB_MISUSE_SP_OUT_OF_RAM & 1) && !((sp >= 0xA001 && sp <= 0xE000) || sp >= 0xFF81)) {
        snprintf(what, sizeof(what), "the stack pointer (%04X) is outside RAM", sp);
        stop |= fire(m, GB_MISUSE_SP_OUT_OF_RAM, -1, pc, 0, 0, 0, what);
    }
    if (c >> GB_MISUSE_PUSH_CLOBBERS & 1) {
        const u32 f = m->gb.CPU.Reg8.F;
        const bool zero = f & 0x80, carry = f & 0x10;
        bool pushes = (op & 0xCF) == 0xC5 || (op & 0xC7) == 0xC7 || op == 0xCD;
        if (op == 0xC4 || op == 0xCC || op == 0xD4 || op == 0xDC) {
            const bool flag = op < 0xD0 ? zero : carry;
            pushes = (op & 0x08) ? flag : !flag;
        }
        if (pushes) {
            for (u32 k = 1; k <= 2; k++) {
                const u32 t = (sp - k) & 0xFFFF;
                if (t - 0xFE00 < 0xA0 || t - 0xFF00 < 0x80 || t == 0xFFFF) {
                    snprintf(what, sizeof(what), "a push writes %04X (%s) with SP %04X", t,
                             t < 0xFF00    ? "OAM"
                             : t == 0xFFFF ? "IE"
                                           : "I/O",
                             sp);
                    stop |= fire(m, GB_MISUSE_PUSH_CLOBBERS, -1, pc, t, 0, 1, what);
                    break;
                }
            }
        }
    }
    static const u8 holes[] = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD};
    if (c >> GB_MISUSE_UNDEFINED_OPCODE & 1 && memchr(holes, (int)op, sizeof(holes))) {
        snprintf(what, sizeof(what), "undefined opcode %02X", op);
        stop |= fire(m, GB_MISUSE_UNDEFINED_OPCODE, -1, pc, 0, op, 0, what);
    }
    if (op == 0x76 && (c >> GB_MISUSE_HALT_FOREVER & 1) && (GB_IE & 0x1F) == 0) {
        snprintf(what, sizeof(what), "HALT with no interrupt enabled in IE (IME %u): nothing can wake it",
                 mem.InterruptMasterEnable);
        stop |= fire(m, GB_MISUSE_HALT_FOREVER, -1, pc, 0, 0, 0, what);
    }
    if (op == 0x10 && (c >> GB_MISUSE_STOP_HANGS & 1) && (mem.IO_Ports[P1_REG] & 0x30) == 0x30 &&
        !(gb_colour_mode(e) && (mem.IO_Ports[KEY1_REG] & 0x01))) {
        snprintf(what, sizeof(what), "STOP with no key row selected in P1 and no speed switch armed: nothing wakes it");
        stop |= fire(m, GB_MISUSE_STOP_HANGS, -1, pc, 0, 0, 0, what);
    }
    if (stop) {
        s.skip = 1;
        s.skip_pc = pc;
        s.skip_clock = e.TotalClocks;
    }
    return stop ? 1 : 0;
}

__attribute__((noinline)) void gb_misuse_woken(gb_machine* m, u32 pc)
{
    state(m).pc = pc & 0xFFFF;
    state(m).stopped = 0;
}

void gb_misuse_power_on(gb_machine* m)
{
    gb_misuse_state& s = state(m);
    s.told = 0;
    s.stopped = 0;
    s.skip = 0;
    s.pc = 0;
    if (s.written.empty())
        return;
    std::fill(s.written.begin(), s.written.end(), 0);
    // Battery RAM keeps what was written before the power went off.
    if (m->gb.Emulator.HasBattery)
        std::fill(s.written.begin() + kCartAt / 8, s.written.end(), 0xFF);
}

// ---- the public face ----

const char* GB_Misuse_Name(int kind) { return kind >= 0 && kind < GB_MISUSE_KINDS ? kNames[kind] : ""; }

int GB_Misuse_ParseList(const char* text, u32* kinds, char* error, int size)
{
    if (!text || !*text) {
        *kinds = GB_MISUSE_ALL;
        return 1;
    }
    u32 mask = 0;
    const char* p = text;
    for (;;) {
        const char* end = strchr(p, ',');
        if (!end)
            end = p + strlen(p);
        int found = -1;
        for (int k = 0; k < GB_MISUSE_KINDS; k++)
            if ((size_t)(end - p) == strlen(kNames[k]) && strncasecmp(p, kNames[k], (size_t)(end - p)) == 0)
                found = k;
        if (found < 0) {
            snprintf(error, (size_t)size,
                     "'%.*s' is not a kind of misuse (kinds: vram-mode3, oam-busy, ...; see --help)",
                     (int)(end - p) > 60 ? 60 : (int)(end - p), p);
            return 0;
        }
        mask |= 1u << found;
        if (!*end)
            break;
        p = end + 1;
    }
    *kinds = mask;
    return 1;
}

void GB_Misuse_Set(gb_machine* m, u32 checked, u32 stopping)
{
    gb_misuse_state& s = state(m);
    s.checks = checked & GB_MISUSE_ALL;
    s.stops = stopping & s.checks;
    update_gates(m);
}

u32 GB_Misuse_Checked(gb_machine* m) { return state(m).checks; }
u32 GB_Misuse_Stopping(gb_machine* m) { return state(m).stops; }

void GB_Misuse_SetReport(gb_machine* m, gb_misuse_report_fn fn, void* user)
{
    state(m).report = fn;
    state(m).report_user = user;
}

int GB_Misuse_LastStop(gb_machine* m, gb_misuse_event* e)
{
    if (!state(m).stopped)
        return 0;
    if (e)
        *e = state(m).last;
    return 1;
}

void GB_Misuse_ClearStop(gb_machine* m) { state(m).stopped = 0; }

int GB_Watch_Parse(gb_machine* m, const char* spec, gb_watchpoint* w, char* error, int size)
{
    gb_watchpoint r{};
    r.stops = 1;
    const char* p = spec ? spec : "";
    const char* colon = strchr(p, ':');
    if (!colon) {
        snprintf(error, (size_t)size, "'%.60s' is not a watchpoint: it starts r:, w: or rw: (like w:C000)", p);
        return 0;
    }
    const std::string mode(p, colon);
    if (mode == "r")
        r.access = GB_WATCH_READ;
    else if (mode == "w")
        r.access = GB_WATCH_WRITE;
    else if (mode == "rw" || mode == "wr")
        r.access = GB_WATCH_ANY;
    else {
        snprintf(error, (size_t)size, "'%.60s': the access is r, w or rw, not '%.20s'", p, mode.c_str());
        return 0;
    }
    const char* body = colon + 1;
    const char* end = body + strlen(body);
    const char* comma = strchr(body, ',');
    if (comma) {
        const std::string action(comma + 1);
        if (action == "stop")
            r.stops = 1;
        else if (action == "go")
            r.stops = 0;
        else {
            snprintf(error, (size_t)size, "'%.60s': after the comma comes stop or go, not '%.20s'", p, action.c_str());
            return 0;
        }
        end = comma;
    }
    const char* cmp = nullptr;
    for (const char* q = body; q < end; q++)
        if (*q == '=' || (*q == '!' && q + 1 < end && q[1] == '=')) {
            cmp = q;
            break;
        }
    const char* place_end = cmp ? cmp : end;
    if (cmp) {
        r.compare = *cmp == '!' ? GB_WATCH_DIFFERENT : GB_WATCH_EQUAL;
        const char* v = cmp + (*cmp == '!' ? 2 : 1);
        if (!parse_hex(v, end, &r.value) || r.value > 0xFF) {
            snprintf(error, (size_t)size, "'%.60s': the value compared with is a hex byte (00-FF)", p);
            return 0;
        }
    }
    const char* dash = nullptr;
    for (const char* q = body; q < place_end; q++)
        if (*q == '-')
            dash = q;
    u32 first = 0, last = 0;
    if (dash && parse_place(m, body, dash, &first) && parse_place(m, dash + 1, place_end, &last)) {
        if (last < first) {
            snprintf(error, (size_t)size, "'%.60s': the range ends before it starts", p);
            return 0;
        }
    } else if (parse_place(m, body, place_end, &first)) {
        last = first;
    } else {
        snprintf(error, (size_t)size,
                 "'%.60s': the place is a hex address (C000), a range (C000-C0FF) or a label of the symbol file", p);
        return 0;
    }
    r.first = first;
    r.last = last;
    *w = r;
    return 1;
}

int GB_Watch_Add(gb_machine* m, const gb_watchpoint* w)
{
    gb_misuse_state& s = state(m);
    if (!w || (int)s.watches.size() >= kMaxWatches)
        return -1;
    gb_watchpoint r = *w;
    r.first &= 0xFFFF;
    r.last &= 0xFFFF;
    r.access &= GB_WATCH_ANY;
    s.watches.push_back(r);
    update_gates(m);
    return (int)s.watches.size() - 1;
}

void GB_Watch_Clear(gb_machine* m)
{
    state(m).watches.clear();
    update_gates(m);
}

int GB_Watch_Count(gb_machine* m) { return (int)state(m).watches.size(); }

int GB_Watch_Get(gb_machine* m, int index, gb_watchpoint* w)
{
    if (index < 0 || index >= (int)state(m).watches.size())
        return 0;
    *w = state(m).watches[(size_t)index];
    return 1;
}

void GB_Watch_Text(const gb_watchpoint* w, char* out, int size)
{
    const char* mode = w->access == GB_WATCH_READ ? "r" : w->access == GB_WATCH_WRITE ? "w" : "rw";
    char place[16], value[8] = "";
    if (w->first == w->last)
        snprintf(place, sizeof(place), "%04X", w->first);
    else
        snprintf(place, sizeof(place), "%04X-%04X", w->first, w->last);
    if (w->compare)
        snprintf(value, sizeof(value), "%s%02X", w->compare == GB_WATCH_EQUAL ? "=" : "!=", w->value);
    snprintf(out, (size_t)size, "%s:%s%s,%s", mode, place, value, w->stops ? "stop" : "go");
}
