// Cheat codes.
//
// GameShark: eight hex digits ttvvaaaa, type, value and the address low byte first. The
// adapter hooked the VBlank interrupt and wrote its values each frame; here they are written
// when a frame's run ends, which is at the start of VBlank.
//
// Game Genie: ABC-DEF or ABC-DEF-GHI. AB the new byte; FCDE the address XOR 0xF000; GI the
// old byte, XOR 0xBA and rotated left by two; H is not used. The adapter sits on the cartridge
// bus and sees only the 15-bit address: a six-digit code patches that address in every ROM
// bank, a nine-digit one only where the byte the cartridge gives equals the old byte, which is
// how a code picks one bank. The image is never changed: the bus (core/memory.cpp) asks
// gb_cheat_rom_byte while a patch is in force, and the CPU's direct code pointers are off.
#include "cheats.h"
#include "instance.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "memory.h"
#include "model.h"
#include "util.h"
#include "vantle/files.h"
#include "vantle/host.h"

// ---------------------------------------------------------------- decoding

static std::string shown_char(char c)
{
    char text[16];
    if (c == ' ')
        return "a blank";
    if ((unsigned char)c >= 0x21 && (unsigned char)c < 0x7F)
        snprintf(text, sizeof(text), "'%c'", c);
    else
        snprintf(text, sizeof(text), "byte 0x%02X", (unsigned)(unsigned char)c);
    return text;
}

static std::string hex4(u32 v)
{
    char text[8];
    snprintf(text, sizeof(text), "0x%04X", (unsigned)v);
    return text;
}

// GameShark writes reach RAM only: the ROM area would be the controller's registers.
static bool shark_address_ok(u32 a) { return (a >= 0x8000 && a <= 0xDFFF) || (a >= 0xFF80 && a <= 0xFFFE); }

bool gb_cheat_decode(const char* text, gb_cheat_code* out, std::string* error)
{
    std::string err;
    if (text == nullptr)
        text = "";
    size_t len = strlen(text);
    // Blanks around the code are allowed, not inside.
    size_t first = 0, last = len;
    while (first < last && (text[first] == ' ' || text[first] == '\t'))
        first++;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r'))
        last--;
    if (first == last) {
        *error = "the code is empty";
        return false;
    }
    if (last - first > 11) {
        *error = "the code is too long: a GameShark code has 8 hex digits, a Game Genie code is ABC-DEF or ABC-DEF-GHI";
        return false;
    }
    int digits[11];
    int count = 0, dashes = 0;
    bool dash_at[12] = {};  // a dash after this many digits
    for (size_t i = first; i < last; i++) {
        char c = text[i];
        if (c == '-') {
            dashes++;
            dash_at[count] = true;
            continue;
        }
        int v = gb_hex_digit(c);
        if (v < 0) {
            *error = "character " + std::to_string(i - first + 1) + " (" + shown_char(c) +
                     ") is not a hexadecimal digit";
            return false;
        }
        digits[count++] = v;
    }
    gb_cheat_code code{};
    if (dashes == 0 && count == 8) {
        code.kind = CHEAT_SHARK;
        code.type = (u32)(digits[0] << 4 | digits[1]);
        code.value = (u32)(digits[2] << 4 | digits[3]);
        code.address = (u32)(digits[6] << 12 | digits[7] << 8 | digits[4] << 4 | digits[5]);
        code.compare = -1;
        const u32 t = code.type, a = code.address;
        if (!(t <= 0x01 || (t >= 0x80 && t <= 0x8F) || (t >= 0x90 && t <= 0x97))) {
            char why[160];
            snprintf(why, sizeof(why),
                     "the type %02X (digits 1-2) is not a GameShark type: 01 writes RAM as the game sees it, "
                     "8n cartridge RAM bank n, 9n work RAM bank n",
                     (unsigned)t);
            *error = why;
            return false;
        }
        if (!shark_address_ok(a)) {
            *error = "the address " + hex4(a) +
                     " (digits 7-8, then 5-6) is not RAM: GameShark codes write 0x8000-0xDFFF or 0xFF80-0xFFFE";
            return false;
        }
        if (t >= 0x80 && t <= 0x8F && !(a >= 0xA000 && a <= 0xBFFF)) {
            *error = "the type names a cartridge RAM bank, but the address " + hex4(a) +
                     " is not cartridge RAM (0xA000-0xBFFF)";
            return false;
        }
        if (t >= 0x90 && !(a >= 0xD000 && a <= 0xDFFF)) {
            *error = "the type names a work RAM bank, but the address " + hex4(a) +
                     " is not in the switched work RAM (0xD000-0xDFFF)";
            return false;
        }
        snprintf(code.text, sizeof(code.text), "%02X%02X%02X%02X", (unsigned)t, (unsigned)code.value,
                 (unsigned)(a & 0xFF), (unsigned)(a >> 8));
    } else if (count == 6 || count == 9) {
        // ABC-DEF(-GHI): the dashes are optional, but only there.
        bool dash_ok = true;
        for (int i = 0; i <= count; i++)
            if (dash_at[i] && !(i == 3 || i == 6))
                dash_ok = false;
        if (dashes > 0 && (!dash_ok || (count == 6 && !dash_at[3]) || (count == 9 && (!dash_at[3] || !dash_at[6]))))
            dash_ok = false;
        if (!dash_ok || dashes > (count == 9 ? 2 : 1)) {
            *error = "a Game Genie code is ABC-DEF or ABC-DEF-GHI: its dashes go after the 3rd and the 6th digit";
            return false;
        }
        code.kind = CHEAT_GENIE;
        code.value = (u32)(digits[0] << 4 | digits[1]);
        code.address = (u32)(digits[5] << 12 | digits[2] << 8 | digits[3] << 4 | digits[4]) ^ 0xF000;
        code.compare = -1;
        if (code.address >= 0x8000) {
            char why[160];
            snprintf(why, sizeof(why),
                     "digit 6 ('%X') makes the address 0x%04X, outside the ROM a Game Genie patches (0x0000-0x7FFF; "
                     "digit 6 is 8-F)",
                     (unsigned)digits[5], (unsigned)code.address);
            *error = why;
            return false;
        }
        if (count == 9) {
            u32 gi = (u32)(digits[6] << 4 | digits[8]);
            code.compare = (s32)((((gi >> 2) | (gi << 6)) & 0xFF) ^ 0xBA);
        }
        // Written back as ABC-DEF or ABC-DEF-GHI.
        static_assert(sizeof(code.text) >= 12, "ABC-DEF-GHI and its NUL");
        size_t at = 0;
        for (int i = 0; i < count && i < 9; i++) {
            if (i == 3 || i == 6)
                code.text[at++] = '-';
            code.text[at++] = "0123456789ABCDEF"[digits[i] & 15];
        }
        code.text[at] = '\0';
    } else if (dashes > 0) {
        *error = "a Game Genie code has 6 or 9 hex digits (ABC-DEF or ABC-DEF-GHI); this one has " +
                 std::to_string(count);
        return false;
    } else {
        *error = "a code has 8 hex digits (GameShark) or 6 or 9 (Game Genie, ABC-DEF-GHI); this one has " +
                 std::to_string(count);
        return false;
    }
    *out = code;
    return true;
}

// ---------------------------------------------------------------- in force

__attribute__((noinline)) u32 gb_cheat_rom_byte(const gb_machine* m, u32 address, u32 rom)
{
    const gb_cheats& c = m->cheats;
    for (u32 i = 0; i < c.genie_count; i++) {
        const gb_genie_patch& p = c.genie[i];
        if (p.address == address && (p.compare < 0 || (u32)p.compare == rom))
            return p.value;
    }
    return rom;
}

void gb_cheats_refresh(gb_machine* m)
{
    gb_cheats& c = m->cheats;
    c.genie_count = 0;
    c.shark_count = 0;
    for (const gb_cheat& k : c.list) {
        if (!k.on)
            continue;
        if (k.code.kind == CHEAT_SHARK) {
            c.shark_count++;
        } else if (c.genie_count < GB_CHEAT_MAX) {
            gb_genie_patch& p = c.genie[c.genie_count++];
            p.address = (u16)k.code.address;
            p.value = (u8)k.code.value;
            p.compare = (s16)k.code.compare;
        }
    }
    gb_sched_code_update(m);
}

static void shark_write(gb_machine* m, const gb_cheat_code& k)
{
    gb_memory& mem = m->gb.Memory;
    const gb_emulator& e = m->gb.Emulator;
    const u32 a = k.address, v = k.value & 0xFF;
    if (k.type >= 0x80 && k.type <= 0x8F) {
        // A bank of plain cartridge RAM, whichever is mapped.
        u32 bank = k.type & 0x0F;
        if (e.MemoryController == MBC_2 || e.MemoryController == MBC_7 || bank >= e.RAM_Banks || bank >= 16 ||
            mem.ExternRAM[bank] == nullptr)
            return;
        mem.ExternRAM[bank][a - 0xA000] = (u8)v;
        return;
    }
    if (k.type >= 0x90) {
        u32 bank = k.type & 0x0F;
        u32 index = bank == 0 ? 0 : bank - 1;  // SVBK 0 maps bank 1
        if (index > 0 && !gb_colour_hardware(e))
            return;
        if (index < 7 && mem.WorkRAM_Switch[index] != nullptr)
            mem.WorkRAM_Switch[index][a - 0xD000] = (u8)v;
        return;
    }
    // As the game's own write would: the bus, with the banks mapped now.
    GB_MemWrite8(m, a, v);
}

void gb_cheats_vblank(gb_machine* m)
{
    for (const gb_cheat& k : m->cheats.list)
        if (k.on && k.code.kind == CHEAT_SHARK)
            shark_write(m, k.code);
}

void gb_cheats_forget(gb_machine* m)
{
    m->cheats.list.clear();
    m->cheats.file_slot = gb_save_slot();
    gb_cheats_refresh(m);
}

// ---------------------------------------------------------------- the list

static std::string clean_name(const char* name)
{
    std::string s = name ? name : "";
    if (s.size() > GB_CHEAT_NAME_MAX)
        s.resize(GB_CHEAT_NAME_MAX);
    GB_MakePrintable(&s[0], s.size());
    size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos)
        return std::string();
    size_t b = s.find_last_not_of(' ');
    return s.substr(a, b - a + 1);
}

int GB_CheatCheck(const char* code, std::string* normal, std::string* error)
{
    gb_cheat_code k;
    std::string why;
    if (!gb_cheat_decode(code, &k, &why)) {
        if (error)
            *error = why;
        return 0;
    }
    if (normal)
        *normal = k.text;
    return 1;
}

int GB_CheatAdd(gb_machine* m, const char* code, const char* name, int on, std::string* error)
{
    gb_cheat k;
    std::string why;
    if (!gb_cheat_decode(code, &k.code, &why)) {
        if (error)
            *error = why;
        return -1;
    }
    if (m->cheats.list.size() >= GB_CHEAT_MAX) {
        if (error)
            *error = "the list is full (" + std::to_string(GB_CHEAT_MAX) + " codes)";
        return -1;
    }
    k.name = clean_name(name);
    k.on = on != 0;
    m->cheats.list.push_back(k);
    gb_cheats_refresh(m);
    return (int)m->cheats.list.size() - 1;
}

int GB_CheatCount(gb_machine* m) { return (int)m->cheats.list.size(); }

int GB_CheatGet(gb_machine* m, int i, std::string* code, std::string* name, int* on)
{
    if (i < 0 || (size_t)i >= m->cheats.list.size())
        return 0;
    const gb_cheat& k = m->cheats.list[(size_t)i];
    if (code)
        *code = k.code.text;
    if (name)
        *name = k.name;
    if (on)
        *on = k.on ? 1 : 0;
    return 1;
}

void GB_CheatSwitch(gb_machine* m, int i, int on)
{
    if (i < 0 || (size_t)i >= m->cheats.list.size())
        return;
    m->cheats.list[(size_t)i].on = on != 0;
    gb_cheats_refresh(m);
}

void GB_CheatRename(gb_machine* m, int i, const char* name)
{
    if (i < 0 || (size_t)i >= m->cheats.list.size())
        return;
    m->cheats.list[(size_t)i].name = clean_name(name);
}

void GB_CheatRemove(gb_machine* m, int i)
{
    if (i < 0 || (size_t)i >= m->cheats.list.size())
        return;
    m->cheats.list.erase(m->cheats.list.begin() + i);
    gb_cheats_refresh(m);
}

void GB_CheatsClear(gb_machine* m)
{
    m->cheats.list.clear();
    gb_cheats_refresh(m);
}

// ---------------------------------------------------------------- NAME.cht

// One code a line: "on" or "off", the code, then its name (the rest of the line).
// '#' at the start of a line is a comment; blank lines are skipped.
int GB_CheatsFromText(gb_machine* m, const char* text, size_t size, std::string* report)
{
    std::vector<gb_cheat> list;
    std::string notes;
    auto note = [&](int line, const std::string& what) {
        if (notes.size() < 4096)
            notes += "line " + std::to_string(line) + ": " + what + "\n";
    };
    if (size > GB_CHEAT_FILE_MAX) {
        note(0, "the file is larger than " + std::to_string(GB_CHEAT_FILE_MAX) + " bytes");
        size = 0;
    }
    const char* p = text;
    const char* end = text + size;
    if (size >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    int line = 0;
    while (p < end) {
        line++;
        const char* eol = (const char*)memchr(p, '\n', (size_t)(end - p));
        if (!eol)
            eol = end;
        const char* next = eol < end ? eol + 1 : end;
        if (eol > p && eol[-1] == '\r')
            eol--;
        size_t n = (size_t)(eol - p);
        std::string s(p, n);
        p = next;
        if (n > GB_CHEAT_LINE_MAX) {
            note(line, "longer than " + std::to_string(GB_CHEAT_LINE_MAX) + " bytes");
            continue;
        }
        if (memchr(s.data(), '\0', s.size())) {
            note(line, "a NUL byte: the file is text");
            continue;
        }
        size_t a = s.find_first_not_of(" \t");
        if (a == std::string::npos || s[a] == '#')
            continue;
        size_t b = s.find_first_of(" \t", a);
        std::string sw = s.substr(a, b == std::string::npos ? std::string::npos : b - a);
        bool on;
        if (sw == "on")
            on = true;
        else if (sw == "off")
            on = false;
        else {
            std::string shown = sw.substr(0, 16);
            GB_MakePrintable(&shown[0], shown.size());
            note(line, "'" + shown + "' is neither on nor off");
            continue;
        }
        size_t c = b == std::string::npos ? std::string::npos : s.find_first_not_of(" \t", b);
        if (c == std::string::npos) {
            note(line, "no code after " + sw);
            continue;
        }
        size_t d = s.find_first_of(" \t", c);
        std::string code = s.substr(c, d == std::string::npos ? std::string::npos : d - c);
        std::string name;
        if (d != std::string::npos) {
            size_t e = s.find_first_not_of(" \t", d);
            if (e != std::string::npos)
                name = s.substr(e);
        }
        gb_cheat k;
        std::string why;
        if (!gb_cheat_decode(code.c_str(), &k.code, &why)) {
            note(line, why);
            continue;
        }
        if (list.size() >= GB_CHEAT_MAX) {
            note(line, "more than " + std::to_string(GB_CHEAT_MAX) + " codes: the rest are left out");
            break;
        }
        if (name.size() > GB_CHEAT_NAME_MAX)
            note(line, "the name is cut to " + std::to_string(GB_CHEAT_NAME_MAX) + " bytes");
        k.name = clean_name(name.c_str());
        k.on = on;
        list.push_back(k);
    }
    m->cheats.list.swap(list);
    gb_cheats_refresh(m);
    if (report)
        *report = notes;
    return (int)m->cheats.list.size();
}

std::string GB_CheatsToText(gb_machine* m)
{
    std::string s = "# Vantle cheats: on or off, the code, its name\n";
    for (const gb_cheat& k : m->cheats.list) {
        s += k.on ? "on " : "off ";
        s += k.code.text;
        if (!k.name.empty()) {
            s += ' ';
            s += k.name;
        }
        s += '\n';
    }
    return s;
}

std::string GB_CheatsPath(gb_machine* m)
{
    if (!m->link.loaded || !m->link.with_saves)
        return std::string();
    return Cartridge_FilePath(m, m->cheats.file_slot, ".cht");
}

bool GB_CheatsLoad(gb_machine* m, std::string* error)
{
    std::string path = GB_CheatsPath(m);
    if (path.empty()) {
        if (error)
            *error = "the cartridge keeps no files";
        return false;
    }
    void* data = nullptr;
    unsigned int size = 0;
    std::string reason;
    if (!GB_ReadFile(path.c_str(), GB_CHEAT_FILE_MAX, &data, &size, &reason)) {
        if (reason == "it is empty" || reason == strerror(ENOENT)) {
            GB_CheatsClear(m);
            return true;
        }
        if (error)
            *error = path + ": " + reason;
        return false;
    }
    std::string report;
    GB_CheatsFromText(m, (const char*)data, size, &report);
    free(data);
    if (!report.empty()) {
        size_t at = 0;
        while (at < report.size()) {
            size_t nl = report.find('\n', at);
            ConsolePrint("[!]%s, %s: the line is left out.\n", path.c_str(), report.substr(at, nl - at).c_str());
            at = nl + 1;
        }
    }
    return true;
}

bool GB_CheatsSave(gb_machine* m, std::string* error)
{
    std::string path = GB_CheatsPath(m);
    if (path.empty()) {
        if (error)
            *error = "the cartridge keeps no files";
        return false;
    }
    if (m->cheats.list.empty() && access(path.c_str(), F_OK) != 0)
        return true;  // nothing to keep, no file to empty
    std::string text = GB_CheatsToText(m);
    const void* parts[1] = {text.data()};
    size_t sizes[1] = {text.size()};
    std::string why;
    if (!GB_SaveFile(path.c_str(), parts, sizes, 1, &why)) {
        if (error)
            *error = path + ": " + why;
        return false;
    }
    return true;
}

void gb_cheats_load_cartridge(gb_machine* m)
{
    std::string error;
    if (!GB_CheatsLoad(m, &error))
        ConsolePrint("[!]The cheats couldn't be read: %s.\n", error.c_str());
}
