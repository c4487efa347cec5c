// Disassembler, symbol files, breakpoints and the pictures of video memory.
#include "debug.h"
#include "instance.h"
#include "misuse.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "memory.h"
#include "opcodes.h"
#include "schedule.h"
#include "util.h"
#include "vantle/host.h"
#include "video.h"

// ---- code and data -------------------------------------------------------------

// By 4 KB block: 1 code, 0 data, -1 mixed (the header in the first, I/O in the last).
static const int iscode[16] = {-1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, -1};

static inline u32 peek(gb_machine* m, u32 address) { return GB_Debug_ReadMemory(m, address); }

static inline int instruction_length(u32 opcode)
{
    int code = gb_opcodes[opcode & 0xFF].operand;
    return code == 3 ? 2 : code + 1;
}

int get_address_is_code(u32 address)
{
    address &= 0xFFFF;
    int kind = iscode[address >> 12];
    if (kind >= 0)
        return kind;
    if (address < 0x1000)
        return (address >= 0x0104 && address <= 0x014F) ? 0 : 1;
    return (address >= 0xFF00 && address <= 0xFF7F) ? 0 : 1;
}

int get_address_increment(gb_machine* m, u32 address)
{
    address &= 0xFFFF;
    int kind = iscode[address >> 12];
    if (kind == 0)
        return 1;
    if (kind < 0) {
        if (address < 0x1000) {
            if (address >= 0x0104 && address <= 0x014F)
                return 1;
        } else if (address < 0xFF80) {
            return 1;  // echo RAM, OAM, I/O: stepped over a byte at a time
        }
    }
    return instruction_length(peek(m, address));
}

// ---- decoding ------------------------------------------------------------------

static bool is_jump_or_call(u32 opcode)
{
    // clang-format off
    switch (opcode) {
    case 0xC2: case 0xC3: case 0xCA: case 0xD2: case 0xDA:
    case 0xC4: case 0xCC: case 0xCD: case 0xD4: case 0xDC:
    case 0x18: case 0x20: case 0x28: case 0x30: case 0x38:
        return true;
    default:
        return false;
    }
    // clang-format on
}

// The entry's format with its "%04X" replaced by a label (the label is never a format).
static void format_with_label(char* out, int size, const char* format, const char* label)
{
    const char* hole = strstr(format, "%04X");
    if (!hole) {
        snprintf(out, (size_t)size, "%s", format);
        return;
    }
    snprintf(out, (size_t)size, "%.*s%s%s", (int)(hole - format), format, label, hole + 4);
}

// The mnemonic text and the length; bytes[] gets the instruction's bytes. 0: past memory.
static int decode(gb_machine* m, u32 a, char* out, int size, int with_labels, u32 bytes[3])
{
    out[0] = '\0';
    u32 op = peek(m, a);
    bytes[0] = op;
    const char* format = gb_opcodes[op].format;
    switch (gb_opcodes[op].operand) {
    case 0:
        snprintf(out, (size_t)size, "%s", format);
        return 1;
    case 1: {
        if (a + 1 > 0xFFFF)
            return 0;
        u32 b = peek(m, a + 1);
        bytes[1] = b;
        if (op == 0x10)
            snprintf(out, (size_t)size, "%s", b == 0 ? "stop" : "stop (corrupted)");
        else if (op == 0xCB)
            snprintf(out, (size_t)size, "%s", gb_opcodes_cb[b].format);
        else
            snprintf(out, (size_t)size, format, b);
        return 2;
    }
    case 2: {
        if (a + 1 > 0xFFFE)
            return 0;
        u32 lo = peek(m, a + 1), hi = peek(m, a + 2);
        bytes[1] = lo;
        bytes[2] = hi;
        u32 value = lo + 256 * hi;
        const char* label = with_labels && is_jump_or_call(op) ? GB_Debug_SymbolInView(m, value) : nullptr;
        if (label)
            format_with_label(out, size, format, label);
        else
            snprintf(out, (size_t)size, format, value);
        return 3;
    }
    default: {  // 3: relative jump
        if (a + 1 > 0xFFFF)
            return 0;
        u32 d = peek(m, a + 1);
        bytes[1] = d;
        u32 target = (a + 2 + (u32)(s32)(s8)d) & 0xFFFF;
        const char* label = with_labels ? GB_Debug_SymbolInView(m, target) : nullptr;
        if (label)
            format_with_label(out, size, format, label);
        else
            snprintf(out, (size_t)size, format, target);
        return 2;
    }
    }
}

int GB_Debug_Decode(gb_machine* m, u32 address, char* out, int size, int with_labels)
{
    if (size <= 0)
        return 0;
    u32 bytes[3];
    return decode(m, address & 0xFFFF, out, size, with_labels, bytes);
}

u32 GB_Debug_ListingStart(gb_machine* m, u32 pc)
{
    pc &= 0xFFFF;
    if (pc <= 10)
        return 0;
    u32 target = pc >= 18 ? pc - 18 : 0;
    u32 a = 0;
    while (a < target)
        a += (u32)get_address_increment(m, a);
    while (a < pc) {
        int steps = 0;
        for (u32 b = a; b < pc && steps <= 5; steps++)
            b += (u32)get_address_increment(m, b);
        if (steps <= 5)
            break;
        a += (u32)get_address_increment(m, a);
    }
    return a;
}

int GB_Debug_Listing(gb_machine* m, u32 pc, gb_listing_line lines[GB_LISTING_LINES])
{
    pc &= 0xFFFF;
    u32 a = GB_Debug_ListingStart(m, pc);
    bool reached = false;
    int n = 0;
    while (n < GB_LISTING_LINES && a <= 0xFFFF) {
        gb_listing_line& line = lines[n];
        line.current = 0;
        if (a == pc) {
            line.current = 1;
            reached = true;
        } else if (!reached && a > pc) {
            a = pc;
            line.current = 1;
            reached = true;
        }
        line.address = a;
        line.label = GB_Debug_SymbolInView(m, a);
        if (!line.current && !get_address_is_code(a)) {
            snprintf(line.text, sizeof(line.text), "%04X:%02X       - DATA -", a, peek(m, a));
            a += 1;
            n++;
            continue;
        }
        char text[GB_LISTING_TEXT - 24];  // room for the address and bytes in front
        u32 bytes[3];
        int length = decode(m, a, text, sizeof(text), 1, bytes);
        if (length == 0)
            break;
        if (length == 1)
            snprintf(line.text, sizeof(line.text), "%04X:%02X       %s", a & 0xFFFF, bytes[0] & 0xFF, text);
        else if (length == 2)
            snprintf(line.text, sizeof(line.text), "%04X:%02X%02X     %s", a & 0xFFFF, bytes[0] & 0xFF, bytes[1] & 0xFF,
                     text);
        else
            snprintf(line.text, sizeof(line.text), "%04X:%02X%02X%02X   %s", a & 0xFFFF, bytes[0] & 0xFF,
                     bytes[1] & 0xFF, bytes[2] & 0xFF, text);
        a += (u32)length;
        n++;
    }
    return n;
}

// ---- symbols -------------------------------------------------------------------

void GB_Debug_SymbolsClear(gb_machine* m)
{
    std::vector<gb_symbol>().swap(m->debug.symbols);
    m->debug.generation++;
    std::vector<char>().swap(m->debug.symbol_names);
}

int GB_Debug_SymbolsCount(gb_machine* m) { return (int)m->debug.symbols.size(); }

// Hex digits from *p up to a stop character; false when there are none or too many.
static bool read_hex(const char** p, const char* end, int max_digits, u32* value)
{
    u32 v = 0;
    int n = 0;
    while (*p < end && gb_hex_digit(**p) >= 0) {
        if (++n > max_digits)
            return false;
        v = v * 16 + (u32)gb_hex_digit(**p);
        (*p)++;
    }
    *value = v;
    return n > 0;
}

static inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

int GB_Debug_SymbolsParse(gb_machine* m, const char* text, u32 length, char* error, int size)
{
    std::vector<gb_symbol> table;
    std::vector<char> names;
    const char* p = text;
    const char* end = text + length;
    bool in_labels = true;  // RGBDS files have no sections
    int line_no = 0;
    auto fail = [&](const char* what) {
        if (error && size > 0)
            snprintf(error, (size_t)size, "line %d: %s", line_no, what);
        GB_Debug_SymbolsClear(m);
        return -1;
    };
    while (p < end) {
        line_no++;
        const char* eol = (const char*)memchr(p, '\n', (size_t)(end - p));
        if (!eol)
            eol = end;
        const char* line_end = eol;
        if (memchr(p, '\0', (size_t)(line_end - p)))
            return fail("not a text file");
        const char* semi = (const char*)memchr(p, ';', (size_t)(line_end - p));
        if (semi)
            line_end = semi;
        while (p < line_end && is_blank(*p))
            p++;
        while (line_end > p && is_blank(line_end[-1]))
            line_end--;
        if (p < line_end) {
            if (*p == '[') {
                in_labels = (line_end - p == 8 && memcmp(p, "[labels]", 8) == 0);
            } else if (in_labels) {
                u32 bank = 0, address = 0;
                if (!read_hex(&p, line_end, 4, &bank) || p >= line_end || *p != ':')
                    return fail("expected BB:AAAA and a label");
                p++;
                if (!read_hex(&p, line_end, 4, &address) || address > 0xFFFF || p >= line_end || !is_blank(*p))
                    return fail("expected BB:AAAA and a label");
                while (p < line_end && is_blank(*p))
                    p++;
                const char* name = p;
                while (p < line_end && !is_blank(*p))
                    p++;
                if (p != line_end)
                    return fail("a label holds no blanks");
                if (p - name > GB_SYM_MAX_NAME)
                    return fail("label too long");
                if ((int)table.size() >= GB_SYM_MAX_COUNT)
                    return fail("too many labels");
                // Labels reach terminals and GTK widgets: kept in printable ASCII only,
                // so that one holding escape codes or bytes that are no UTF-8 runs nothing.
                size_t at = names.size();
                table.push_back({address, (int)bank, (u32)at});
                names.insert(names.end(), name, p);
                GB_MakePrintable(names.data() + at, (size_t)(p - name));
                names.push_back('\0');
            }
        }
        p = eol + 1;
    }
    std::stable_sort(table.begin(), table.end(),
                     [](const gb_symbol& a, const gb_symbol& b) { return a.address < b.address; });
    m->debug.symbols.swap(table);
    m->debug.symbol_names.swap(names);
    m->debug.generation++;
    return (int)m->debug.symbols.size();
}

int GB_Debug_SymbolsLoadBeside(gb_machine* m, const char* rom_path)
{
    GB_Debug_SymbolsClear(m);
    if (!rom_path || !*rom_path)
        return 0;
    size_t len = strlen(rom_path);
    const char* slash = strrchr(rom_path, '/');
    const char* dot = strrchr(rom_path, '.');
    size_t stem = (dot && (!slash || dot > slash)) ? (size_t)(dot - rom_path) : len;
    std::vector<char> path(stem + 5);
    memcpy(path.data(), rom_path, stem);
    memcpy(path.data() + stem, ".sym", 5);

    // No file beside the cartridge is the usual case: nothing to say.
    struct stat st;
    if (stat(path.data(), &st) != 0 && errno == ENOENT)
        return 0;
    // Only a regular file of at most GB_SYM_MAX_FILE bytes: never a pipe or a device.
    void* data = nullptr;
    unsigned int size = 0;
    std::string reason;
    if (!GB_ReadFile(path.data(), GB_SYM_MAX_FILE, &data, &size, &reason) && reason != "it is empty") {
        ConsolePrint("[!]Symbol file %s ignored: %s.\n", path.data(), reason.c_str());
        return -1;
    }
    char error[96];
    int count = GB_Debug_SymbolsParse(m, (const char*)data, size, error, sizeof(error));
    free(data);
    if (count < 0) {
        ConsolePrint("[!]Symbol file %s ignored: %s.\n", path.data(), error);
        return -1;
    }
    ConsolePrint("Symbols: %d loaded from %s\n", count, path.data());
    return count;
}

int GB_Debug_BankInView(gb_machine* m, u32 address)
{
    const gb_memory& mem = m->gb.Memory;
    address &= 0xFFFF;
    if (address >= 0x8000 || !mem.ROM_Switch[0])
        return -1;
    const u8* p = address < 0x4000 ? mem.ROM_Base : mem.ROM_Curr;
    if (!p)
        return -1;
    return (int)((p - mem.ROM_Switch[0]) / 0x4000);
}

// Index of the first symbol at the address.
static size_t first_at(gb_machine* m, u32 address)
{
    auto it = std::lower_bound(m->debug.symbols.begin(), m->debug.symbols.end(), address,
                               [](const gb_symbol& s, u32 a) { return s.address < a; });
    return (size_t)(it - m->debug.symbols.begin());
}

const char* GB_Debug_SymbolAt(gb_machine* m, int bank, u32 address)
{
    address &= 0xFFFF;
    for (size_t i = first_at(m, address); i < m->debug.symbols.size() && m->debug.symbols[i].address == address; i++)
        if (bank < 0 || m->debug.symbols[i].bank == bank)
            return &m->debug.symbol_names[m->debug.symbols[i].name];
    return nullptr;
}

const char* GB_Debug_SymbolInView(gb_machine* m, u32 address)
{
    if (m->debug.symbols.empty())
        return nullptr;
    address &= 0xFFFF;
    int bank = GB_Debug_BankInView(m, address);
    if (bank < 0)  // RAM: the bank in a symbol file is the RAM bank; any will do
        return GB_Debug_SymbolAt(m, -1, address);
    const char* label = GB_Debug_SymbolAt(m, bank, address);
    // A 32 KB image linked as one bank writes bank 0 for the upper half too.
    if (!label && address >= 0x4000 && bank == 1)
        label = GB_Debug_SymbolAt(m, 0, address);
    return label;
}

int GB_Debug_SymbolFind(gb_machine* m, const char* name, int* bank, u32* address)
{
    if (!name || !*name)
        return 0;
    for (const gb_symbol& s : m->debug.symbols)
        if (strcmp(&m->debug.symbol_names[s.name], name) == 0) {
            if (bank)
                *bank = s.bank;
            if (address)
                *address = s.address;
            return 1;
        }
    return 0;
}

// ---- breakpoints ---------------------------------------------------------------

void gb_debug_update_watch(gb_machine* m)
{
    int active = 0;
    for (int i = 0; i < m->debug.breakpoint_count && !active; i++)
        active = m->debug.breakpoints[i].active;
    const gb_debug_state& d = m->debug;
    const bool each = active || d.pc_hook != nullptr || d.messages || d.break_ldbb || d.profile.on;
    m->debug.pc_watch = (each ? GB_PC_WATCH_BREAK : 0) | (gb_misuse_wants_pc(m->debug.misuse) ? GB_PC_WATCH_MISUSE : 0);
    gb_sched_attention_update(m);  // the CPU sees the change at its next step, even mid-run
}

void GB_Debug_Breakpoint_Create_Array(gb_machine* m, int count)
{
    free(m->debug.breakpoints);
    m->debug.breakpoints = nullptr;
    m->debug.breakpoint_count = 0;
    if (count > 0) {
        m->debug.breakpoints = (gb_breakpoint*)calloc((size_t)count, sizeof(gb_breakpoint));
        if (m->debug.breakpoints) {
            m->debug.breakpoint_count = count;
            for (int i = 0; i < count; i++)
                m->debug.breakpoints[i].bank = -1;
        }
    }
    gb_debug_update_watch(m);
}

void GB_Debug_Breakpoint_Set(gb_machine* m, int index, int active, u32 address, const char* description)
{
    if (index < 0 || index >= m->debug.breakpoint_count)
        return;
    gb_breakpoint& b = m->debug.breakpoints[index];
    b.active = active ? 1 : 0;
    b.address = address & 0xFFFF;
    b.bank = -1;
    memset(b.description, 0, sizeof(b.description));
    if (description)
        strncpy(b.description, description, sizeof(b.description) - 1);
    gb_debug_update_watch(m);
}

void GB_Debug_Breakpoint_SetBank(gb_machine* m, int index, int bank)
{
    if (index >= 0 && index < m->debug.breakpoint_count)
        m->debug.breakpoints[index].bank = bank < 0 ? -1 : bank;
}

void GB_Debug_Breakpoint_Get(gb_machine* m, int index, int* active, u32* address, const char** description)
{
    if (index < 0 || index >= m->debug.breakpoint_count)
        return;
    const gb_breakpoint& b = m->debug.breakpoints[index];
    if (active)
        *active = b.active;
    if (address)
        *address = b.address;
    if (description)
        *description = b.description;
}

int GB_Debug_Breakpoint_Count(gb_machine* m) { return m->debug.breakpoint_count; }

int GB_Debug_Breakpoint_Check(gb_machine* m, u32 address)
{
    address &= 0xFFFF;
    if (m->debug.profile.on)
        gb_profile_step(m, address);
    if (gb_misuse_wants_pc(m->debug.misuse) && gb_misuse_instruction(m, address))
        return 1;
    if ((m->debug.messages | m->debug.break_ldbb) && gb_debug_program_hooks(m, address))
        return 1;
    if (m->debug.pc_hook && m->debug.pc_hook(address))
        return 1;
    for (int i = 0; i < m->debug.breakpoint_count; i++) {
        const gb_breakpoint& b = m->debug.breakpoints[i];
        if (!b.active || b.address != address)
            continue;
        if (b.bank >= 0 && GB_Debug_BankInView(m, address) != b.bank)
            continue;
        if (b.description[0])
            DebugMessage("%s", b.description);
        return 1;
    }
    return 0;
}

void GB_Debug_SetPCHook(gb_machine* m, gb_debug_pc_hook_fn hook)
{
    m->debug.pc_hook = hook;
    gb_debug_update_watch(m);
}

void GB_Debug_Breakpoint_AddressText(gb_machine* m, const char* typed, char out[5], int* bank)
{
    if (bank)
        *bank = -1;
    strcpy(out, "0000");
    if (!typed || !*typed)
        return;
    size_t n = strlen(typed);
    bool hex = true;
    for (size_t i = 0; i < n && hex; i++)
        hex = gb_hex_digit(typed[i]) >= 0;
    if (hex) {
        const char* tail = typed + (n > 4 ? n - 4 : 0);
        size_t k = strlen(tail);
        for (size_t i = 0; i < k; i++) {
            char c = tail[i];
            out[4 - k + i] = (c >= 'a' && c <= 'f') ? (char)(c - 'a' + 'A') : c;
        }
        return;
    }
    int label_bank;
    u32 address;
    if (GB_Debug_SymbolFind(m, typed, &label_bank, &address)) {
        snprintf(out, 5, "%04X", address & 0xFFFF);
        if (bank)
            *bank = address < 0x8000 ? label_bank : -1;
    }
}

int GB_Debug_ParseLocation(gb_machine* m, const char* text, u32* address, int* bank)
{
    if (!text || !*text)
        return 0;
    int label_bank;
    u32 value;
    if (GB_Debug_SymbolFind(m, text, &label_bank, &value)) {
        *address = value;
        *bank = value < 0x8000 ? label_bank : -1;
        return 1;
    }
    const char* p = text;
    const char* end = text + strlen(text);
    if (end - p > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    u32 first;
    if (!read_hex(&p, end, 4, &first))
        return 0;
    if (p == end) {
        *address = first;
        *bank = -1;
        return 1;
    }
    u32 second;
    if (*p != ':' || (p++, !read_hex(&p, end, 4, &second)) || p != end)
        return 0;
    *address = second;
    *bank = second < 0x8000 ? (int)first : -1;
    return 1;
}

// ---- the editor's working copy ---------------------------------------------------

static char* copy_text(const char* text)
{
    if (!text)
        text = "";
    size_t n = strlen(text) + 1;
    char* c = (char*)malloc(n);
    if (c)
        memcpy(c, text, n);
    return c;
}

static gb_break_row* append_row(gb_break_edit* e)
{
    if (e->count == e->capacity) {
        int cap = e->capacity ? e->capacity * 2 : 16;
        gb_break_row* rows = (gb_break_row*)realloc(e->rows, (size_t)cap * sizeof(gb_break_row));
        if (!rows)
            return nullptr;
        e->rows = rows;
        e->capacity = cap;
    }
    gb_break_row* r = &e->rows[e->count++];
    memset(r, 0, sizeof(*r));
    r->bank = -1;
    return r;
}

void GB_Debug_BreakEdit_Open(gb_machine* m, gb_break_edit* e)
{
    e->rows = nullptr;
    e->count = e->capacity = 0;
    for (int i = 0; i < m->debug.breakpoint_count; i++) {
        gb_break_row* r = append_row(e);
        if (!r)
            break;
        const gb_breakpoint& b = m->debug.breakpoints[i];
        r->active = b.active == 1;
        snprintf(r->address, sizeof(r->address), "%04X", b.address & 0xFFFF);
        r->bank = b.bank;
        r->description = copy_text(b.description);
    }
}

int GB_Debug_BreakEdit_Add(gb_break_edit* e)
{
    gb_break_row* r = append_row(e);
    if (!r)
        return -1;
    strcpy(r->address, "0000");
    r->description = copy_text("Description...");
    return e->count - 1;
}

void GB_Debug_BreakEdit_Remove(gb_break_edit* e, int row)
{
    if (row < 0 || row >= e->count)
        return;
    free(e->rows[row].description);
    memmove(&e->rows[row], &e->rows[row + 1], (size_t)(e->count - row - 1) * sizeof(gb_break_row));
    e->count--;
}

void GB_Debug_BreakEdit_Toggle(gb_break_edit* e, int row)
{
    if (row >= 0 && row < e->count)
        e->rows[row].active = !e->rows[row].active;
}

void GB_Debug_BreakEdit_SetAddress(gb_machine* m, gb_break_edit* e, int row, const char* typed)
{
    if (row >= 0 && row < e->count)
        GB_Debug_Breakpoint_AddressText(m, typed, e->rows[row].address, &e->rows[row].bank);
}

void GB_Debug_BreakEdit_SetDescription(gb_break_edit* e, int row, const char* text)
{
    if (row < 0 || row >= e->count)
        return;
    char* c = copy_text(text);
    if (!c)
        return;
    free(e->rows[row].description);
    e->rows[row].description = c;
}

void GB_Debug_BreakEdit_Free(gb_break_edit* e)
{
    for (int i = 0; i < e->count; i++)
        free(e->rows[i].description);
    free(e->rows);
    e->rows = nullptr;
    e->count = e->capacity = 0;
}

void GB_Debug_BreakEdit_Close(gb_machine* m, gb_break_edit* e)
{
    GB_Debug_Breakpoint_Create_Array(m, e->count);
    for (int i = 0; i < e->count; i++) {
        const gb_break_row& r = e->rows[i];
        GB_Debug_Breakpoint_Set(m, i, r.active ? 1 : 0, (u32)asciihextoint(r.address), r.description);
        GB_Debug_Breakpoint_SetBank(m, i, r.bank);
    }
    GB_Debug_BreakEdit_Free(e);
}

// ---- pictures of video memory ------------------------------------------------------

static const u8 gb_pal_colors[4][3] = {{255, 255, 255}, {168, 168, 168}, {80, 80, 80}, {0, 0, 0}};

static inline void put_rgb(u8* rgb, int stride, int x, int y, int r, int g, int b)
{
    u8* p = rgb + y * stride + x * 3;
    p[0] = (u8)r;
    p[1] = (u8)g;
    p[2] = (u8)b;
}

static inline void put_grey_level(u8* rgb, int stride, int x, int y, int color)
{
    put_rgb(rgb, stride, x, y, gb_pal_colors[color][0], gb_pal_colors[color][1], gb_pal_colors[color][2]);
}

static inline void put_gbc(u8* rgb, int stride, int x, int y, u32 value)
{
    put_rgb(rgb, stride, x, y, (int)(value & 0x1F) * 8, (int)((value >> 5) & 0x1F) * 8,
            (int)((value >> 10) & 0x1F) * 8);
}

// Colour number of pixel (col, row) of the tile whose 16 bytes start at data.
static inline int tile_pixel(const u8* data, int col, int row)
{
    u32 lo = data[row * 2], hi = data[row * 2 + 1];
    int bit = 7 - col;
    return (int)(((lo >> bit) & 1) | (((hi >> bit) & 1) << 1));
}

static inline const u8* vram_bank(gb_machine* m, int bank) { return m->gb.Memory.VideoRAM + (bank ? 0x2000 : 0); }

void GB_Debug_Print_Tiles(gb_machine* m, u8* rgb, int stride, int bank)
{
    const u8* vram = vram_bank(m, bank);
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 128; x++) {
            int tile = (y / 8) * 16 + x / 8;
            put_grey_level(rgb, stride, x, y, tile_pixel(vram + tile * 16, x % 8, y % 8));
        }
}

void GB_Debug_Print_Zoomed_Tile(gb_machine* m, u8* rgb, int stride, int bank, int tile)
{
    if (tile < 0 || tile > 383)
        tile = 0;
    const u8* data = vram_bank(m, bank) + tile * 16;
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++)
            put_grey_level(rgb, stride, x, y, tile_pixel(data, x / 8, y / 8));
}

static u32 map_base(int map) { return map ? 0x1C00 : 0x1800; }

// VRAM offset of tile number n under the addressing mode.
static u32 tile_offset(u32 n, int tile_base)
{
    if (!tile_base)
        return n * 16;
    return n < 128 ? 0x1000 + n * 16 : 0x0800 + (n - 128) * 16;
}

void GB_Debug_Get_Map_Info(gb_machine* m, int x, int y, int map, u32* tile, u32* info)
{
    u32 cell = map_base(map) + (u32)(y & 31) * 32 + (u32)(x & 31);
    if (tile)
        *tile = m->gb.Memory.VideoRAM[cell];
    if (info)
        *info = m->gb.Emulator.CGBEnabled ? m->gb.Memory.VideoRAM[0x2000 + cell] : 0;
}

void GB_Debug_Print_Map(gb_machine* m, u8* rgb, int stride, int map, int tile_base)
{
    const bool colour = m->gb.Emulator.CGBEnabled != 0;
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            u32 tile, info;
            GB_Debug_Get_Map_Info(m, x / 8, y / 8, map, &tile, &info);
            int row = y % 8, col = x % 8;
            if (colour) {
                if (info & 0x40)
                    row = 7 - row;
                if (info & 0x20)
                    col = 7 - col;
            }
            const u8* data = vram_bank(m, colour && (info & 0x08)) + tile_offset(tile, tile_base);
            int c = tile_pixel(data, col, row);
            if (colour)
                put_gbc(rgb, stride, x, y, gbc_getbgpalcolor(m, (int)(info & 7), c));
            else
                put_grey_level(rgb, stride, x, y, c);
        }
}

void GB_Debug_Get_Sprite_Info(gb_machine* m, int sprite, u8* x, u8* y, u8* tile, u8* info)
{
    if (sprite < 0 || sprite > 39)
        sprite = 0;
    const u8* oam = m->gb.Memory.ObjAttrMem + sprite * 4;
    if (y)
        *y = oam[0];
    if (x)
        *x = oam[1];
    if (tile)
        *tile = oam[2];
    if (info)
        *info = oam[3];
}

static void checkerboard(u8* rgb, int stride, int w, int h)
{
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int g = ((x ^ y) & 4) == 0 ? 128 : 192;
            put_rgb(rgb, stride, x, y, g, g, g);
        }
}

// Draws a sprite with each source pixel as a scale x scale block at (left, top);
// hatch: the sprite is not visible, every pixel on the hatch lines is red.
static void draw_sprite(gb_machine* m, u8* rgb, int stride, int sprite, int left, int top, int scale, bool with_hatch)
{
    u8 sx, sy, tile, info;
    GB_Debug_Get_Sprite_Info(m, sprite, &sx, &sy, &tile, &info);
    const bool colour = m->gb.Emulator.CGBEnabled != 0;
    const int height = (m->gb.Memory.IO_Ports[0x40] & 0x04) ? 16 : 8;
    u32 number = height == 16 ? (tile & 0xFEu) : tile;
    const u8* data = vram_bank(m, colour && (info & 0x08)) + number * 16;
    bool visible = sx >= 1 && sx <= 167 && (height == 16 ? (sy >= 1 && sy <= 159) : (sy >= 9 && sy <= 151));
    bool hatch = with_hatch && !visible;
    u32 obp = m->gb.Memory.IO_Ports[(info & 0x10) ? 0x49 : 0x48];
    for (int r = 0; r < height; r++) {
        int src_row = (info & 0x40) ? height - 1 - r : r;
        for (int c = 0; c < 8; c++) {
            int src_col = (info & 0x20) ? 7 - c : c;
            int n = tile_pixel(data + (src_row / 8) * 16, src_col, src_row % 8);
            for (int k = 0; k < scale; k++)
                for (int i = 0; i < scale; i++) {
                    int ox = scale * c + i, oy = scale * r + k;
                    if (hatch && ((ox ^ oy) & 3) == 0) {
                        put_rgb(rgb, stride, left + ox, top + oy, 255, 0, 0);
                        continue;
                    }
                    if (n == 0)
                        continue;
                    if (colour)
                        put_gbc(rgb, stride, left + ox, top + oy, gbc_getsprpalcolor(m, (int)(info & 7), n));
                    else
                        put_grey_level(rgb, stride, left + ox, top + oy, (int)((obp >> (2 * n)) & 3));
                }
        }
    }
}

void GB_Debug_Print_Sprites(gb_machine* m, u8* rgb, int stride)
{
    checkerboard(rgb, stride, 256, 256);
    for (int i = 0; i < 40; i++)
        draw_sprite(m, rgb, stride, i, 8 + 32 * (i % 8), 10 + 52 * (i / 8), 2, true);
}

void GB_Debug_Print_Zoomed_Sprite(gb_machine* m, u8* rgb, int stride, int sprite)
{
    checkerboard(rgb, stride, 64, 128);
    draw_sprite(m, rgb, stride, sprite, 0, 0, 8, false);
}

void GB_Debug_Get_Palette(gb_machine* m, int is_sprite, int pal, int color, int* red, int* green, int* blue)
{
    pal &= 7;
    color &= 3;
    const gb_emulator& e = m->gb.Emulator;
    const u8* io = m->gb.Memory.IO_Ports;
    u32 value;
    if (e.CGBEnabled) {
        value = is_sprite ? gbc_getsprpalcolor(m, pal, color) : gbc_getbgpalcolor(m, pal, color);
    } else if (pal > (is_sprite ? 1 : 0)) {
        *red = *green = *blue = 0;
        return;
    } else {
        u32 reg = is_sprite ? io[0x48 + pal] : io[0x47];
        int shade = (int)((reg >> (2 * color)) & 3);
        if (!e.gbc_in_gb_mode) {
            *red = gb_pal_colors[shade][0];
            *green = gb_pal_colors[shade][1];
            *blue = gb_pal_colors[shade][2];
            return;
        }
        value = is_sprite ? gbc_getsprpalcolor(m, pal, shade) : gbc_getbgpalcolor(m, 0, shade);
    }
    *red = (int)(value & 0x1F) * 8;
    *green = (int)((value >> 5) & 0x1F) * 8;
    *blue = (int)((value >> 10) & 0x1F) * 8;
}

void GB_Debug_Print_Palettes(gb_machine* m, u8* rgb, int stride, int is_sprite)
{
    for (int p = 0; p < 8; p++)
        for (int c = 0; c < 4; c++) {
            int r, g, b;
            GB_Debug_Get_Palette(m, is_sprite, p, c, &r, &g, &b);
            for (int y = 0; y < 28; y++)
                for (int x = 0; x < 28; x++)
                    put_rgb(rgb, stride, c * 28 + x, p * 28 + y, r, g, b);
        }
}

void GB_Debug_TileClickText(int bank, int x, int y, char* out, int size, int* tile_out)
{
    int col = std::min(std::max(x - 4, 0) / 8, 15);
    int row = std::min(std::max(y - 4, 0) / 8, 23);
    int tile = row * 16 + col;
    snprintf(out, (size_t)size, bank ? "Bank: 1\nTile: %d(%d)\nAddr: 0x%04x" : "Bank: 0\nTile: %d(%d)\nAddr: 0x%04x",
             tile, tile >= 256 ? tile - 256 : tile, 0x8000 + tile * 16);
    if (tile_out)
        *tile_out = tile;
}

void GB_Debug_MapClickText(gb_machine* m, int map, int x, int y, char* out, int size)
{
    int col = std::min(std::max(x, 0) / 8, 31);
    int row = y - 1 < 0 ? 0 : std::min((y - 1) / 8, 31);
    u32 tile, info;
    GB_Debug_Get_Map_Info(m, col, row, map, &tile, &info);
    static const char* const flips[4] = {"--", "H-", "-V", "HV"};
    snprintf(out, (size_t)size, "Pos: %d,%d\nAddr: 0x%04x\nTile: %d (%d)\nFlip: %s\nPal: %d\nPrio: %d", col, row,
             (map ? 0x9C00 : 0x9800) + row * 32 + col, (int)tile, (int)((info >> 3) & 1),
             flips[((info >> 5) & 1) | ((info >> 5) & 2)], (int)(info & 7), (int)((info >> 7) & 1));
}

void GB_Debug_SpriteClickText(gb_machine* m, int x, int y, char* out, int size, int* sprite_out)
{
    int col = x - 1 < 0 ? 0 : std::min((x - 1) / 32, 7);
    int row = std::min(std::max(y - 1, 0) / 52, 4);
    int sprite = row * 8 + col;
    u8 sx, sy, tile, info;
    GB_Debug_Get_Sprite_Info(m, sprite, &sx, &sy, &tile, &info);
    const bool colour = m->gb.Emulator.CGBEnabled != 0;
    char attr[4] = {(info & 0x20) ? 'H' : '-', (info & 0x40) ? 'V' : '-', (info & 0x80) ? 'P' : '-', '\0'};
    snprintf(out, (size_t)size, "Number: %d\nTile: %d(%d)\nPal: %d\nPos: %d,%d\nAttr: %s", sprite, tile,
             colour ? (info >> 3) & 1 : 0, colour ? info & 7 : (info >> 4) & 1, sx, sy, attr);
    if (sprite_out)
        *sprite_out = sprite;
}

void GB_Debug_PaletteClickText(gb_machine* m, int is_sprite, int x, int y, char* out, int size)
{
    unsigned pal = std::min((unsigned)((y + 1) / 28), 7u);
    unsigned color = std::min((unsigned)(x / 28), 3u);
    int r, g, b;
    GB_Debug_Get_Palette(m, is_sprite, (int)pal, (int)color, &r, &g, &b);
    snprintf(out, (size_t)size,
             is_sprite ? "Type: Spr\n\nPalette: %d\nColor: %d\n\nRed: %d\nGreen: %d\nBlue: %d"
                       : "Type: Bg\n\nPalette: %d\nColor: %d\n\nRed: %d\nGreen: %d\nBlue: %d",
             (int)pal, (int)color, r / 8, g / 8, b / 8);
}

// ---- texts of the debugger panes -----------------------------------------------------

void GB_Debug_RegistersText(gb_machine* m, char* out, int size)
{
    const gb_cpu& cpu = m->gb.CPU;
    u32 f = cpu.Reg8.F;
    snprintf(out, (size_t)size, "AF:%04X\nBC:%04X\nDE:%04X\nHL:%04X\nSP:%04X\nPC:%04X\n\nC:%d  H:%d\nN:%d  Z:%d",
             cpu.Reg16.AF & 0xFFFF, cpu.Reg16.BC & 0xFFFF, cpu.Reg16.DE & 0xFFFF, cpu.Reg16.HL & 0xFFFF,
             cpu.Reg16.SP & 0xFFFF, cpu.Reg16.PC & 0xFFFF, (int)((f >> 4) & 1), (int)((f >> 5) & 1),
             (int)((f >> 6) & 1), (int)((f >> 7) & 1));
}

int GB_Debug_StackLines(gb_machine* m, char lines[14][16])
{
    int sp = (int)(m->gb.CPU.Reg16.SP & 0xFFFF);
    int at_sp = -1;
    for (int i = 0; i < 14; i++) {
        int a = sp + 14 - 2 * i;
        if (a < 0 || a >= 0xFFFF) {
            lines[i][0] = '\0';
            continue;
        }
        u32 word = peek(m, (u32)a) | (peek(m, (u32)a + 1) << 8);
        snprintf(lines[i], 16, "%04X:%04X", a, word);
        if (a == sp)
            at_sp = i;
    }
    return at_sp;
}

u32 GB_Debug_MemoryFirstRow(u32 base) { return std::min(base & 0xFFF0u, 0xFF70u); }

void GB_Debug_MemoryRowText(gb_machine* m, u32 row_address, char out[64])
{
    row_address &= 0xFFF0;
    int n = snprintf(out, 64, "%04X:", row_address);
    for (u32 i = 0; i < 16 && n < 60; i++)
        n += snprintf(out + n, (size_t)(64 - n), (i & 1) && i != 15 ? "%02X " : "%02X", peek(m, row_address + i));
}
