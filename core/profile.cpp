// What the debugger learns at each instruction while asked to: program messages (LD D,D),
// the LD B,B break and the profiler; and the memory pane's lines. All of it runs only
// through the CPU's PC watch (gb_debug_update_watch), never on the plain path.
#include "debug.h"
#include "instance.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "memory.h"
#include "vantle/host.h"

static inline u32 peek(gb_machine* m, u32 address) { return GB_Debug_ReadMemory(m, address & 0xFFFF); }

// Dots of one M-cycle at the speed now.
static inline u32 cycle_dots(gb_machine* m) { return 4u >> m->gb.Emulator.DoubleSpeed; }

static inline bool cpu_waits(gb_machine* m)
{
    const gb_emulator& e = m->gb.Emulator;
    return e.cpu_state != CPU_RUNNING || e.speed_switch_wait != 0;
}

// ---- program messages ----------------------------------------------------------------

void GB_Debug_SetMessages(gb_machine* m, int on)
{
    m->debug.messages = on ? 1 : 0;
    gb_debug_update_watch(m);
}

int GB_Debug_Messages(gb_machine* m) { return m->debug.messages; }

void GB_Debug_SetMessageSink(gb_machine* m, gb_debug_message_fn sink) { m->debug.message_sink = sink; }

u32 GB_Debug_Generation(gb_machine* m) { return m->debug.generation; }

namespace {

struct text_out {
    char* out;
    int size, n;
    void put(char c)
    {
        if (n + 1 < size)
            out[n++] = c;
        out[n < size ? n : size - 1] = '\0';
    }
    void put(const char* s)
    {
        while (*s)
            put(*s++);
    }
};

}  // namespace

// The value of an expression into v (16 bytes); false when the name is not one.
static bool expression(gb_machine* m, u32 pc, const char* name, size_t length, char* v)
{
    const gb_cpu& cpu = m->gb.CPU;
    static const char* const byte_names[8] = {"A", "F", "B", "C", "D", "E", "H", "L"};
    const u32 bytes[8] = {cpu.Reg8.A, cpu.Reg8.F, cpu.Reg8.B, cpu.Reg8.C,
                          cpu.Reg8.D, cpu.Reg8.E, cpu.Reg8.H, cpu.Reg8.L};
    static const char* const word_names[6] = {"AF", "BC", "DE", "HL", "SP", "PC"};
    const u32 words[6] = {cpu.Reg16.AF, cpu.Reg16.BC, cpu.Reg16.DE, cpu.Reg16.HL, cpu.Reg16.SP, pc};
    std::string n(name, length);
    for (int i = 0; i < 8; i++)
        if (n == byte_names[i]) {
            snprintf(v, 16, "%02X", bytes[i] & 0xFF);
            return true;
        }
    for (int i = 0; i < 6; i++)
        if (n == word_names[i]) {
            snprintf(v, 16, "%04X", words[i] & 0xFFFF);
            return true;
        }
    if (n == "LY") {
        snprintf(v, 16, "%u", (unsigned)m->gb.Memory.IO_Ports[0x44]);
        return true;
    }
    if (n == "CYCLES") {
        u64 dots = m->gb.Emulator.TotalClocks - m->debug.message_zero;
        snprintf(v, 16, "%llu", (unsigned long long)(dots / cycle_dots(m)));
        return true;
    }
    if (n == "ZEROCYCLES") {
        m->debug.message_zero = m->gb.Emulator.TotalClocks;
        v[0] = '\0';
        return true;
    }
    return false;
}

int GB_Debug_MessageText(gb_machine* m, u32 address, char* out, int size)
{
    if (!out || size <= 0)
        return 0;
    out[0] = '\0';
    address &= 0xFFFF;
    if (address > 0xFFFF - 7)
        return 0;
    u32 b[7];
    for (u32 i = 0; i < 7; i++)
        b[i] = peek(m, address + i);
    if (b[0] != 0x52 || b[1] != 0x18 || b[2] < 4 || b[2] > 127 || b[3] != 0x64 || b[4] != 0x64 || b[5] != 0 ||
        b[6] != 0)
        return 0;
    // The text: the bytes the JR skips past the two words, up to a NUL or the end of memory.
    char text[128];
    u32 length = 0;
    for (u32 a = address + 7; length < b[2] - 4 && a <= 0xFFFF; a++) {
        u32 c = peek(m, a);
        if (c == 0)
            break;
        text[length++] = (c >= 0x20 && c < 0x7F) ? (char)c : '.';
    }
    text[length] = '\0';

    text_out o{out, size, 0};
    for (u32 i = 0; i < length; i++) {
        if (text[i] == '%') {
            const char* close = (const char*)memchr(text + i + 1, '%', length - i - 1);
            char value[16];
            if (close && expression(m, address, text + i + 1, (size_t)(close - text - i - 1), value)) {
                o.put(value);
                i = (u32)(close - text);
                continue;
            }
        }
        o.put(text[i]);
    }
    return 1;
}

void GB_Debug_SetBreakOnLDBB(gb_machine* m, int on)
{
    m->debug.break_ldbb = on ? 1 : 0;
    m->debug.ldbb_resume = 0;
    gb_debug_update_watch(m);
}

int GB_Debug_BreakOnLDBB(gb_machine* m) { return m->debug.break_ldbb; }

int gb_debug_program_hooks(gb_machine* m, u32 pc)
{
    // A halted CPU is asked at every step with the PC it will go on from: nothing runs there yet.
    if (cpu_waits(m))
        return 0;
    gb_debug_state& d = m->debug;
    const u32 op = peek(m, pc);
    if (d.break_ldbb) {
        const u32 here = 0x10000u | pc;
        if (op == 0x40) {
            if (d.ldbb_resume != here) {
                d.ldbb_resume = here;
                return 1;
            }
        }
        d.ldbb_resume = 0;  // passed: the next visit stops again
    }
    if (d.messages && op == 0x52) {
        char text[512];
        if (GB_Debug_MessageText(m, pc, text, sizeof(text))) {
            if (d.message_sink)
                d.message_sink(text);
            else
                ConsolePrint("%s\n", text);
        }
    }
    return 0;
}

// ---- the profiler ----------------------------------------------------------------------

namespace {

// The memory area of an address: its bounds and the name of its blocks.
struct area {
    u32 lo, hi;
    const char* name;  // null: ROM (named by bank)
};

area area_of(u32 pc)
{
    if (pc < 0x4000)
        return {0x0000, 0x4000, nullptr};
    if (pc < 0x8000)
        return {0x4000, 0x8000, nullptr};
    if (pc < 0xA000)
        return {0x8000, 0xA000, "VRAM"};
    if (pc < 0xC000)
        return {0xA000, 0xC000, "SRAM"};
    if (pc < 0xE000)
        return {0xC000, 0xE000, "WRAM"};
    if (pc < 0xFE00)
        return {0xE000, 0xFE00, "ECHO"};
    if (pc < 0xFF80)
        return {0xFE00, 0xFF80, "OAM"};
    return {0xFF80, 0x10000, "HRAM"};
}

bool label_less(const gb_profile_label& a, const gb_profile_label& b)
{
    return a.bank != b.bank ? a.bank < b.bank : a.address < b.address;
}

void build_index(gb_machine* m)
{
    gb_profile_state& p = m->debug.profile;
    p.labels.clear();
    p.labels.reserve(m->debug.symbols.size());
    for (const gb_symbol& s : m->debug.symbols)
        p.labels.push_back({s.address < 0x8000 ? s.bank : -1, s.address, s.name});
    std::stable_sort(p.labels.begin(), p.labels.end(), label_less);
    p.symbols_seen = m->debug.generation;
}

// The nearest label at or below pc in bank within [lo, pc]: its index, -1 none; *next the
// first label address above pc in that bank below hi (else hi).
int nearest_label(const gb_profile_state& p, int bank, u32 pc, u32 lo, u32 hi, u32* next)
{
    gb_profile_label key{bank, pc, 0};
    auto it = std::upper_bound(p.labels.begin(), p.labels.end(), key, label_less);
    *next = hi;
    if (it != p.labels.end() && it->bank == bank && it->address < hi)
        *next = it->address;
    if (it == p.labels.begin())
        return -1;
    auto prev = it - 1;
    if (prev->bank != bank || prev->address < lo)
        return -1;
    // The first of several labels at one address: the one the file names first.
    while (prev != p.labels.begin() && (prev - 1)->bank == bank && (prev - 1)->address == prev->address)
        --prev;
    return (int)(prev - p.labels.begin());
}

int bucket_for(gb_machine* m, u32 pc)
{
    gb_profile_state& p = m->debug.profile;
    int bank = -1;
    if (pc < 0x8000) {
        bank = GB_Debug_BankInView(m, pc);
        if (bank < 0)
            bank = 0;
    }
    if (p.last_bucket >= 0) {
        const gb_profile_bucket& b = p.buckets[(size_t)p.last_bucket];
        if (b.bank == bank && pc >= b.lo && pc < b.hi)
            return p.last_bucket;
    }
    if (p.symbols_seen != m->debug.generation)
        build_index(m);
    const area a = area_of(pc);
    u32 next = a.hi;
    int label = p.labels.empty() ? -1 : nearest_label(p, bank, pc, a.lo, a.hi, &next);
    // A 32 KB image linked as one bank gives its upper half bank 0.
    if (label < 0 && bank == 1 && pc >= 0x4000 && !p.labels.empty()) {
        u32 next0;
        label = nearest_label(p, 0, pc, a.lo, a.hi, &next0);
        if (label >= 0)
            next = std::min(next, next0);
    }
    u32 lo, hi;
    bool is_label = label >= 0;
    if (is_label) {
        lo = p.labels[(size_t)label].address;
        hi = next;
    } else {
        lo = std::max(a.lo, pc & 0xFF00u);
        hi = std::min(std::min(a.hi, lo + 0x100), next);
    }
    const u64 key = ((u64)is_label << 40) | ((u64)(u32)(bank + 1) << 16) | lo;
    auto found = p.by_key.find(key);
    if (found != p.by_key.end()) {
        gb_profile_bucket& b = p.buckets[(size_t)found->second];
        b.hi = std::max(b.hi, hi);  // the same row, however it was reached
        return found->second;
    }
    gb_profile_bucket b;
    b.lo = lo;
    b.hi = hi;
    b.bank = bank;
    b.is_label = is_label;
    b.cycles = b.calls = 0;
    if (is_label) {
        b.name = &m->debug.symbol_names[p.labels[(size_t)label].name];
    } else {
        char name[24];
        if (a.name)
            snprintf(name, sizeof(name), "%s:%04X", a.name, lo);
        else
            snprintf(name, sizeof(name), "%02X:%04X", (unsigned)bank & 0xFFF, lo);
        b.name = name;
    }
    p.buckets.push_back(b);
    const int index = (int)p.buckets.size() - 1;
    p.by_key.emplace(key, index);
    return index;
}

// The M-cycles since the instruction before, to its row (or to the halted count).
void charge(gb_machine* m)
{
    gb_profile_state& p = m->debug.profile;
    if (!p.have_last)
        return;
    const u32 dots = cycle_dots(m);
    const u64 cycles = (m->gb.Emulator.TotalClocks - p.last_clock) / dots;
    p.last_clock += cycles * dots;
    p.total += cycles;
    if (p.last_halted || p.last_bucket < 0) {
        p.halted += cycles;
    } else {
        p.buckets[(size_t)p.last_bucket].cycles += cycles;
        p.frame_active += cycles;
    }
}

void end_frame(gb_profile_state& p)
{
    if (p.frame_open) {
        const u64 a = p.frame_active;
        p.frame_min = p.frames ? std::min(p.frame_min, a) : a;
        p.frame_max = p.frames ? std::max(p.frame_max, a) : a;
        p.frame_sum += a;
        p.frame_last = a;
        p.frames++;
    }
    p.frame_open = 1;  // the first frame is counted from its start only
    p.frame_active = 0;
}

}  // namespace

static void profile_clear(gb_machine* m);

void gb_profile_step(gb_machine* m, u32 pc)
{
    gb_profile_state& p = m->debug.profile;
    // Another cartridge or symbol file: the rows counted belong to the one before.
    if (p.symbols_seen != m->debug.generation && !p.buckets.empty())
        profile_clear(m);
    charge(m);
    // The frame ends when LY reaches 144 (the start of vertical blank). One during which the
    // LCD was off is left out: it has no vertical blank to wait for.
    const u32 ly = m->gb.Memory.IO_Ports[0x44];
    const u64 now = m->gb.Emulator.TotalClocks;
    if (!(m->gb.Memory.IO_Ports[0x40] & 0x80))
        p.frame_open = 0;
    else if (p.have_last && ly >= 144 && p.last_ly < 144)
        end_frame(p);
    p.last_ly = ly;
    const bool halted = cpu_waits(m);
    if (!halted) {
        const int b = bucket_for(m, pc);
        gb_profile_bucket& row = p.buckets[(size_t)b];
        if (b != p.last_bucket && pc == row.lo)
            row.calls++;
        p.last_bucket = b;
    }
    if (!p.have_last)
        p.last_clock = now;
    p.last_halted = halted;
    p.have_last = 1;
}

// Nothing counted; the index is built at the first row.
static void profile_clear(gb_machine* m)
{
    gb_profile_state& p = m->debug.profile;
    p.buckets.clear();
    p.by_key.clear();
    p.labels.clear();
    p.symbols_seen = m->debug.generation - 1;  // the index is built at the first row
    p.have_last = p.last_halted = 0;
    p.last_bucket = -1;
    p.last_clock = 0;
    p.last_ly = 0;
    p.halted = p.total = p.frame_active = 0;
    p.frames = p.frame_min = p.frame_max = p.frame_sum = p.frame_last = 0;
    p.frame_open = 0;
}

void GB_Profile_Start(gb_machine* m)
{
    profile_clear(m);
    m->debug.profile.on = 1;
    gb_debug_update_watch(m);
}

void GB_Profile_Stop(gb_machine* m)
{
    gb_profile_state& p = m->debug.profile;
    if (p.on)
        charge(m);
    p.on = 0;
    p.have_last = 0;  // a restart without Start goes on from its first instruction
    gb_debug_update_watch(m);
}

int GB_Profile_Running(gb_machine* m) { return m->debug.profile.on; }

int GB_Profile_RowCount(gb_machine* m) { return (int)m->debug.profile.buckets.size(); }

int GB_Profile_Rows(gb_machine* m, gb_profile_row* rows, int max)
{
    gb_profile_state& p = m->debug.profile;
    if (p.on)
        charge(m);
    std::vector<const gb_profile_bucket*> order;
    order.reserve(p.buckets.size());
    for (const gb_profile_bucket& b : p.buckets)
        order.push_back(&b);
    std::stable_sort(order.begin(), order.end(), [](const gb_profile_bucket* a, const gb_profile_bucket* b) {
        if (a->cycles != b->cycles)
            return a->cycles > b->cycles;
        if (a->bank != b->bank)
            return a->bank < b->bank;
        return a->lo < b->lo;
    });
    int n = 0;
    for (const gb_profile_bucket* b : order) {
        if (n >= max)
            break;
        gb_profile_row& r = rows[n++];
        snprintf(r.label, sizeof(r.label), "%s", b->name.c_str());
        r.bank = b->bank;
        r.address = b->lo;
        r.is_label = b->is_label;
        r.cycles = b->cycles;
        r.calls = b->calls;
    }
    return n;
}

void GB_Profile_Summary(gb_machine* m, gb_profile_summary* s)
{
    gb_profile_state& p = m->debug.profile;
    if (p.on)
        charge(m);
    s->total = p.total;
    s->halted = p.halted;
    s->frames = p.frames;
    s->frame_min = p.frame_min;
    s->frame_max = p.frame_max;
    s->frame_avg = p.frames ? (p.frame_sum + p.frames / 2) / p.frames : 0;
    s->frame_last = p.frame_last;
    s->frame_cycles = 17556ull << m->gb.Emulator.DoubleSpeed;
}

// ---- the memory pane's lines -------------------------------------------------------------

void GB_Debug_MemoryLine(gb_machine* m, u32 row_address, char out[GB_MEMLINE_TEXT])
{
    row_address &= 0xFFF0;
    int n = snprintf(out, GB_MEMLINE_TEXT, "%04X: ", row_address);
    char text[17];
    for (u32 i = 0; i < 16; i++) {
        u32 v = peek(m, row_address + i);
        n += snprintf(out + n, (size_t)(GB_MEMLINE_TEXT - n), "%02X ", v);
        text[i] = (v >= 0x20 && v < 0x7F) ? (char)v : '.';
    }
    text[16] = '\0';
    snprintf(out + n, (size_t)(GB_MEMLINE_TEXT - n), " %s", text);
}

int GB_Debug_MemoryLineByte(int column, int* nibble)
{
    if (column < 6 || column >= 6 + 48)
        return -1;
    int k = (column - 6) / 3, within = (column - 6) % 3;
    if (within == 2)
        return -1;
    if (nibble)
        *nibble = within;
    return k;
}
