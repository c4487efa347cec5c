// Cartridge loader: header report, hardware choice, boot ROM, memory set-up; save files.
#include "rom.h"
#include "instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "interrupts.h"
#include "licensees.h"
#include "mbc.h"
#include "model.h"
#include "util.h"
#include "vantle/host.h"
#include "vantle/settings.h"
#include "vantle/state.h"
#include "video.h"

// ---------------------------------------------------------------------------------------------
// Header

enum {
    HDR_LOGO = 0x104,
    HDR_TITLE = 0x134,
    HDR_CGB_FLAG = 0x143,
    HDR_NEW_LICENSEE = 0x144,
    HDR_SGB_FLAG = 0x146,
    HDR_CART_TYPE = 0x147,
    HDR_ROM_SIZE = 0x148,
    HDR_RAM_SIZE = 0x149,
    HDR_DEST = 0x14A,
    HDR_OLD_LICENSEE = 0x14B,
    HDR_VERSION = 0x14C,
    HDR_CHECKSUM = 0x14D,
    HDR_GLOBAL_CHECKSUM = 0x14E,
    HDR_END = 0x150
};

static const u8 nintendo_logo[48] = {
    0xCE, 0xED, 0x66, 0x66, 0xCC, 0x0D, 0x00, 0x0B, 0x03, 0x73, 0x00, 0x83, 0x00, 0x0C, 0x00, 0x0D,
    0x00, 0x08, 0x11, 0x1F, 0x88, 0x89, 0x00, 0x0E, 0xDC, 0xCC, 0x6E, 0xE6, 0xDD, 0xDD, 0xD9, 0x99,
    0xBB, 0xBB, 0x67, 0x63, 0x6E, 0x0E, 0xEC, 0xCC, 0xDD, 0xDC, 0x99, 0x9F, 0xBB, 0xB9, 0x33, 0x3E,
};

// Every cartridge type byte with a name; the names are printed in the report. Types missing
// here print " - " and, like those marked refused, are not loaded.
enum { REFUSED = 0xFF };

struct cart_type_info {
    u8 type;
    const char* name;
    u8 controller;  // MBC_* code, or REFUSED
    u8 battery;
    u8 timer;
    u8 bank0_switch;
};

static const cart_type_info cart_types[] = {
    {0x00, "ROM ONLY", MBC_NONE, 0, 0, 0},
    {0x01, "MBC1", MBC_1, 0, 0, 0},
    {0x02, "MBC1+RAM", MBC_1, 0, 0, 0},
    {0x03, "MBC1+RAM+BATTERY", MBC_1, 1, 0, 0},
    {0x05, "(MBC2)", MBC_2, 0, 0, 0},
    {0x06, "MBC2+BATTERY", MBC_2, 1, 0, 0},
    {0x08, "(ROM+RAM) ", MBC_NONE, 0, 0, 0},
    {0x09, "(ROM+RAM+BATTERY)", MBC_NONE, 0, 0, 0},
    {0x0B, "MMM01", MBC_MMM01, 0, 0, 1},
    {0x0C, "(MMM01+RAM)", MBC_MMM01, 0, 0, 1},
    {0x0D, "MMM01+RAM+BATTERY", MBC_MMM01, 1, 0, 1},
    {0x0F, "(MBC3+TIMER+BATTERY)", MBC_3, 1, 1, 0},
    {0x10, "MBC3+TIMER+RAM+BATTERY", MBC_3, 1, 1, 0},
    {0x11, "MBC3", MBC_3, 0, 0, 0},
    {0x12, "(MBC3+RAM)", MBC_3, 0, 0, 0},
    {0x13, "MBC3+RAM+BATTERY", MBC_3, 1, 0, 0},
    {0x15, "(MBC4)", REFUSED, 0, 0, 0},
    {0x16, "(MBC4+RAM)", REFUSED, 0, 0, 0},
    {0x17, "(MBC4+RAM+BATTERY)", REFUSED, 0, 0, 0},
    {0x19, "MBC5", MBC_5, 0, 0, 0},
    {0x1A, "MBC5+RAM", MBC_5, 0, 0, 0},
    {0x1B, "MBC5+RAM+BATTERY", MBC_5, 1, 0, 0},
    {0x1C, "MBC5+RUMBLE", MBC_5_RUMBLE, 0, 0, 0},
    {0x1D, "(MBC5+RUMBLE+RAM)", MBC_5_RUMBLE, 0, 0, 0},
    {0x1E, "MBC5+RUMBLE+RAM+BATTERY", MBC_5_RUMBLE, 1, 0, 0},
    {0x20, "MBC6+RAM+BATTERY ???", MBC_6, 1, 0, 0},
    {0x22, "MBC7+RAM+BATTERY ???", MBC_7, 1, 0, 0},
    {0x97, " ??? ", REFUSED, 0, 0, 0},
    {0x99, " ??? ", REFUSED, 0, 0, 0},
    {0xBE, " ??? ", REFUSED, 0, 0, 0},
    {0xEA, " ??? ", REFUSED, 0, 0, 0},
    {0xFC, "CAMERA", MBC_CAMERA, 1, 0, 0},
    {0xFD, "BANDAI TAMA5", REFUSED, 0, 0, 0},
    {0xFE, "HuC3", REFUSED, 0, 0, 0},
    {0xFF, "HuC1+RAM+BATTERY", MBC_HUC1, 1, 0, 0},
};

static const cart_type_info* find_cart_type(u8 type)
{
    for (const cart_type_info& info : cart_types) {
        if (info.type == type)
            return &info;
    }
    return nullptr;
}

static const u32 ram_banks_by_code[5] = {0, 1, 1, 4, 16};

static const char* const boot_rom_names[6] = {"dmg_rom.bin",  "mgb_rom.bin", "sgb_rom.bin",
                                              "sgb2_rom.bin", "cgb_rom.bin", "agb_rom.bin"};

static const char* const mode_lines[6] = {"Loading in GB mode...\n",  "Loading in GBP mode...\n",
                                          "Loading in SGB mode...\n", "Loading in SGB2 mode...\n",
                                          "Loading in GBC mode...\n", "Loading in GBA mode...\n"};

// ---------------------------------------------------------------------------------------------
// Boot ROM

static void boot_rom_release(gb_machine* m)
{
    free(m->gb.Emulator.boot_rom);
    m->gb.Emulator.boot_rom = nullptr;
    m->gb.Emulator.boot_rom_size = 0;
    m->gb.Emulator.boot_rom_loaded = 0;
    m->gb.Emulator.enable_boot_rom = 0;
}

static void boot_rom_load(gb_machine* m, u32 hardware)
{
    // A boot ROM left by a cartridge that was never unloaded is not leaked.
    boot_rom_release(m);

    if (!(*m->config).load_from_boot_rom || hardware > HW_GBA)
        return;
    const char* folder = GB_BootRomFolder();
    if (folder == nullptr)
        return;

    const char* name = boot_rom_names[hardware];
    std::string path = std::string(folder) + name;

    // A missing file is no error; anything else there that is not a boot ROM is.
    struct stat st;
    if (stat(path.c_str(), &st) != 0 && errno == ENOENT)
        return;

    void* data = nullptr;
    unsigned int size = 0;
    FileLoadMax(path.c_str(), 64u << 10, &data, &size);
    if (data == nullptr)
        return;

    // The overlay covers 0x0000-0x00FF, and 0x0200-0x08FF as well on GBC hardware.
    u32 needed = (hardware == HW_GBC) ? 0x900 : 0x100;
    if (size < needed) {
        ConsolePrint("[!]Boot ROM %s is too small, ignored.\n", name);
        free(data);
        return;
    }

    m->gb.Emulator.boot_rom = (u8*)data;
    m->gb.Emulator.boot_rom_size = size;
    ConsolePrint("Boot ROM loaded from %s!\n", name);
    m->gb.Emulator.enable_boot_rom = 1;
    m->gb.Emulator.boot_rom_loaded = 1;
}

// ---------------------------------------------------------------------------------------------
// Memory set-up at load and its release

static void free_cartridge_blocks(gb_machine* m)
{
    for (int i = 0; i < 16; i++) {
        free(m->gb.Memory.ExternRAM[i]);
        m->gb.Memory.ExternRAM[i] = nullptr;
    }
    for (int i = 0; i < 7; i++) {
        free(m->gb.Memory.WorkRAM_Switch[i]);
        m->gb.Memory.WorkRAM_Switch[i] = nullptr;
    }
    m->gb.Memory.RAM_Curr = nullptr;
    m->gb.Memory.WorkRAM_Curr = nullptr;
}

// Returns 0 when a block could not be allocated (everything allocated so far is released).
static int memory_setup(gb_machine* m, u8* image)
{
    gb_memory& mem = m->gb.Memory;

    mem.ROM_Base = image;
    for (int i = 0; i < 512; i++)
        mem.ROM_Switch[i] = nullptr;
    for (u32 i = 0; i < m->gb.Emulator.ROM_Banks && i < 512; i++)
        mem.ROM_Switch[i] = image + i * 0x4000;

    memset(mem.VideoRAM, 0, sizeof(mem.VideoRAM));

    for (int i = 0; i < 16; i++)
        mem.ExternRAM[i] = nullptr;
    for (u32 i = 0; i < m->gb.Emulator.RAM_Banks && i < 16; i++) {
        mem.ExternRAM[i] = (u8*)malloc(0x2000);
        if (mem.ExternRAM[i] == nullptr) {
            free_cartridge_blocks(m);
            return 0;
        }
        memset_rand(m, mem.ExternRAM[i], 0x2000);
    }

    memset_rand(m, mem.WorkRAM, sizeof(mem.WorkRAM));

    for (int i = 0; i < 7; i++)
        mem.WorkRAM_Switch[i] = nullptr;
    int wram_banks = gb_colour_mode(m->gb.Emulator) ? 7 : 1;
    for (int i = 0; i < wram_banks; i++) {
        mem.WorkRAM_Switch[i] = (u8*)malloc(0x1000);
        if (mem.WorkRAM_Switch[i] == nullptr) {
            free_cartridge_blocks(m);
            return 0;
        }
        memset_rand(m, mem.WorkRAM_Switch[i], 0x1000);
    }
    if (gb_colour_mode(m->gb.Emulator))
        memset_rand(m, mem.UnusableRAM, sizeof(mem.UnusableRAM));

    memset_rand(m, mem.ObjAttrMem, sizeof(mem.ObjAttrMem));
    GB_VideoOAMChanged(m);
    memset(mem.IO_Ports, 0, sizeof(mem.IO_Ports));
    memset(mem.HighRAM, 0, sizeof(mem.HighRAM));

    mem.InterruptMasterEnable = 0;
    mem.selected_rom = 1;
    mem.ROM_Curr = mem.ROM_Switch[1];
    mem.selected_vram = 0;
    mem.VideoRAM_Curr = mem.VideoRAM;
    mem.selected_wram = 0;
    mem.WorkRAM_Curr = mem.WorkRAM_Switch[0];
    mem.selected_ram = 0;
    mem.RAM_Curr = mem.ExternRAM[0];
    mem.mbc_mode = 0;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Loader

static int refuse(gb_machine* m, const std::string& why)
{
    boot_rom_release(m);
    m->load_refusal = why;
    return 0;
}

// Two bytes as hex digits, for the refusal sentences.
static std::string hex_byte(u8 value)
{
    char text[4];
    snprintf(text, sizeof(text), "%02x", value);
    return text;
}

int Cartridge_Load(gb_machine* m, const u8* pointer, const u32 rom_size)
{
    gb_emulator& emu = m->gb.Emulator;

    ConsolePrint("Checking cartridge...\n");
    m->load_refusal.clear();

    // Nothing of the header is read before the file is known to hold it.
    if (pointer == nullptr || rom_size < HDR_END) {
        ConsolePrint("[!]File is too small to hold a cartridge header.\nAborting...\n");
        return refuse(m, "The file is too small to be a cartridge (" + std::to_string(pointer ? rom_size : 0) +
                             " bytes; the header alone takes " + std::to_string((int)HDR_END) + ").");
    }
    const u8* h = pointer;
    // A file that is no cartridge at all is told as such, whatever else is wrong with it.
    bool logo_ok = memcmp(&h[HDR_LOGO], nintendo_logo, sizeof(nintendo_logo)) == 0;
    u8 header_sum = 0;
    for (u32 i = HDR_TITLE; i <= HDR_VERSION; i++)
        header_sum = (u8)(header_sum - h[i] - 1);
    bool header_ok = header_sum == h[HDR_CHECKSUM];
    auto refused = [&](const std::string& why) {
        if (!logo_ok)
            return refuse(m, header_ok ? "This is not a Game Boy cartridge: it has no Nintendo logo."
                                       : "This is not a Game Boy cartridge: it has no Nintendo logo, and its header "
                                         "checksum is wrong.");
        return refuse(m, header_ok ? why : why + " (Its header checksum is wrong too: a bad dump?)");
    };

    // Title: 16 bytes, or 12 when the publisher code lives in the new field.
    memcpy(emu.Title, &h[HDR_TITLE], 16);
    emu.Title[16] = '\0';
    if (h[HDR_OLD_LICENSEE] == 0x33)
        emu.Title[12] = '\0';
    // Shown with anything that is not printable ASCII replaced: a title may hold control
    // codes (a terminal would run them) or bytes that are no text at all.
    char shown[17];
    size_t title_length = strnlen(emu.Title, 16);
    memcpy(shown, emu.Title, title_length);
    shown[title_length] = '\0';
    GB_MakePrintable(shown, title_length);
    ConsolePrint("Game title: %s\n", shown);

    u8 dest = h[HDR_DEST];
    ConsolePrint("Destination: %s (%02x)\n", dest == 0 ? "Japan" : (dest == 1 ? "Non-Japan" : "Unknown"), dest);

    if (h[HDR_OLD_LICENSEE] == 0x33) {
        char c1 = (char)h[HDR_NEW_LICENSEE];
        char c2 = (char)h[HDR_NEW_LICENSEE + 1];
        ConsolePrint("Licensee (new): %s (%c%c)\n", GB_GetLicenseeName(c1, c2), GB_PrintableChar(c1),
                     GB_PrintableChar(c2));
    } else {
        static const char hex[] = "0123456789ABCDEF";
        u8 code = h[HDR_OLD_LICENSEE];
        ConsolePrint("Licensee (old): %s (%02x)\n", GB_GetLicenseeName(hex[code >> 4], hex[code & 0x0F]), code);
    }

    ConsolePrint("Rom version: %02x\n", h[HDR_VERSION]);
    u8 cgb_flag = h[HDR_CGB_FLAG];
    ConsolePrint("GBC flag = %02x\n", cgb_flag);

    bool colour = (cgb_flag & 0x80) != 0;
    if (colour && cgb_flag != 0x80 && cgb_flag != 0xC0)
        ConsolePrint("[!]Unknown GBC flag...\n");
    bool sgb = h[HDR_SGB_FLAG] == 3 && h[HDR_OLD_LICENSEE] == 0x33;

    // Hardware model.
    emu.selected_hardware = (u32)(*m->config).hardware_type;
    int hardware = (*m->config).hardware_type;
    if (hardware == -1) {
        if (colour)
            hardware = HW_GBC;
        else if (sgb)
            hardware = HW_SGB;
        else
            hardware = HW_GB;
    } else if (hardware < HW_GB || hardware > HW_GBA) {
        return refuse(m, "The hardware setting names no model.");
    }
    emu.HardwareType = (u32)hardware;
    ConsolePrint("%s", mode_lines[hardware]);

    emu.gbc_in_gb_mode = 0;
    switch (hardware) {
    case HW_GB:
    case HW_GBP:
        emu.CGBEnabled = 0;
        emu.SGBEnabled = 0;
        emu.DrawScanlineFn = GB_ScreenDrawScanline;
        break;
    case HW_SGB:
    case HW_SGB2:
        emu.CGBEnabled = 0;
        emu.SGBEnabled = 1;
        emu.DrawScanlineFn = SGB_ScreenDrawScanline;
        break;
    default:
        emu.CGBEnabled = 1;
        emu.SGBEnabled = 0;
        emu.DrawScanlineFn = GBC_ScreenDrawScanline;
        break;
    }

    boot_rom_load(m, (u32)hardware);

    // Controller.
    emu.HasBattery = 0;
    emu.HasTimer = 0;
    u8 type = h[HDR_CART_TYPE];
    const cart_type_info* info = find_cart_type(type);
    ConsolePrint("Cartridge type: %02x - %s\n", type, info ? info->name : " - ");
    emu.mmm01_unlocked = 0;
    m->gb.Memory.mbc_mode = 0;
    if (info == nullptr || info->controller == REFUSED) {
        ConsolePrint("[!]UNSUPPORTED CARTRIDGE\n");
        return refused("Its cartridge type " + hex_byte(type) + (info ? std::string(" ") + info->name : std::string()) +
                       " is not supported.");
    }
    emu.MemoryController = info->controller;
    emu.HasBattery = info->battery;
    emu.HasTimer = info->timer;
    emu.mmm01_unlocked = info->bank0_switch;
    GB_MapperSet(m, (int)emu.MemoryController);

    u8 ram_code = h[HDR_RAM_SIZE];
    if (ram_code > 4) {
        ConsolePrint("[!]RAM SIZE UNKNOWN: %02x\n", ram_code);
        return refused("Its header gives an unknown RAM size (" + hex_byte(ram_code) + ").");
    }
    emu.RAM_Banks = ram_banks_by_code[ram_code];
    if (emu.MemoryController == MBC_2 || emu.MemoryController == MBC_7)
        emu.RAM_Banks = 1;
    ConsolePrint("RAM size %02x -- %d banks\n", ram_code, (int)emu.RAM_Banks);

    u8 rom_code = h[HDR_ROM_SIZE];
    if (rom_code > 8) {
        ConsolePrint("[!]ROM SIZE UNKNOWN: %02x\n", rom_code);
        return refused("Its header gives an unknown ROM size (" + hex_byte(rom_code) + ").");
    }
    emu.ROM_Banks = 2u << rom_code;
    ConsolePrint("ROM size %02x -- %d banks\n", rom_code, (int)emu.ROM_Banks);

    u32 expected = emu.ROM_Banks * 16384;
    if (rom_size != expected) {
        ConsolePrint("[!]ROM file size incorrect!\nFile size is %d B (%d KB), header says it is %d KB.\n",
                     (int)rom_size, (int)(rom_size / 1024), (int)(emu.ROM_Banks * 16));
        if (rom_size < expected) {
            ConsolePrint("[!]File is smaller than the size the header says.\nAborting...");
            return refused("The file is smaller (" + std::to_string(rom_size / 1024) + " KiB) than its header says (" +
                           std::to_string(expected / 1024) + " KiB).");
        }
    }

    u8 sum = 0;
    for (u32 i = HDR_TITLE; i <= HDR_VERSION; i++)
        sum = (u8)(sum - h[i] - 1);
    ConsolePrint("Header checksum: %02x - Obtained: %02x\n", h[HDR_CHECKSUM], sum);
    if (sum != h[HDR_CHECKSUM])
        ConsolePrint("[!]INCORRECT! - Maybe a bad dump?\n[!]Game wouldn't work in a real GB.\n");

    // The stored word is big-endian; both sides are shown as that word read little-endian.
    u32 total = 0;
    for (u32 i = 0; i < expected; i++)
        total += h[i];
    total -= h[HDR_GLOBAL_CHECKSUM];
    total -= h[HDR_GLOBAL_CHECKSUM + 1];
    total &= 0xFFFF;
    u32 obtained = ((total & 0xFF) << 8) | (total >> 8);
    u32 stored = (u32)h[HDR_GLOBAL_CHECKSUM] | ((u32)h[HDR_GLOBAL_CHECKSUM + 1] << 8);
    ConsolePrint("Global checksum: %04x - Obtained: %04x\n", stored, obtained);
    if (stored != obtained)
        ConsolePrint("[!]INCORRECT! - Maybe a bad dump?\n");

    ConsolePrint("Checking Nintendo logo... ");
    if (memcmp(&h[HDR_LOGO], nintendo_logo, sizeof(nintendo_logo)) == 0)
        ConsolePrint("Correct!\n");
    else
        ConsolePrint("\n[!]INCORRECT! - Maybe a bad dump?\n[!]Game wouldn't work in a real GB.\n");

    ConsolePrint("Loading... ");
    if (!memory_setup(m, (u8*)pointer)) {
        ConsolePrint("\n[!]Not enough memory for the cartridge banks.\n");
        return refuse(m, "There is not enough memory for the cartridge banks.");
    }
    emu.RomImage = (u8*)pointer;
    emu.rumble = 0;
    emu.MBC7.sensorX = 0x7FF;
    emu.MBC7.sensorY = 0x7FF;

    if (hardware == HW_GB) {
        u32 c = (*m->config).mono_colour;
        GB_SetPalette(m, (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    } else if (hardware == HW_GBP)
        GB_SetPalette(m, 0xFF, 0xFF, 0xFF);

    ConsolePrint("Done!\n");
    return 1;
}

void Cartridge_Unload(gb_machine* m)
{
    if (m->gb.Emulator.boot_rom_loaded || m->gb.Emulator.boot_rom != nullptr)
        boot_rom_release(m);
    free_cartridge_blocks(m);
    free(m->gb.Emulator.RomImage);
    m->gb.Emulator.RomImage = nullptr;
    m->gb.Memory.ROM_Base = nullptr;
    m->gb.Memory.ROM_Curr = nullptr;
    for (int i = 0; i < 512; i++)
        m->gb.Memory.ROM_Switch[i] = nullptr;
}

// The save files share the image's path without its extension. Only the file name itself is
// searched for the dot, and a leading dot is part of the name.
void Cartridge_Set_Filename(gb_machine* m, char* filename)
{
    free(m->gb.Emulator.save_filename);
    m->gb.Emulator.save_filename = nullptr;
    m->files.cartridge_path.clear();
    if (filename == nullptr)
        return;
    m->files.cartridge_path = filename;

    size_t length = strlen(filename);
    char* copy = (char*)malloc(length + 1);
    if (copy == nullptr)
        return;
    memcpy(copy, filename, length + 1);

    char* name = strrchr(copy, '/');
    name = name ? name + 1 : copy;
    for (char* p = copy + length; p > name + 1;) {
        p--;
        if (*p == '.') {
            *p = '\0';
            break;
        }
    }
    m->gb.Emulator.save_filename = copy;
}

// ---------------------------------------------------------------------------------------------
// Save files
//
// Where each file is read and written is decided once per cartridge, at load, so that the
// console can say then whether progress is kept: beside the image; or, only when nothing can
// be kept beside it, the fallback folder of the host, under the image's name and the CRC-32
// of the cartridge; or nowhere, for a read-only file. Writes replace the file safely, or, in a
// folder where no temporary file can be made, overwrite the writable file in place.

namespace {

enum { RTC_FILE_SIZE = 28 };

bool has_sram(gb_machine* m)
{
    return m->gb.Emulator.RAM_Banks != 0 && m->gb.Emulator.HasBattery == 1 && m->gb.Emulator.save_filename != nullptr;
}

bool has_rtc(gb_machine* m) { return m->gb.Emulator.HasTimer == 1 && m->gb.Emulator.save_filename != nullptr; }

// Bytes of the RAM image in the .sav file.
u32 sram_image_size(gb_machine* m)
{
    return m->gb.Emulator.MemoryController == MBC_2 ? 512u : m->gb.Emulator.RAM_Banks * 0x2000u;
}

bool is_regular(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The two names lead to the same file (a link, a hard link, or the name itself).
bool same_file(const std::string& a, const std::string& b)
{
    struct stat sa, sb;
    return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// A new file can be made beside `path` (after its links): its folder is writable.
bool folder_writable(const std::string& path)
{
    std::string folder = folder_of(GB_ResolveLinks(path));
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

// The fallback folder with a trailing '/', or "" when the host has none.
std::string fallback_folder(void)
{
    const char* folder = GB_SaveFallbackFolder();
    if (folder == nullptr || folder[0] == '\0')
        return std::string();
    std::string f = folder;
    if (f.back() != '/')
        f += '/';
    return f;
}

// A save's name in the fallback folder: the image's name with the CRC-32 of the cartridge
// image (NAME-1a2b3c4d.sav), so that cartridges of one name from different folders keep apart.
std::string hashed_name(gb_machine* m, const std::string& base, const char* extension)
{
    const u8* rom = m->gb.Emulator.RomImage;
    u32 crc = rom ? GB_Crc32(rom, (size_t)m->gb.Emulator.ROM_Banks * 0x4000) : 0;
    char hash[16];
    snprintf(hash, sizeof(hash), "-%08x", (unsigned)crc);
    return name_of(base) + hash + extension;
}

// Whether this cartridge keeps a file of `size` bytes as its `extension` file: its RAM image
// (or the image and another emulator's clock, for a cartridge with a clock), or a clock file.
bool keeps(gb_machine* m, const char* extension, off_t size)
{
    if (strcmp(extension, ".rtc") == 0)
        return has_rtc(m) && size == RTC_FILE_SIZE;
    if (!has_sram(m))
        return false;
    off_t image = (off_t)sram_image_size(m);
    if (size == image)
        return true;
    return m->gb.Emulator.HasTimer == 1 && (size == image + 44 || size == image + 48);
}

// A save in the fallback folder under the plain name (as made before saves there carried the
// image's CRC) says nothing of the cartridge it belongs to. It is taken, at load, by a cartridge
// that has none of its own there, when the plain files of that name (.sav and .rtc) are all
// files this cartridge keeps, of its sizes; it is renamed to this cartridge's name, so that no
// other cartridge takes it after. True when `plain` is now `own`.
bool adopt(gb_machine* m, const std::string& plain, const std::string& own, const char* extension)
{
    struct stat st;
    if (stat(plain.c_str(), &st) != 0)
        return false;
    std::string stem = plain.substr(0, plain.size() - strlen(extension));
    std::string misfit;
    for (const char* kind : {".sav", ".rtc"}) {
        std::string path = stem + kind;
        struct stat other;
        if (stat(path.c_str(), &other) != 0)
            continue;
        if (!S_ISREG(other.st_mode) || !keeps(m, kind, other.st_size) ||
            (!m->files.cartridge_path.empty() && same_file(path, m->files.cartridge_path)))
            misfit = name_of(path);
    }
    if (!misfit.empty()) {
        std::string which = misfit == name_of(plain) ? std::string("it") : misfit + " beside it";
        ConsolePrint("[!]%s in %s is left as it is: %s does not fit this cartridge.\n", name_of(plain).c_str(),
                     folder_of(plain).c_str(), which.c_str());
        return false;
    }
    if (rename(plain.c_str(), own.c_str()) == 0)
        return true;
    // Another program that took it first leaves nothing to take.
    if (errno != ENOENT)
        ConsolePrint("[!]%s in %s couldn't be adopted (%s): it is left as it is.\n", name_of(plain).c_str(),
                     folder_of(plain).c_str(), strerror(errno));
    return false;
}

// Decides where `extension` is read and written. At load the console is told when progress
// goes elsewhere or is not kept, and an old save of the fallback folder may be adopted.
void plan(gb_machine* m, gb_save_slot& slot, const char* extension, bool at_load)
{
    std::string base = m->gb.Emulator.save_filename;
    if (slot.planned_for == base && !base.empty())
        return;
    slot.planned_for = base;
    slot.trailer.clear();
    slot.reported.clear();
    std::string beside = base + extension;
    std::string name = name_of(beside);
    std::string folder = fallback_folder();
    auto own_path = [&] { return folder + hashed_name(m, base, extension); };
    auto is_cartridge = [m](const std::string& path) {
        return !m->files.cartridge_path.empty() && same_file(path, m->files.cartridge_path);
    };

    std::string why;
    std::string real = GB_ResolveLinks(beside);
    if (is_cartridge(real)) {
        why = "it is the cartridge itself";
    } else {
        std::string refusal = GB_SaveRefusal(real);
        if (refusal == "it is read-only") {
            slot.where = SLOT_NONE;
            slot.path = beside;
            if (at_load)
                ConsolePrint("[!]%s is read-only: the game's progress will not be kept.\n", name.c_str());
            return;
        }
        if (refusal.empty() && (folder_writable(beside) || is_regular(real))) {
            slot.where = SLOT_BESIDE;
            slot.path = beside;
            // One kept in the fallback folder while the image's folder could not take it.
            if (at_load && !folder.empty() && !is_regular(real)) {
                std::string own = own_path();
                if (is_regular(own))
                    ConsolePrint(
                        "[!]There is no %s beside the image: a new one is started there "
                        "(%s in %s is not read).\n",
                        name.c_str(), name_of(own).c_str(), folder_of(own).c_str());
            }
            return;
        }
        why = refusal.empty() ? std::string("its folder is read-only") : refusal;
    }
    if (!folder.empty()) {
        std::string own = own_path();
        std::string where = folder_of(own);
        if (is_regular(own) && !is_cartridge(own)) {
            slot.where = SLOT_FALLBACK;
            slot.path = own;
            if (at_load)
                ConsolePrint("%s is kept in %s as %s.\n", name.c_str(), where.c_str(), name_of(own).c_str());
            return;
        }
        if (at_load && !is_cartridge(own) && adopt(m, folder + name, own, extension)) {
            slot.where = SLOT_FALLBACK;
            slot.path = own;
            ConsolePrint("%s in %s is adopted as this cartridge's save, renamed %s.\n", name.c_str(), where.c_str(),
                         name_of(own).c_str());
            return;
        }
        if (!is_cartridge(own) && GB_MakeFolder(folder.c_str())) {
            slot.where = SLOT_FALLBACK;
            slot.path = own;
            if (at_load)
                ConsolePrint("[!]%s can't be written (%s): it is kept in %s as %s.\n", name.c_str(), why.c_str(),
                             where.c_str(), name_of(own).c_str());
            return;
        }
    }
    slot.where = SLOT_NONE;
    slot.path = why == "it is the cartridge itself" ? std::string() : beside;  // never read as a save
    if (at_load)
        ConsolePrint("[!]%s can't be written (%s): the game's progress will not be kept.\n", name.c_str(), why.c_str());
}

// Writes the parts where the plan says; a failure is shown once until a save succeeds.
void save_parts(gb_machine* m, gb_save_slot& slot, const char* what, const void* const* parts, const size_t* sizes,
                int count)
{
    if (slot.where == SLOT_NONE)
        return;
    std::string error;
    bool ok;
    if (!m->files.cartridge_path.empty() && same_file(GB_ResolveLinks(slot.path), m->files.cartridge_path)) {
        ok = false;
        error = "it is the cartridge itself";
    } else if (slot.where == SLOT_BESIDE && !folder_writable(slot.path) && is_regular(GB_ResolveLinks(slot.path))) {
        // No temporary file can be made beside it, but the file itself takes the bytes.
        ok = GB_WriteFileInPlace(slot.path.c_str(), parts, sizes, count, &error);
    } else {
        ok = GB_SaveFile(slot.path.c_str(), parts, sizes, count, &error);
    }
    if (ok) {
        slot.reported.clear();
        return;
    }
    std::string message = slot.path + ": " + error;
    if (message == slot.reported)
        return;
    slot.reported = message;
    ErrorDialog("Couldn't save %s to %s: %s.", what, slot.path.c_str(), error.c_str());
}

// Reads the slot's file for the loaders: false when there is none, or when it is there but
// cannot be read: then it is not saved over either, and the console says so.
bool read_save(gb_save_slot& slot, size_t max, void** data, unsigned int* size)
{
    std::string reason;
    if (GB_ReadFile(slot.path.c_str(), max, data, size, &reason))
        return true;
    // Missing (a dangling link included) is the normal first run.
    if (!slot.path.empty() && reason != strerror(ENOENT) && reason != "it is empty") {
        ConsolePrint("[!]%s couldn't be read (%s): the game's progress will not be kept.\n", slot.path.c_str(),
                     reason.c_str());
        slot.where = SLOT_NONE;
    }
    return false;
}

}  // namespace

std::string Cartridge_FilePath(gb_machine* m, gb_save_slot& slot, const char* extension)
{
    if (m->gb.Emulator.save_filename == nullptr)
        return std::string();
    plan(m, slot, extension, false);
    return slot.where == SLOT_NONE ? std::string() : slot.path;
}

void SRAM_Load(gb_machine* m)
{
    if (!has_sram(m))
        return;
    plan(m, m->files.sram_slot, ".sav", false);
    m->files.sram_slot.planned_for.clear();
    plan(m, m->files.sram_slot, ".sav", true);
    void* data = nullptr;
    unsigned int size = 0;
    if (read_save(m->files.sram_slot, 1u << 20, &data, &size)) {
        ConsolePrint("Loading SRAM... ");
        const u8* bytes = (const u8*)data;
        u32 image = sram_image_size(m);
        u32 at = 0;
        if (m->gb.Emulator.MemoryController == MBC_2) {
            if (m->gb.Memory.ExternRAM[0] != nullptr) {
                at = size < 512 ? size : 512;
                memcpy(m->gb.Memory.ExternRAM[0], bytes, at);
            }
        } else {
            // A short file fills what it holds.
            for (u32 i = 0; i < m->gb.Emulator.RAM_Banks && i < 16 && at < size; i++) {
                if (m->gb.Memory.ExternRAM[i] == nullptr)
                    break;
                u32 n = size - at < 0x2000 ? size - at : 0x2000;
                memcpy(m->gb.Memory.ExternRAM[i], bytes + at, n);
                at += n;
            }
        }
        // Another emulator's clock trailer, or anything else after the image, is written back.
        if (size > image)
            m->files.sram_slot.trailer.assign(bytes + image, bytes + size);
        free(data);
        ConsolePrint("Done!\n");
    }
}

void SRAM_Save(gb_machine* m)
{
    if (!has_sram(m))
        return;
    plan(m, m->files.sram_slot, ".sav", false);

    const void* parts[17];
    size_t sizes[17];
    int count = 0;
    if (m->gb.Emulator.MemoryController == MBC_2) {
        parts[0] = m->gb.Memory.ExternRAM[0];
        sizes[0] = 512;
        count = parts[0] ? 1 : 0;
    } else {
        for (u32 i = 0; i < m->gb.Emulator.RAM_Banks && i < 16; i++) {
            if (m->gb.Memory.ExternRAM[i] == nullptr)
                break;
            parts[count] = m->gb.Memory.ExternRAM[i];
            sizes[count] = 0x2000;
            count++;
        }
    }
    if ((u32)count != (m->gb.Emulator.MemoryController == MBC_2 ? 1u : m->gb.Emulator.RAM_Banks))
        return;  // the RAM was never allocated: nothing to keep
    if (!m->files.sram_slot.trailer.empty()) {
        parts[count] = m->files.sram_slot.trailer.data();
        sizes[count] = m->files.sram_slot.trailer.size();
        count++;
    }
    save_parts(m, m->files.sram_slot, "SRAM", parts, sizes, count);
}

static u32 get_le32(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }

static void put_le32(u8* p, u32 v)
{
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
    p[2] = (u8)(v >> 16);
    p[3] = (u8)(v >> 24);
}

void RTC_Load(gb_machine* m)
{
    if (!has_rtc(m))
        return;
    u32 now = (u32)time(nullptr);
    m->files.rtc_slot.planned_for.clear();
    plan(m, m->files.rtc_slot, ".rtc", true);
    void* file = nullptr;
    unsigned int size = 0;
    if (!read_save(m->files.rtc_slot, 4096, &file, &size))
        return;
    ConsolePrint("Loading rtc data... ");
    u8 data[RTC_FILE_SIZE];
    bool complete = size >= sizeof(data);
    if (complete)
        memcpy(data, file, sizeof(data));
    free(file);
    if (!complete) {
        // A clock file cut short holds no usable clock: keep the one we have.
        ConsolePrint("\n[!]Clock file is too short, ignored.\n");
        return;
    }

    GB_RTCLock(m);
    gb_mbc3_timer& t = m->gb.Emulator.Timer;
    t.sec = get_le32(data + 0);
    t.min = get_le32(data + 4);
    t.hour = get_le32(data + 8);
    t.days = get_le32(data + 12);
    t.carry = get_le32(data + 16);
    t.halt = get_le32(data + 20);
    u32 stamp = get_le32(data + 24);

    if (t.halt == 1) {
        GB_RTCUnlock(m);
        return;
    }

    // Modular difference of two 32-bit stamps; a stamp from the future (the host clock went
    // back) advances nothing.
    int64_t e = (s32)(now - stamp);
    if (e < 0)
        e = 0;
    t.sec += (u32)(e % 60);
    if (t.sec > 59) {
        t.sec -= 60;
        e += 60;
    }
    t.min += (u32)((e / 60) % 60);
    if (t.min > 59) {
        t.min -= 60;
        e += 3600;
    }
    t.hour += (u32)((e / 3600) % 24);
    if (t.hour > 23) {
        t.hour -= 24;
        e += 86400;
    }
    t.days += (u32)(e / 86400);
    if (t.days > 511) {
        t.days &= 0x1FF;
        t.carry = 1;
    }
    GB_RTCUnlock(m);
    ConsolePrint("Done!\n");
}

void RTC_Save(gb_machine* m)
{
    if (!has_rtc(m))
        return;
    plan(m, m->files.rtc_slot, ".rtc", false);
    u32 now = (u32)time(nullptr);

    u8 data[RTC_FILE_SIZE];
    GB_RTCLock(m);
    const gb_mbc3_timer& t = m->gb.Emulator.Timer;
    put_le32(data + 0, t.sec);
    put_le32(data + 4, t.min);
    put_le32(data + 8, t.hour);
    put_le32(data + 12, t.days);
    put_le32(data + 16, t.carry);
    put_le32(data + 20, t.halt);
    GB_RTCUnlock(m);
    put_le32(data + 24, now);

    const void* parts[1] = {data};
    size_t sizes[1] = {sizeof(data)};
    save_parts(m, m->files.rtc_slot, "rtc data", parts, sizes, 1);
}

bool Cartridge_IsImage(gb_machine* m, const char* path)
{
    return path != nullptr && !m->files.cartridge_path.empty() && same_file(path, m->files.cartridge_path);
}

const char* SRAM_SavePath(gb_machine* m)
{
    if (!has_sram(m))
        return nullptr;
    plan(m, m->files.sram_slot, ".sav", false);
    return m->files.sram_slot.where == SLOT_NONE ? nullptr : m->files.sram_slot.path.c_str();
}
