// Cartridge loader: the header report line by line, refusals, hardware choice, boot ROMs,
// the memory set-up at load, and loads of damaged images.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "core/instance.h"
#include "core/licensees.h"
#include "core/memory.h"
#include "core/rom.h"
#include "core/video.h"
#include "testutil.h"
#include "vantle/settings.h"

namespace {

// Splits the report after each newline and keeps the newline on its line, so expectations must
// spell out the "\n". A last piece without a newline is returned as it stands, which is how a
// report ending in a bare "Aborting..." is told from one ending in "Aborting...\n". Text that ends
// in a newline gives no empty last entry, and empty text gives an empty list.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        if (nl == std::string::npos) {
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, nl - start + 1));
        start = nl + 1;
    }
    return out;
}

// Two lower-case hex digits, as the report prints its bytes. The mask keeps a negative or wide
// argument from printing more than the low byte.
std::string hex2(unsigned v)
{
    char b[8];
    snprintf(b, sizeof(b), "%02x", v & 0xFF);
    return b;
}

std::vector<uint8_t> image(const fx::Options& o) { return fx::Fixture(o).build(); }

// Creates or replaces a file of `size` equal bytes. The ASSERTs return only from this helper: the
// calling test is marked as failed but carries on.
void write_file(const std::string& path, size_t size, uint8_t fill)
{
    std::vector<uint8_t> data(size, fill);
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    fclose(f);
}

class Loader : public ::testing::Test {
protected:
    bool loaded = false;
    std::string text;

    // Loads the bytes as the driver does; keeps the report. A refused buffer is freed here.
    int load(const std::vector<uint8_t>& bytes, int hardware = -1, bool boot = false)
    {
        unload();
        console_set_quiet(true);
        EmulatorConfig.hardware_type = hardware;
        EmulatorConfig.load_from_boot_rom = boot ? 1 : 0;
        u8* buffer = (u8*)malloc(bytes.empty() ? 1 : bytes.size());
        if (!bytes.empty())
            memcpy(buffer, bytes.data(), bytes.size());
        console_capture_begin();
        int ok = Cartridge_Load(gbm, buffer, (u32)bytes.size());
        text = console_capture_end();
        if (ok)
            loaded = true;
        else
            free(buffer);
        return ok;
    }
    void unload()
    {
        if (loaded)
            Cartridge_Unload(gbm);
        loaded = false;
    }
    void TearDown() override
    {
        unload();
        console_set_boot_folder(nullptr);
        EmulatorConfig.hardware_type = -1;
    }
    bool has_line(const std::string& line) const
    {
        for (const std::string& l : lines(text))
            if (l == line)
                return true;
        return false;
    }
};

}  // namespace

TEST_F(Loader, ReportOfA32KRomOnlyCartridge)
{
    std::vector<uint8_t> img = image(fx::Options());
    ASSERT_EQ(load(img), 1);
    char header[64], global[64];
    // The fixture's header checksum is right, so the stored and the computed figure are both
    // expected to equal the byte at 0x14D.
    snprintf(header, sizeof(header), "Header checksum: %02x - Obtained: %02x\n", img[0x14D], img[0x14D]);
    // The cartridge stores this checksum high byte first, but the report takes 0x14E as the low
    // byte. Stored bytes 12 34 are therefore shown as 3412.
    unsigned shown = img[0x14E] | (img[0x14F] << 8);
    snprintf(global, sizeof(global), "Global checksum: %04x - Obtained: %04x\n", shown, shown);
    std::vector<std::string> expected = {
        "Checking cartridge...\n",
        "Game title: FIXTURE\n",
        "Destination: Non-Japan (01)\n",
        "Licensee (old): None (00)\n",
        "Rom version: 00\n",
        "GBC flag = 00\n",
        "Loading in GB mode...\n",
        "Cartridge type: 00 - ROM ONLY\n",
        "RAM size 00 -- 0 banks\n",
        "ROM size 00 -- 2 banks\n",
        header,
        global,
        "Checking Nintendo logo... Correct!\n",
        "Loading... Done!\n",
    };
    // Comparing the full list catches an added, missing or reordered line. Other tests pick lines
    // by index from this same order, such as 3 for the licensee and 6 for the hardware mode.
    EXPECT_EQ(lines(text), expected);
}

TEST_F(Loader, GlobalChecksumIsShownByteSwappedAndWarned)
{
    std::vector<uint8_t> img = image(fx::Options());
    img[0x14E] = 0x12;
    img[0x14F] = 0x34;
    ASSERT_EQ(load(img), 1);
    std::vector<std::string> l = lines(text);
    auto it = std::find_if(l.begin(), l.end(),
                           [](const std::string& s) { return s.rfind("Global checksum: ", 0) == 0; });
    ASSERT_NE(it, l.end());
    EXPECT_EQ(it->substr(0, 21), "Global checksum: 3412");
    ASSERT_NE(it + 1, l.end());
    EXPECT_EQ(*(it + 1), "[!]INCORRECT! - Maybe a bad dump?\n");
}

TEST_F(Loader, HeaderChecksumAndLogoOnlyWarn)
{
    fx::Options o;
    o.logo = false;
    std::vector<uint8_t> img = image(o);
    // Flipping all bits guarantees a wrong checksum, and flipping them again below gives back the
    // right one, which the loader should report as obtained. A stored 3a becomes c5 and the report
    // still has to say "Obtained: 3a". The change also upsets the global checksum, which counts
    // this byte, so the report is searched for pieces and not compared whole.
    img[0x14D] ^= 0xFF;
    ASSERT_EQ(load(img), 1);
    std::string warn = "[!]INCORRECT! - Maybe a bad dump?\n[!]Game wouldn't work in a real GB.\n";
    EXPECT_NE(text.find("Obtained: " + hex2(img[0x14D] ^ 0xFF) + "\n" + warn), std::string::npos) << text;
    EXPECT_NE(text.find("Checking Nintendo logo... \n" + warn + "Loading... Done!\n"), std::string::npos) << text;
}

TEST_F(Loader, PublisherLines)
{
    struct Case {
        uint8_t old_code;
        uint8_t new1, new2;
        const char* line;
    } cases[] = {
        {0xA4, 0, 0, "Licensee (old): Konami (a4)\n"},        {0x79, 0, 0, "Licensee (old): Accolade (79)\n"},
        {0x2C, 0, 0, "Licensee (old): Unknown (2c)\n"},       {0x33, 'Z', 'Q', "Licensee (new): Unknown (ZQ)\n"},
        {0x33, '0', '1', "Licensee (new): Nintendo (01)\n"},  {0x33, 'a', '4', "Licensee (new): Unknown (a4)\n"},
        {0x33, 0x01, 0x02, "Licensee (new): Unknown (..)\n"}, {0x33, 0x7F, '8', "Licensee (new): Unknown (.8)\n"},
    };
    for (const Case& c : cases) {
        fx::Options o;
        o.old_licensee = c.old_code;
        std::vector<uint8_t> img = image(o);
        img[0x144] = c.new1;
        img[0x145] = c.new2;
        fx::fix_header(img);
        ASSERT_EQ(load(img), 1);
        std::vector<std::string> l = lines(text);
        ASSERT_GT(l.size(), 3u);
        EXPECT_EQ(l[3], c.line);
    }
}

TEST(Licensees, LookupIsExactAndCoversTheWholeTable)
{
    EXPECT_STREQ(GB_GetLicenseeName('0', '0'), "None");
    EXPECT_STREQ(GB_GetLicenseeName('4', '7'), "Spectrum Holobyte/Bullet Proof");
    EXPECT_STREQ(GB_GetLicenseeName('4', '6'), "Angel");
    EXPECT_STREQ(GB_GetLicenseeName('9', 'C'), "Imagineer Co., Ltd");
    EXPECT_STREQ(GB_GetLicenseeName('F', 'F'), "LJN");
    // Lower case is not folded to upper case, and a code with only its first character matches
    // nothing.
    EXPECT_STREQ(GB_GetLicenseeName('f', 'f'), "Unknown");
    EXPECT_STREQ(GB_GetLicenseeName('F', '\0'), "Unknown");
    // Every code of the table answers something other than Unknown: count them.
    const char digits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    int known = 0;
    for (const char* a = digits; *a; a++)
        for (const char* b = digits; *b; b++)
            if (strcmp(GB_GetLicenseeName(*a, *b), "Unknown") != 0)
                known++;
    // Out of 36 x 36 = 1296 pairs, 166 have a name, counting "00", whose name is "None". Adding or
    // removing a code in the table means changing this number.
    EXPECT_EQ(known, 166);
}

TEST_F(Loader, TitleIsCutToTwelveWithNewLicensee)
{
    fx::Options o;
    o.title = "ABCDEFGHIJKLMNO";
    ASSERT_EQ(load(image(o)), 1);
    EXPECT_STREQ(gbm->gb.Emulator.Title, "ABCDEFGHIJKLMNO");
    o.old_licensee = 0x33;
    ASSERT_EQ(load(image(o)), 1);
    EXPECT_STREQ(gbm->gb.Emulator.Title, "ABCDEFGHIJKL");
    EXPECT_TRUE(has_line("Game title: ABCDEFGHIJKL\n"));
}

TEST_F(Loader, TitleIsShownWithoutControlCodesOrStrayBytes)
{
    fx::Options o;
    // Ten bytes in, ten characters out: the escape, the bell, 0xC3 and 0x7F each become a dot,
    // while 0x28 is a plain "(" and stays. The title thus cannot send control sequences to the
    // terminal.
    o.title = "\x1b[2J\x07OK\xC3\x28\x7F";
    ASSERT_EQ(load(image(o)), 1);
    EXPECT_TRUE(has_line("Game title: .[2J.OK.(.\n"));
}

TEST_F(Loader, CartridgeTypes)
{
    struct Case {
        uint8_t type;
        const char* name;
        u32 controller, battery, timer, bank0;
    } accepted[] = {
        {0x00, "ROM ONLY", 0, 0, 0, 0},
        {0x01, "MBC1", 1, 0, 0, 0},
        {0x02, "MBC1+RAM", 1, 0, 0, 0},
        {0x03, "MBC1+RAM+BATTERY", 1, 1, 0, 0},
        {0x05, "(MBC2)", 2, 0, 0, 0},
        {0x06, "MBC2+BATTERY", 2, 1, 0, 0},
        {0x08, "(ROM+RAM) ", 0, 0, 0, 0},
        {0x09, "(ROM+RAM+BATTERY)", 0, 0, 0, 0},
        {0x0B, "MMM01", 8, 0, 0, 1},
        {0x0C, "(MMM01+RAM)", 8, 0, 0, 1},
        {0x0D, "MMM01+RAM+BATTERY", 8, 1, 0, 1},
        {0x0F, "(MBC3+TIMER+BATTERY)", 3, 1, 1, 0},
        {0x10, "MBC3+TIMER+RAM+BATTERY", 3, 1, 1, 0},
        {0x11, "MBC3", 3, 0, 0, 0},
        {0x12, "(MBC3+RAM)", 3, 0, 0, 0},
        {0x13, "MBC3+RAM+BATTERY", 3, 1, 0, 0},
        {0x19, "MBC5", 5, 0, 0, 0},
        {0x1A, "MBC5+RAM", 5, 0, 0, 0},
        {0x1B, "MBC5+RAM+BATTERY", 5, 1, 0, 0},
        {0x1C, "MBC5+RUMBLE", 9, 0, 0, 0},
        {0x1D, "(MBC5+RUMBLE+RAM)", 9, 0, 0, 0},
        {0x1E, "MBC5+RUMBLE+RAM+BATTERY", 9, 1, 0, 0},
        {0x20, "MBC6+RAM+BATTERY ???", 6, 1, 0, 0},
        {0x22, "MBC7+RAM+BATTERY ???", 7, 1, 0, 0},
        {0xFC, "CAMERA", 12, 1, 0, 0},
        {0xFF, "HuC1+RAM+BATTERY", 10, 1, 0, 0},
    };
    for (const Case& c : accepted) {
        fx::Options o;
        o.cart_type = c.type;
        // Leftovers of a previous cartridge must not survive.
        gbm->gb.Emulator.HasBattery = gbm->gb.Emulator.HasTimer = gbm->gb.Emulator.mmm01_unlocked = 7;
        ASSERT_EQ(load(image(o)), 1) << std::hex << int(c.type) << "\n" << text;
        EXPECT_TRUE(has_line("Cartridge type: " + hex2(c.type) + " - " + c.name + "\n")) << text;
        EXPECT_EQ(gbm->gb.Emulator.MemoryController, c.controller) << int(c.type);
        EXPECT_EQ(gbm->gb.Emulator.HasBattery, c.battery) << int(c.type);
        EXPECT_EQ(gbm->gb.Emulator.HasTimer, c.timer) << int(c.type);
        EXPECT_EQ(gbm->gb.Emulator.mmm01_unlocked, c.bank0) << int(c.type);
        EXPECT_NE(gbm->gb.Memory.MapperWrite, nullptr);
        EXPECT_NE(gbm->gb.Memory.MapperRead, nullptr);
    }

    struct Refused {
        uint8_t type;
        const char* name;
    } refused[] = {{0x04, " - "},  {0x15, "(MBC4)"}, {0x16, "(MBC4+RAM)"}, {0x17, "(MBC4+RAM+BATTERY)"},
                   {0x21, " - "},  {0x97, " ??? "},  {0xBE, " ??? "},      {0xFD, "BANDAI TAMA5"},
                   {0xFE, "HuC3"}, {0x80, " - "}};
    for (const Refused& r : refused) {
        fx::Options o;
        o.cart_type = r.type;
        ASSERT_EQ(load(image(o)), 0) << std::hex << int(r.type);
        std::vector<std::string> l = lines(text);
        ASSERT_GE(l.size(), 2u);
        EXPECT_EQ(l[l.size() - 2], "Cartridge type: " + hex2(r.type) + " - " + r.name + "\n");
        EXPECT_EQ(l.back(), "[!]UNSUPPORTED CARTRIDGE\n");
    }
}

TEST_F(Loader, RamSizeCodes)
{
    struct Case {
        uint8_t type, code;
        u32 banks;
    } cases[] = {
        {0x1B, 0, 0}, {0x1B, 1, 1}, {0x1B, 2, 1}, {0x1B, 3, 4}, {0x1B, 4, 16},
        {0x06, 2, 1}, {0x06, 0, 1}, {0x06, 4, 1}, {0x22, 0, 1}, {0x22, 3, 1},
    };
    for (const Case& c : cases) {
        fx::Options o;
        o.cart_type = c.type;
        o.ram_size_code = c.code;
        ASSERT_EQ(load(image(o)), 1);
        EXPECT_EQ(gbm->gb.Emulator.RAM_Banks, c.banks) << int(c.type) << " " << int(c.code);
        EXPECT_TRUE(has_line("RAM size " + hex2(c.code) + " -- " + std::to_string(c.banks) + " banks\n")) << text;
        for (u32 i = 0; i < 16; i++)
            EXPECT_EQ(gbm->gb.Memory.ExternRAM[i] != nullptr, i < c.banks) << i;
        EXPECT_EQ(gbm->gb.Memory.RAM_Curr, gbm->gb.Memory.ExternRAM[0]);
    }

    // Refused whatever the controller, even one without RAM.
    for (uint8_t code : {5, 6, 0xFF}) {
        fx::Options o;
        o.ram_size_code = code;
        ASSERT_EQ(load(image(o)), 0);
        EXPECT_EQ(lines(text).back(), "[!]RAM SIZE UNKNOWN: " + hex2(code) + "\n");
    }
}

TEST_F(Loader, RomSizeCodeAboveEightIsRefused)
{
    std::vector<uint8_t> img = image(fx::Options());
    // A size code n stands for 2 << n banks: 0 gives 2 and 8 gives 512, the number of ROM_Switch
    // entries. Code 9 would need 1024.
    img[0x148] = 9;
    ASSERT_EQ(load(img), 0);
    EXPECT_EQ(lines(text).back(), "[!]ROM SIZE UNKNOWN: 09\n");
}

TEST_F(Loader, FileSizeAgainstHeader)
{
    fx::Options o;
    o.rom_size_code = 1;  // 64 KB
    std::vector<uint8_t> img = image(o);

    std::vector<uint8_t> shorter(img.begin(), img.end() - 1);
    ASSERT_EQ(load(shorter), 0);
    std::vector<std::string> l = lines(text);
    ASSERT_GE(l.size(), 5u);
    EXPECT_EQ(l[l.size() - 5], "ROM size 01 -- 4 banks\n");
    EXPECT_EQ(l[l.size() - 4], "[!]ROM file size incorrect!\n");
    EXPECT_EQ(l[l.size() - 3], "File size is 65535 B (63 KB), header says it is 64 KB.\n");
    EXPECT_EQ(l[l.size() - 2], "[!]File is smaller than the size the header says.\n");
    EXPECT_EQ(l.back(), "Aborting...");

    std::vector<uint8_t> longer = img;
    longer.push_back(0x55);
    ASSERT_EQ(load(longer), 1);
    EXPECT_NE(text.find("ROM size 01 -- 4 banks\n[!]ROM file size incorrect!\n"
                        "File size is 65537 B (64 KB), header says it is 64 KB.\nHeader checksum: "),
              std::string::npos)
        << text;
    // The global checksum only counts the announced size: the extra byte does not spoil it.
    EXPECT_EQ(text.find("[!]INCORRECT!"), std::string::npos) << text;
    EXPECT_EQ(gbm->gb.Emulator.ROM_Banks, 4u);
}

TEST_F(Loader, FilesTooShortForAHeaderAreRefusedFirst)
{
    std::vector<uint8_t> img = image(fx::Options());
    for (size_t size : {size_t(0), size_t(1), size_t(0x14F)}) {
        std::vector<uint8_t> cut(img.begin(), img.begin() + size);
        ASSERT_EQ(load(cut), 0) << size;
        std::vector<std::string> expected = {"Checking cartridge...\n",
                                             "[!]File is too small to hold a cartridge header.\n", "Aborting...\n"};
        EXPECT_EQ(lines(text), expected) << size;
    }
    // A whole header but no ROM behind it gets as far as the size check.
    std::vector<uint8_t> header_only(img.begin(), img.begin() + 0x150);
    ASSERT_EQ(load(header_only), 0);
    std::vector<std::string> l = lines(text);
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ(l[l.size() - 2], "[!]File is smaller than the size the header says.\n");
    EXPECT_EQ(Cartridge_Load(gbm, nullptr, 0x8000), 0);
}

TEST_F(Loader, AutomaticHardwareChoice)
{
    struct Case {
        uint8_t cgb, sgb, licensee;
        u32 hardware;
        const char* line;
        bool unknown_flag;
    } cases[] = {
        {0x80, 3, 0x33, HW_GBC, "Loading in GBC mode...\n", false},
        {0xC0, 0, 0x00, HW_GBC, "Loading in GBC mode...\n", false},
        {0x84, 0, 0x00, HW_GBC, "Loading in GBC mode...\n", true},
        {0x00, 3, 0x33, HW_SGB, "Loading in SGB mode...\n", false},
        {0x00, 3, 0x01, HW_GB, "Loading in GB mode...\n", false},
        {0x00, 2, 0x33, HW_GB, "Loading in GB mode...\n", false},
        {0x40, 0, 0x00, HW_GB, "Loading in GB mode...\n", false},
    };
    for (const Case& c : cases) {
        fx::Options o;
        o.cgb_flag = c.cgb;
        o.sgb_flag = c.sgb;
        o.old_licensee = c.licensee;
        ASSERT_EQ(load(image(o), -1), 1);
        EXPECT_EQ(gbm->gb.Emulator.HardwareType, c.hardware) << int(c.cgb);
        EXPECT_EQ(gbm->gb.Emulator.selected_hardware, (u32)-1);
        EXPECT_TRUE(has_line(c.line)) << text;
        EXPECT_EQ(has_line("[!]Unknown GBC flag...\n"), c.unknown_flag) << text;
    }
}

TEST_F(Loader, ForcedHardwareTypes)
{
    struct Case {
        int hardware;
        const char* line;
        u32 cgb, sgb;
        draw_scanline_fn_ptr renderer;
        int wram_banks;
    } cases[] = {
        {0, "Loading in GB mode...\n", 0, 0, GB_ScreenDrawScanline, 1},
        {1, "Loading in GBP mode...\n", 0, 0, GB_ScreenDrawScanline, 1},
        {2, "Loading in SGB mode...\n", 0, 1, SGB_ScreenDrawScanline, 1},
        {3, "Loading in SGB2 mode...\n", 0, 1, SGB_ScreenDrawScanline, 1},
        {4, "Loading in GBC mode...\n", 1, 0, GBC_ScreenDrawScanline, 7},
        {5, "Loading in GBA mode...\n", 1, 0, GBC_ScreenDrawScanline, 7},
    };
    fx::Options o;
    o.cgb_flag = 0xC0;  // a colour-only cartridge still runs as forced
    for (const Case& c : cases) {
        gbm->gb.Emulator.gbc_in_gb_mode = 1;
        ASSERT_EQ(load(image(o), c.hardware), 1);
        EXPECT_EQ(gbm->gb.Emulator.HardwareType, (u32)c.hardware);
        EXPECT_EQ(gbm->gb.Emulator.selected_hardware, (u32)c.hardware);
        EXPECT_EQ(lines(text)[6], c.line);
        EXPECT_EQ(gbm->gb.Emulator.CGBEnabled, c.cgb);
        EXPECT_EQ(gbm->gb.Emulator.SGBEnabled, c.sgb);
        EXPECT_EQ(gbm->gb.Emulator.gbc_in_gb_mode, 0u);
        EXPECT_EQ(gbm->gb.Emulator.DrawScanlineFn, c.renderer);
        for (int i = 0; i < 7; i++)
            EXPECT_EQ(gbm->gb.Memory.WorkRAM_Switch[i] != nullptr, i < c.wram_banks) << c.hardware << " " << i;
    }
    for (int bad : {6, 7, -2}) {
        ASSERT_EQ(load(image(o), bad), 0);
        EXPECT_EQ(text.find("Loading in"), std::string::npos) << text;
        EXPECT_EQ(lines(text).back(), "GBC flag = c0\n");
    }
}

TEST_F(Loader, MemorySetUp)
{
    fx::Options o;
    o.cart_type = 0x03;
    o.rom_size_code = 2;
    o.ram_size_code = 3;
    std::vector<uint8_t> img = image(o);
    gbm->gb.Emulator.rumble = 1;
    gbm->gb.Emulator.MBC7.sensorX = gbm->gb.Emulator.MBC7.sensorY = 0;
    gbm->gb.Memory.mbc_mode = 1;
    gbm->gb.Memory.selected_rom = 5;
    memset(gbm->gb.Memory.IO_Ports, 0x77, sizeof(gbm->gb.Memory.IO_Ports));
    memset(gbm->gb.Memory.VideoRAM, 0x77, sizeof(gbm->gb.Memory.VideoRAM));
    ASSERT_EQ(load(img), 1);
    const gb_memory& m = gbm->gb.Memory;
    const u8* base = gbm->gb.Emulator.RomImage;
    EXPECT_EQ(m.ROM_Base, base);
    for (int i = 0; i < 512; i++)
        EXPECT_EQ(m.ROM_Switch[i], i < 8 ? base + i * 0x4000 : nullptr) << i;
    EXPECT_EQ(memcmp(base, img.data(), img.size()), 0);
    EXPECT_EQ(m.selected_rom, 1u);
    EXPECT_EQ(m.ROM_Curr, base + 0x4000);
    EXPECT_EQ(m.selected_ram, 0u);
    EXPECT_EQ(m.RAM_Curr, m.ExternRAM[0]);
    EXPECT_EQ(m.mbc_mode, 0u);
    EXPECT_EQ(m.VideoRAM_Curr, m.VideoRAM);
    EXPECT_EQ(m.WorkRAM_Curr, m.WorkRAM_Switch[0]);
    EXPECT_EQ(gbm->gb.Emulator.rumble, 0u);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorX, 0x7FFu);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.sensorY, 0x7FFu);
    for (u8 b : m.IO_Ports)
        ASSERT_EQ(b, 0);
    for (u8 b : m.VideoRAM)
        ASSERT_EQ(b, 0);

    // Cartridge RAM is filled with noise, not left zero.
    int nonzero = 0;
    for (int i = 0; i < 0x2000; i++)
        nonzero += m.ExternRAM[3][i] != 0;
    EXPECT_GT(nonzero, 0x1000);
}

TEST_F(Loader, PictureDefaultsForMonochromeModels)
{
    for (int hw : {0, 1, 2}) {
        memset(gbm->video.mono_palette, 0, sizeof(gbm->video.mono_palette));
        ASSERT_EQ(load(image(fx::Options()), hw), 1);
        if (hw == 2)
            EXPECT_EQ(gbm->video.mono_palette[0], 0);
        else
            EXPECT_EQ(gbm->video.mono_palette[0], 0x7FFF) << hw;
    }
}

TEST_F(Loader, BootRoms)
{
    std::string dir = tu_temp_dir("rom_boot");
    remove((dir + "/dmg_rom.bin").c_str());
    remove((dir + "/cgb_rom.bin").c_str());
    remove((dir + "/agb_rom.bin").c_str());
    remove((dir + "/mgb_rom.bin").c_str());
    console_set_boot_folder(dir.c_str());
    fx::Options o;

    // Missing file: not a word about it.
    ASSERT_EQ(load(image(o), 0, true), 1);
    EXPECT_EQ(text.find("Boot ROM"), std::string::npos) << text;
    EXPECT_EQ(gbm->gb.Emulator.boot_rom_loaded, 0u);
    EXPECT_EQ(gbm->gb.Emulator.enable_boot_rom, 0u);

    // Boot ROMs switched off in the settings are not looked for.
    write_file(dir + "/dmg_rom.bin", 256, 0x31);
    ASSERT_EQ(load(image(o), 0, false), 1);
    EXPECT_EQ(gbm->gb.Emulator.boot_rom, nullptr);

    ASSERT_EQ(load(image(o), 0, true), 1);
    EXPECT_EQ(lines(text)[7], "Boot ROM loaded from dmg_rom.bin!\n");
    EXPECT_EQ(gbm->gb.Emulator.boot_rom_loaded, 1u);
    EXPECT_EQ(gbm->gb.Emulator.enable_boot_rom, 1u);
    EXPECT_EQ(gbm->gb.Emulator.boot_rom_size, 256u);
    ASSERT_NE(gbm->gb.Emulator.boot_rom, nullptr);
    EXPECT_EQ(gbm->gb.Emulator.boot_rom[255], 0x31);
    unload();
    EXPECT_EQ(gbm->gb.Emulator.boot_rom, nullptr);
    EXPECT_EQ(gbm->gb.Emulator.boot_rom_loaded, 0u);

    // Too short for the range it overlays: ignored with a message.
    struct Short {
        int hardware;
        const char* name;
        size_t size;
        bool used;
    } sizes[] = {{0, "dmg_rom.bin", 255, false},
                 {4, "cgb_rom.bin", 2303, false},
                 {4, "cgb_rom.bin", 2304, true},
                 {5, "agb_rom.bin", 256, true},
                 {1, "mgb_rom.bin", 10, false}};
    for (const Short& s : sizes) {
        write_file(dir + "/" + s.name, s.size, 0x42);
        ASSERT_EQ(load(image(o), s.hardware, true), 1);
        EXPECT_EQ(gbm->gb.Emulator.boot_rom_loaded, s.used ? 1u : 0u) << s.name << " " << s.size;
        EXPECT_EQ(gbm->gb.Emulator.enable_boot_rom, s.used ? 1u : 0u);
        EXPECT_EQ(gbm->gb.Emulator.boot_rom != nullptr, s.used);
        std::string expected = s.used ? std::string("Boot ROM loaded from ") + s.name + "!\n"
                                      : std::string("[!]Boot ROM ") + s.name + " is too small, ignored.\n";
        EXPECT_EQ(lines(text)[7], expected);
    }

    // A refused cartridge takes its boot ROM with it.
    write_file(dir + "/dmg_rom.bin", 256, 0x31);
    fx::Options bad;
    bad.cart_type = 0x04;
    ASSERT_EQ(load(image(bad), 0, true), 0);
    EXPECT_TRUE(has_line("Boot ROM loaded from dmg_rom.bin!\n"));
    EXPECT_EQ(gbm->gb.Emulator.boot_rom, nullptr);
    EXPECT_EQ(gbm->gb.Emulator.boot_rom_loaded, 0u);
    EXPECT_EQ(gbm->gb.Emulator.enable_boot_rom, 0u);
    EXPECT_EQ(gbm->gb.Emulator.boot_rom_size, 0u);
}

TEST_F(Loader, BootRomIsSeenThroughTheBus)
{
    std::string dir = tu_temp_dir("rom_boot_bus");
    write_file(dir + "/cgb_rom.bin", 2304, 0xB0);
    console_set_boot_folder(dir.c_str());
    fx::Options o;
    o.cgb_flag = 0x80;
    ASSERT_EQ(load(image(o), 4, true), 1);
    EXPECT_EQ(GB_MemRead8(gbm, 0x0000), 0xB0u);
    EXPECT_EQ(GB_MemRead8(gbm, 0x08FF), 0xB0u);
    EXPECT_EQ(GB_MemRead8(gbm, 0x0104), 0xCEu);  // header shows through
    EXPECT_EQ(GB_MemRead8(gbm, 0x0900), 0x00u);
}

// Damaged and random images: refused or loaded, never a read outside the buffer (the
// sanitizer build watches) and never a bank pointer the bus cannot use.
TEST_F(Loader, RandomImagesNeverBreakTheLoader)
{
    std::mt19937 rng(1234);
    const uint8_t types[] = {0x00, 0x01, 0x03, 0x05, 0x06, 0x0B, 0x0D, 0x0F, 0x10, 0x13,
                             0x19, 0x1B, 0x1E, 0x20, 0x22, 0xFC, 0xFF, 0x04, 0xFD};
    const size_t sizes[] = {0, 1, 0x14F, 0x150, 0x3FFF, 0x4000, 0x7FFF, 0x8000, 0x8001, 0x10000, 0x20000};
    int accepted = 0;
    for (int round = 0; round < 200; round++) {
        size_t size = (round % 3 == 0) ? rng() % 0x12000 : sizes[rng() % (sizeof(sizes) / sizeof(sizes[0]))];
        uint8_t rom_code = rng() % 4;
        if (round & 1)  // a plausible header over random contents
            size = (size_t(0x8000) << rom_code) + rng() % 2;
        std::vector<uint8_t> img(size);
        for (uint8_t& b : img)
            b = (uint8_t)rng();
        if (round & 1) {
            img[0x147] = types[rng() % sizeof(types)];
            img[0x148] = rom_code;
            img[0x149] = rng() % 6;
        }
        int ok = load(img, (int)(rng() % 7) - 1);
        if (!ok)
            continue;
        accepted++;
        const gb_memory& m = gbm->gb.Memory;
        ASSERT_NE(m.ROM_Curr, nullptr);
        for (int i = 0; i < 2000; i++) {
            u32 address = (rng() & 1) ? (rng() & 0x7FFF) : 0xA000 + (rng() & 0x1FFF);
            if (rng() & 1)
                GB_MemWrite8(gbm, address, rng() & 0xFF);
            else
                ASSERT_LE(GB_MemRead8(gbm, address), 0xFFu);
            ASSERT_NE(m.ROM_Curr, nullptr);
            ASSERT_NE(m.ROM_Base, nullptr);
            ASSERT_LT(m.selected_rom, gbm->gb.Emulator.ROM_Banks);
        }
        for (u32 a = 0x4000; a < 0x8000; a += 0x1FF)
            GB_MemRead8(gbm, a);
    }
    EXPECT_GT(accepted, 20);  // enough of them got past the header to exercise the controllers
}
