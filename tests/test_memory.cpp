// Memory bus, I/O registers and the two DMA engines.
#include <cstdlib>
#include <cstring>

#include "common/settings_record.h"
#include "core/instance.h"
#include "core/lcd_inline.h"
#include "core/memory.h"
#include "core/video.h"
#include "testutil.h"
#include "vantle/host.h"
#include "vantle/machine.h"
#include "vantle/settings.h"

namespace {

// Recognisable cartridge bytes: 0xA5 under the first boot window, 0xC3 under
// the colour one, 0x5B in bank 1; the program idles at 0x150.
std::vector<uint8_t> pattern_image(bool colour = false)
{
    fx::Options o;
    o.cgb_flag = colour ? 0x80 : 0x00;
    fx::Fixture f(o);
    f.fill(0x0000, 0x0100, 0xA5).fill(0x0200, 0x0900, 0xC3).fill(0x4000, 0x8000, 0x5B);
    f.org(0x150).label("idle").jr("idle");
    return f.build();
}

// Powers on a cartridge on the given hardware model (0 GB ... 5 GBA).
void boot(int hw, const std::vector<uint8_t>& image)
{
    ASSERT_TRUE(tu_load(image, hw)) << "loader refused the fixture on hardware " << hw;
}

// The pattern cartridge, colour-flagged on colour hardware so that it runs in colour mode.
void boot(int hw) { boot(hw, pattern_image(hw >= HW_GBC)); }

// A monochrome cartridge on colour hardware: compatibility mode.
void boot_compat(void) { boot(HW_GBC, pattern_image(false)); }

// A boot ROM image of `size` bytes, each byte 0xB0 | (offset >> 8), mapped as the loader maps one.
void map_boot_rom(u32 size)
{
    u8* rom = (u8*)malloc(size);
    for (u32 i = 0; i < size; i++)
        rom[i] = (u8)(0xB0 | ((i >> 8) & 0x0F));
    gbm->gb.Emulator.boot_rom = rom;
    gbm->gb.Emulator.boot_rom_size = size;
    gbm->gb.Emulator.boot_rom_loaded = 1;
    gbm->gb.Emulator.enable_boot_rom = 1;
}

u32 rd(u32 a) { return GB_MemRead8(gbm, a); }
void wr(u32 a, u32 v) { GB_MemWrite8(gbm, a, v); }

class Memory : public ::testing::Test {
protected:
    void TearDown() override
    {
        tu_unload();
        for (int p = 0; p < 4; p++)
            GB_MachineSetKeys(gbm, p, 0);
        EmulatorConfig.debug_msg_enable = 0;
    }
};

}  // namespace

// ---------------------------------------------------------------- bus

TEST_F(Memory, EchoMirrorsBothWorkRamBanks)
{
    boot(HW_GBC);
    wr(0xFF70, 3);  // bank 3 in 0xD000
    wr(0xC123, 0x11);
    wr(0xD123, 0x22);
    EXPECT_EQ(rd(0xE123), 0x11u);
    EXPECT_EQ(rd(0xF123), 0x22u);
    wr(0xE456, 0x33);
    wr(0xF456, 0x44);
    EXPECT_EQ(rd(0xC456), 0x33u);
    EXPECT_EQ(rd(0xD456), 0x44u);
    EXPECT_EQ(gbm->gb.Memory.WorkRAM_Switch[2][0x456], 0x44);  // bank 3 is entry 2

    wr(0xDDFF, 0x55);
    EXPECT_EQ(rd(0xFDFF), 0x55u);
    wr(0xFE00, 0x66);
    EXPECT_EQ(gbm->gb.Memory.ObjAttrMem[0], 0x66);
    EXPECT_EQ(rd(0xFE00), 0x66u);
}

TEST_F(Memory, UnusableAreaOnlyOnColourHardware)
{
    for (int hw : {HW_GB, HW_SGB, HW_GBA}) {
        boot(hw);
        for (u32 a = 0xFEA0; a <= 0xFEFF; a++) {
            wr(a, 0x12);
            ASSERT_EQ(rd(a), 0xFFu) << std::hex << a << " hw " << hw;
        }
    }
    boot(HW_GBC);
    wr(0xFEF5, 0x77);
    EXPECT_EQ(rd(0xFED5), 0x77u);
    EXPECT_EQ(rd(0xFEE5), 0x77u);
    EXPECT_EQ(gbm->gb.Memory.UnusableRAM[0x25], 0x77);
    EXPECT_EQ(rd(0xFEC5), 0x77u);  // the fold lands on 0xFEC0-0xFECF's bytes
    wr(0xFEA5, 0x01);
    wr(0xFEB5, 0x02);
    EXPECT_EQ(rd(0xFEA5), 0x01u);
    EXPECT_EQ(rd(0xFEB5), 0x02u);
    EXPECT_EQ(rd(0xFEF5), 0x77u);
}

TEST_F(Memory, BootRomWindows)
{
    struct Case {
        int hw;
        u32 address;
        u32 expected;
    };
    const Case cases[] = {
        {HW_GBC, 0x0000, 0xB0}, {HW_GBC, 0x00FF, 0xB0}, {HW_GBC, 0x0150, 0x18},  // program code past the header
        {HW_GBC, 0x0200, 0xB2}, {HW_GBC, 0x0250, 0xB2}, {HW_GBC, 0x08FF, 0xB8}, {HW_GBC, 0x0900, 0x00},
        {HW_GBA, 0x0050, 0xB0}, {HW_GBA, 0x0250, 0xC3}, {HW_GB, 0x0050, 0xB0},  {HW_GB, 0x0250, 0xC3},
    };
    for (const Case& c : cases) {
        boot(c.hw);
        map_boot_rom(0x900);
        EXPECT_EQ(rd(c.address), c.expected) << "hw " << c.hw << " address " << std::hex << c.address;
    }
    // 0x0100-0x01FF still shows the cartridge header under a colour boot ROM.
    boot(HW_GBC);
    map_boot_rom(0x900);
    EXPECT_EQ(rd(0x0104), 0xCEu);
    EXPECT_EQ(rd(0x0150), 0x18u);
}

TEST_F(Memory, ShortBootRomReadsOpenBusPastItsEnd)
{
    boot(HW_GBC);
    map_boot_rom(0x100);
    EXPECT_EQ(rd(0x00FF), 0xB0u);
    EXPECT_EQ(rd(0x0200), 0xFFu);
    EXPECT_EQ(rd(0x08FF), 0xFFu);
}

TEST_F(Memory, MissingBanksReadOpenBus)
{
    boot(HW_GB);
    EXPECT_EQ(rd(0x4000), 0x5Bu);
    gbm->gb.Memory.ROM_Curr = gbm->gb.Memory.ROM_Switch[5];  // a bank the 2-bank image lacks
    ASSERT_EQ(gbm->gb.Memory.ROM_Curr, nullptr);
    EXPECT_EQ(rd(0x4000), 0xFFu);
    EXPECT_EQ(rd(0x7FFF), 0xFFu);

    // SVBK is colour-only: on GB it must not reach the unallocated banks.
    wr(0xFF70, 0x05);
    wr(0xD010, 0x42);
    EXPECT_EQ(rd(0xD010), 0x42u);
    EXPECT_EQ(gbm->gb.Memory.WorkRAM_Curr, gbm->gb.Memory.WorkRAM_Switch[0]);
}

TEST_F(Memory, SixteenBitAccessWrapsAndOrdersBytes)
{
    boot(HW_GB);
    wr(0xFFFF, 0x1F);
    EXPECT_EQ(GB_MemRead16(gbm, 0xFFFF), 0xA51Fu);  // IE low, cartridge byte 0x0000 high
    GB_MemWrite16(gbm, 0xC010, 0xBEEF);
    EXPECT_EQ(rd(0xC010), 0xEFu);
    EXPECT_EQ(rd(0xC011), 0xBEu);
    EXPECT_EQ(GB_MemRead16(gbm, 0xC010), 0xBEEFu);
    // Low byte first: LCDC switches the LCD on, then the STAT write sees it on
    // (mode 0) and raises the monochrome spurious interrupt. The other order
    // would have the switch clear that request.
    wr(0xFF40, 0x11);
    wr(0xFF0F, 0x00);
    GB_MemWrite16(gbm, 0xFF40, 0x0091);
    EXPECT_EQ(rd(0xFF40), 0x91u);
    EXPECT_EQ(rd(0xFF0F) & 0x02, 0x02u);
}

// Word access matches two byte accesses at the edges of work RAM bank 0 and
// high RAM, where a word may run into the switchable bank, the echo, the
// register file or IE.
TEST_F(Memory, WordAccessAtAreaEdgesMatchesByteAccess)
{
    const u32 addresses[] = {0xC000, 0xCFFE, 0xCFFF, 0xDFFF, 0xFF7F, 0xFF80, 0xFFFD, 0xFFFE};
    for (u32 a : addresses) {
        SCOPED_TRACE(testing::Message() << std::hex << a);
        u32 b = (a + 1) & 0xFFFF;
        boot(HW_GBC);
        wr(0xFF70, 0x02);
        wr(a, 0x34);
        wr(b, 0x12);
        u32 want_a = rd(a), want_b = rd(b);
        EXPECT_EQ(GB_MemRead16(gbm, a), want_a | (want_b << 8));

        boot(HW_GBC);
        wr(0xFF70, 0x02);
        GB_MemWrite16(gbm, a, 0x1234);
        EXPECT_EQ(rd(a), want_a);
        EXPECT_EQ(rd(b), want_b);
        EXPECT_EQ(GB_MemRead16(gbm, a), want_a | (want_b << 8));
    }
    // A word whose high byte lands in IE still rechecks the STAT line.
    boot(HW_GB);
    wr(0xFF41, 0x40);
    wr(0xFF45, 0x00);
    wr(0xFF0F, 0x00);
    gbm->gb.Emulator.stat_signal = 0;
    GB_MemWrite16(gbm, 0xFFFC, 0x0000);
    EXPECT_EQ(rd(0xFF0F) & 0x02, 0u);
    GB_MemWrite16(gbm, 0xFFFE, 0x0000);
    EXPECT_EQ(rd(0xFF0F) & 0x02, 0x02u);
}

TEST_F(Memory, VideoRamBankOne)
{
    boot(HW_GBC);
    gbm->gb.Memory.VideoRAM[0] = 0;
    wr(0xFF4F, 0x01);
    wr(0x8000, 0xAB);
    EXPECT_EQ(gbm->gb.Memory.VideoRAM[0x2000], 0xAB);
    EXPECT_EQ(gbm->gb.Memory.VideoRAM[0], 0x00);
    EXPECT_EQ(rd(0xFF4F), 0xFFu);
    wr(0xFF4F, 0x00);
    EXPECT_EQ(rd(0x8000), 0x00u);
    EXPECT_EQ(rd(0xFF4F), 0xFEu);

    boot(HW_GB);  // monochrome: VBK does nothing
    wr(0xFF4F, 0x01);
    wr(0x8000, 0xCD);
    EXPECT_EQ(gbm->gb.Memory.VideoRAM[0], 0xCD);
    EXPECT_EQ(rd(0xFF4F), 0xFFu);
}

TEST_F(Memory, AddressesAbove64KAreReportedAndFolded)
{
    boot(HW_GB);
    EmulatorConfig.debug_msg_enable = 1;
    console_capture_begin();
    wr(0x1C123, 0x5C);
    u32 r = rd(0x1C123);  // reads go to the register file only: 0xFF
    std::string text = console_capture_end();
    EXPECT_EQ(rd(0xC123), 0x5Cu);
    EXPECT_EQ(r, 0xFFu);
    EXPECT_NE(text.find("Wrote address 1c123"), std::string::npos) << text;
    EXPECT_NE(text.find("Read address 1c123"), std::string::npos) << text;
    EXPECT_EQ(rd(0x1FF4B), rd(0xFF4B));
}

TEST_F(Memory, InterruptEnableWriteRechecksStatLine)
{
    boot(HW_GB);
    wr(0xFF41, 0x40);  // LY = LYC source
    wr(0xFF45, 0x00);  // LY is 0 after power-on: the line is high
    wr(0xFF0F, 0x00);
    gbm->gb.Emulator.stat_signal = 0;  // stale low line
    wr(0xFFFE, 0x00);                  // plain high RAM: no check
    EXPECT_EQ(rd(0xFF0F) & 0x02, 0u);
    wr(0xFFFF, 0x00);
    EXPECT_EQ(rd(0xFF0F) & 0x02, 0x02u);
    EXPECT_EQ(gbm->gb.Emulator.stat_signal, 1u);
}

// ---------------------------------------------------------------- registers

// The I/O registers as each model's boot ROM leaves them (a test ROM's reading of them).
TEST_F(Memory, PowerOnRegisters)
{
    enum { COMPAT = 6 };  // a monochrome cartridge on colour hardware
    struct Case {
        int hw;
        u32 address;
        u32 expected;
    };
    const Case cases[] = {
        {HW_GB, 0xFF00, 0xCF},  {HW_GB, 0xFF02, 0x7E},  {HW_GB, 0xFF0F, 0xE1},   {HW_GB, 0xFF40, 0x91},
        {HW_GB, 0xFF46, 0xFF},  {HW_GB, 0xFF47, 0xFC},  {HW_GB, 0xFF04, 0xAB},   {HW_GB, 0xFF44, 0x00},
        {HW_GB, 0xFF75, 0xFF},  {HW_GB, 0xFF76, 0xFF},  {HW_GB, 0xFF6C, 0xFF},   {HW_GB, 0xFF55, 0xFF},
        {HW_GBP, 0xFF00, 0xCF}, {HW_SGB, 0xFF00, 0xFF}, {HW_SGB2, 0xFF04, 0xD8}, {HW_SGB, 0xFF46, 0xFF},
        {HW_GBC, 0xFF00, 0xFF}, {HW_GBC, 0xFF02, 0x7F}, {HW_GBC, 0xFF44, 0x90},  {HW_GBC, 0xFF04, 0x26},
        {HW_GBC, 0xFF46, 0x00}, {HW_GBC, 0xFF70, 0xF8}, {HW_GBC, 0xFF4D, 0x7E},  {HW_GBC, 0xFF4F, 0xFE},
        {HW_GBC, 0xFF55, 0xFF}, {HW_GBC, 0xFF56, 0x3E}, {HW_GBC, 0xFF6C, 0xFE},  {HW_GBC, 0xFF74, 0x00},
        {HW_GBC, 0xFF75, 0x8F}, {HW_GBA, 0xFF04, 0x26}, {COMPAT, 0xFF02, 0x7E},  {COMPAT, 0xFF4D, 0xFF},
        {COMPAT, 0xFF4F, 0xFE}, {COMPAT, 0xFF68, 0xC8}, {COMPAT, 0xFF69, 0xFF},  {COMPAT, 0xFF6A, 0xD0},
        {COMPAT, 0xFF6C, 0xFF}, {COMPAT, 0xFF70, 0xFF}, {COMPAT, 0xFF72, 0x00},  {COMPAT, 0xFF74, 0xFF},
        {COMPAT, 0xFF75, 0x8F}, {COMPAT, 0xFF77, 0x00},
    };
    for (const Case& c : cases) {
        if (c.hw == COMPAT)
            boot_compat();
        else
            boot(c.hw);
        EXPECT_EQ(rd(c.address), c.expected) << "hw " << c.hw << " " << std::hex << c.address;
        EXPECT_EQ(rd(0xFFFF), 0x00u) << "IE, hw " << c.hw;
    }
    boot(HW_GBC);
    EXPECT_EQ(gbm->gb.Emulator.lcd_on, 1u);
    EXPECT_EQ(gbm->gb.Emulator.ScreenMode, 1u);  // colour hardware starts in the vertical blank
    EXPECT_EQ(gbm->gb.Emulator.gdma_preparation_time_countdown, -1);
    for (int i = 0; i < 64; i++)
        ASSERT_EQ(gbm->gb.Emulator.bg_pal[i], 0xFFu);
}

// Every I/O address, written 0x00 then (on a fresh machine) 0xFF, and read back, on monochrome
// hardware, in colour mode and in compatibility mode. Registers not listed read 0xFF every way.
TEST_F(Memory, RegisterReadMasks)
{
    struct Row {
        u32 reg;
        u32 gb00, gbFF, cgb00, cgbFF, compat00, compatFF;
        u32 care;  // bits owned by other units (LCD mode, sound channel flags) are not compared
    };
    const Row rows[] = {
        {0x00, 0xCF, 0xFF, 0xCF, 0xFF, 0xCF, 0xFF, 0xFF}, {0x01, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF},
        {0x02, 0x7E, 0xFF, 0x7C, 0xFF, 0x7E, 0xFF, 0xFF}, {0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},
        {0x05, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}, {0x06, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF},
        {0x07, 0xF8, 0xFF, 0xF8, 0xFF, 0xF8, 0xFF, 0xFF}, {0x0F, 0xE0, 0xFF, 0xE0, 0xFF, 0xE0, 0xFF, 0xFF},
        {0x10, 0x80, 0xFF, 0x80, 0xFF, 0x80, 0xFF, 0xFF}, {0x11, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0xFF},
        {0x12, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}, {0x14, 0xBF, 0xFF, 0xBF, 0xFF, 0xBF, 0xFF, 0xFF},
        {0x16, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF, 0xFF}, {0x17, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF},
        {0x19, 0xBF, 0xFF, 0xBF, 0xFF, 0xBF, 0xFF, 0xFF}, {0x1A, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0xFF},
        {0x1C, 0x9F, 0xFF, 0x9F, 0xFF, 0x9F, 0xFF, 0xFF}, {0x1E, 0xBF, 0xFF, 0xBF, 0xFF, 0xBF, 0xFF, 0xFF},
        {0x21, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}, {0x22, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF},
        {0x23, 0xBF, 0xFF, 0xBF, 0xFF, 0xBF, 0xFF, 0xFF}, {0x24, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF},
        {0x25, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}, {0x26, 0x70, 0xF0, 0x70, 0xF0, 0x70, 0xF0, 0xF0},
        {0x40, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}, {0x41, 0x80, 0xF8, 0x80, 0xF8, 0x80, 0xF8, 0xF8},
        {0x42, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}, {0x43, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF},
        {0x44, 0x00, 0x00, 0x90, 0x90, 0x90, 0x90, 0xFF}, {0x45, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF},
        {0x46, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}, {0x47, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF},
        {0x48, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}, {0x49, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF},
        {0x4A, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}, {0x4B, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF},
        {0x4D, 0xFF, 0xFF, 0x7E, 0x7F, 0xFF, 0xFF, 0xFF}, {0x4F, 0xFF, 0xFF, 0xFE, 0xFF, 0xFE, 0xFE, 0xFF},
        {0x51, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, {0x52, 0xFF, 0xFF, 0x00, 0xF0, 0xFF, 0xFF, 0xFF},
        {0x53, 0xFF, 0xFF, 0x00, 0x1F, 0xFF, 0xFF, 0xFF}, {0x54, 0xFF, 0xFF, 0x00, 0xF0, 0xFF, 0xFF, 0xFF},
        {0x55, 0xFF, 0xFF, 0x00, 0x7F, 0xFF, 0xFF, 0xFF}, {0x56, 0xFF, 0xFF, 0x3E, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x68, 0xFF, 0xFF, 0x40, 0xFF, 0xC8, 0xC8, 0xFF}, {0x69, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x6A, 0xFF, 0xFF, 0x40, 0xFF, 0xD0, 0xD0, 0xFF}, {0x6B, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x6C, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF}, {0x70, 0xFF, 0xFF, 0xF8, 0xFF, 0xFF, 0xFF, 0xFF},
        {0x72, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF}, {0x73, 0xFF, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF},
        {0x74, 0xFF, 0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, {0x75, 0xFF, 0xFF, 0x8F, 0xFF, 0x8F, 0xFF, 0xFF},
        {0x76, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF}, {0x77, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0xFF},
    };
    const char* const names[3] = {"GB", "GBC", "compatibility"};
    for (int mode = 0; mode < 3; mode++) {
        for (u32 reg = 0; reg < 0x80; reg++) {
            Row row = {reg, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
            if (reg >= 0x30 && reg <= 0x3F)  // wave RAM: plain storage while channel 3 is idle
                row = {reg, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0xFF};
            for (const Row& r : rows)
                if (r.reg == reg)
                    row = r;
            const u32 address = 0xFF00 + reg;
            const u32 want00 = mode == 0 ? row.gb00 : mode == 1 ? row.cgb00 : row.compat00;
            const u32 wantFF = mode == 0 ? row.gbFF : mode == 1 ? row.cgbFF : row.compatFF;
            for (u32 value : {0x00u, 0xFFu}) {
                if (mode == 2)
                    boot_compat();
                else
                    boot(mode ? HW_GBC : HW_GB);
                wr(address, value);
                EXPECT_EQ(rd(address) & row.care, (value ? wantFF : want00) & row.care)
                    << names[mode] << " 0xFF" << std::hex << reg << " after 0x" << value;
            }
        }
    }
}

TEST_F(Memory, JoypadReadSameInSuperGameBoyMode)
{
    struct Case {
        u32 select;
        int keys;
        u32 expected;
    };
    const Case cases[] = {
        {0x20, 0x30, 0xEA},  // directions: Right, Up
        {0x10, 0x09, 0xD6},  // buttons: A, Start
        {0x00, 0x81, 0xCC},  // both rows: A and Left share line 0/1
        {0x30, 0xFF, 0xFF},  // no row selected
        {0x10, 0x42, 0xDD},  // buttons row sees B, not Down
        {0x20, 0x42, 0xE7},  // directions row sees Down, not B
    };
    for (int hw : {HW_GB, HW_SGB, HW_GBC}) {
        boot(hw);
        for (const Case& c : cases) {
            GB_MachineSetKeys(gbm, 0, c.keys);
            wr(0xFF00, c.select);
            EXPECT_EQ(rd(0xFF00), c.expected) << "hw " << hw << " select " << std::hex << c.select;
            EXPECT_EQ(gbm->gb.Memory.IO_Ports[0x00], c.expected);
        }
    }
}

TEST_F(Memory, DividerReadsCounterBits8To15AndAWriteClearsTheCounter)
{
    boot(HW_GB);
    for (u32 v : {0x00u, 0xFFu}) {
        gbm->gb.Emulator.DivCounter = 0x5AC8;
        EXPECT_EQ(rd(0xFF04), 0x5Au);
        wr(0xFF04, v);
        EXPECT_EQ(rd(0xFF04), 0u);
        EXPECT_EQ(gbm->gb.Emulator.DivCounter, 0u);
    }
}

// The period does not change with the speed: the counter runs on the CPU clock.
TEST_F(Memory, TimerPeriods)
{
    struct Case {
        u32 tac, double_speed, period, enabled;
    };
    const Case cases[] = {
        {0x04, 0, 1024, 1}, {0x05, 0, 16, 1},   {0x06, 0, 64, 1},  {0x07, 0, 256, 1},
        {0x05, 1, 16, 1},   {0x04, 1, 1024, 1}, {0x03, 0, 256, 0}, {0xF8, 1, 1024, 0},
    };
    boot(HW_GBC);
    for (const Case& c : cases) {
        gbm->gb.Emulator.DoubleSpeed = c.double_speed;  // set by STOP in a running program
        wr(0xFF07, c.tac);
        EXPECT_EQ(gbm->gb.Emulator.timer_total_clocks, c.period) << "TAC " << std::hex << c.tac;
        EXPECT_EQ(gbm->gb.Emulator.timer_enabled, c.enabled);
        EXPECT_EQ(rd(0xFF07), (c.tac | 0xF8) & 0xFF);
    }
}

TEST_F(Memory, SerialPeriods)
{
    struct Case {
        int hw;
        u32 double_speed, sc, period;
    };
    const Case cases[] = {
        // counter steps per bit; double speed runs the counter faster, not the port's share
        {HW_GB, 0, 0x81, 512},  {HW_GB, 0, 0x83, 512}, {HW_GBC, 0, 0x81, 512}, {HW_GBC, 0, 0x83, 16},
        {HW_GBC, 1, 0x81, 512}, {HW_GBC, 1, 0x83, 16}, {HW_GBC, 1, 0x80, 512},
    };
    for (const Case& c : cases) {
        boot(c.hw);
        gbm->gb.Emulator.DoubleSpeed = c.double_speed;
        gbm->gb.Emulator.serial_clocks = 99;
        wr(0xFF02, c.sc);
        EXPECT_EQ(gbm->gb.Emulator.serial_total_clocks, c.period) << "hw " << c.hw << " SC " << std::hex << c.sc;
        EXPECT_EQ(gbm->gb.Emulator.serial_enabled, 1u);
        EXPECT_EQ(gbm->gb.Emulator.serial_clocks, 0u);
    }
    boot(HW_GB);
    wr(0xFF02, 0x01);  // bit 7 clear: no transfer
    EXPECT_EQ(gbm->gb.Emulator.serial_enabled, 0u);
}

TEST_F(Memory, StatAndLyWithLcdOff)
{
    boot(HW_GB);
    wr(0xFF40, 0x11);  // LCD off
    EXPECT_EQ(gbm->gb.Emulator.lcd_on, 0u);
    gbm->gb.Memory.IO_Ports[0x41] = 0x47;  // mode 3 bits as the LCD state machine may leave them
    gbm->gb.Memory.IO_Ports[0x44] = 0x42;
    EXPECT_EQ(rd(0xFF41), 0xC4u);
    EXPECT_EQ(rd(0xFF44), 0x00u);
    wr(0xFF40, 0x91);  // on again: the switch clears the mode bits and LY
    gbm->gb.Memory.IO_Ports[0x41] = 0x47;
    gbm->gb.Memory.IO_Ports[0x44] = 0x42;
    EXPECT_EQ(rd(0xFF41), 0xC7u);
    EXPECT_EQ(rd(0xFF44), 0x42u);
}

TEST_F(Memory, LcdSwitch)
{
    boot(HW_GB);
    gb_emulator& e = gbm->gb.Emulator;
    struct Step {
        u32 lcdc;
        bool switched;
    };
    const Step steps[] = {{0x11, true}, {0x13, false}, {0x93, true}, {0x91, false}, {0x01, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << "LCDC " << std::hex << s.lcdc);
        for (int i = 0; i < 3 * 456 + 100; i += 4)  // line 3, mode 3 while on
            gb_lcd_clock(gbm, 4);
        u32 ly = rd(0xFF44), stat = rd(0xFF41), clocks = (u32)e.Clocks;
        wr(0xFF40, s.lcdc);
        EXPECT_EQ(e.lcd_on, s.lcdc >> 7);
        EXPECT_EQ(rd(0xFF40), s.lcdc);
        if (!s.switched) {
            EXPECT_EQ(rd(0xFF44), ly);
            EXPECT_EQ(rd(0xFF41), stat);
            EXPECT_EQ((u32)e.Clocks, clocks);
            continue;
        }
        EXPECT_EQ(rd(0xFF44), 0u);
        EXPECT_EQ(rd(0xFF41) & 3, 0u);
        EXPECT_EQ(e.CurrentScanLine, 0u);
        if (e.lcd_on) {
            EXPECT_EQ(e.Clocks, 4);  // line 0 after switching on starts 4 dots in
        }
    }
}

// Runs the sprite DMA for n M-cycles, as the machine's clock does.
void dma_cycles(int n)
{
    for (int i = 0; i < n; i++)
        gb_dma_mcycle(gbm);
}

// A write to 0xFF46 at M-cycle 0: OAM is free in cycle 1, held from cycle 2 to 161 while one
// byte per cycle is copied, and shows the whole copy from cycle 162 on.
TEST_F(Memory, SpriteDmaTiming)
{
    boot(HW_GB);
    wr(0xFF40, 0x00);  // LCD off: only the DMA holds OAM
    for (u32 i = 0; i < 0xA0; i++)
        wr(0xC100 + i, i ^ 0x3C);
    wr(0xFE10, 0x77);
    wr(0xFF46, 0xC1);
    dma_cycles(1);
    EXPECT_EQ(rd(0xFE10), 0x77u) << "cycle 1: the copy has not started";
    dma_cycles(1);
    EXPECT_EQ(rd(0xFE00), 0xFFu) << "cycle 2: OAM belongs to the DMA";
    wr(0xFE50, 0x12);  // dropped
    dma_cycles(159);
    EXPECT_EQ(rd(0xFE9F), 0xFFu) << "cycle 161: the last byte is being copied";
    EXPECT_EQ(gbm->gb.Memory.ObjAttrMem[0x9F], 0x9F ^ 0x3C);
    dma_cycles(1);
    for (u32 i = 0; i < 0xA0; i++)
        ASSERT_EQ(rd(0xFE00 + i), i ^ 0x3C) << "cycle 162, byte " << i;
    EXPECT_EQ(rd(0xFF46), 0xC1u);
}

// A second write while a copy runs: the old copy keeps OAM until the new one takes over two
// M-cycles later, and the new one runs its full 160 M-cycles.
TEST_F(Memory, SpriteDmaRestart)
{
    boot(HW_GB);
    wr(0xFF40, 0x00);  // LCD off: only the DMA holds OAM
    for (u32 i = 0; i < 0xA0; i++) {
        wr(0xC000 + i, 0x11);
        wr(0xC100 + i, 0x22);
    }
    wr(0xFF46, 0xC0);
    dma_cycles(50);
    wr(0xFF46, 0xC1);
    dma_cycles(1);
    EXPECT_EQ(rd(0xFE00), 0xFFu);
    EXPECT_EQ(gbm->gb.Memory.ObjAttrMem[49], 0x11) << "the first copy went on";
    dma_cycles(160);
    EXPECT_EQ(rd(0xFE00), 0xFFu) << "the second copy's last cycle";
    dma_cycles(1);
    for (u32 i = 0; i < 0xA0; i++)
        ASSERT_EQ(rd(0xFE00 + i), 0x22u) << i;
}

// Every source page works; from 0xE000 up the copy reads the work RAM below (address AND 0xDFFF).
TEST_F(Memory, SpriteDmaSources)
{
    struct Case {
        u32 page, seen;
    } cases[] = {{0x00, 0x0000}, {0x41, 0x4100}, {0x80, 0x8000}, {0xC1, 0xC100},
                 {0xD9, 0xD900}, {0xE1, 0xC100}, {0xFE, 0xDE00}, {0xFF, 0xDF00}};
    for (const Case& c : cases) {
        boot(HW_GB);
        wr(0xFF40, 0x00);  // LCD off: video RAM and OAM open to the CPU
        for (u32 i = 0; i < 0xA0; i++) {
            wr(0x8000 + i, i ^ 0x5A);
            wr(0xC100 + i, i ^ 0x3C);
            wr(0xD900 + i, i ^ 0x77);
            wr(0xDE00 + i, i ^ 0x0F);
            wr(0xDF00 + i, i ^ 0xF0);
        }
        wr(0xFF46, c.page);
        dma_cycles(162);
        for (u32 i = 0; i < 0xA0; i++)
            ASSERT_EQ(rd(0xFE00 + i), rd(c.seen + i)) << std::hex << "page " << c.page << " byte " << i;
    }
}

TEST_F(Memory, PaletteAutoIncrementWraps)
{
    struct Pal {
        u32 select, data;
        u32* table;
    };
    boot(HW_GBC);
    const Pal pals[] = {{0xFF68, 0xFF69, gbm->gb.Emulator.bg_pal}, {0xFF6A, 0xFF6B, gbm->gb.Emulator.spr_pal}};
    for (const Pal& p : pals) {
        wr(p.select, 0xBF);
        wr(p.data, 0x5A);
        EXPECT_EQ(p.table[63], 0x5Au);
        EXPECT_EQ(rd(p.select), 0xC0u);
        wr(p.data, 0x11);
        EXPECT_EQ(p.table[0], 0x11u);
        EXPECT_EQ(rd(p.select), 0xC1u);
        wr(p.select, 0x00);
        EXPECT_EQ(rd(p.data), 0x11u);
        wr(p.select, 0x05);  // no auto-increment: the index stays
        wr(p.data, 0x21);
        wr(p.data, 0x22);
        EXPECT_EQ(rd(p.select), 0x45u);
        EXPECT_EQ(p.table[5], 0x22u);
        EXPECT_EQ(rd(p.data), 0x22u);
    }
}

TEST_F(Memory, WorkRamBankSelect)
{
    boot(HW_GBC);
    for (u32 bank = 1; bank <= 7; bank++) {
        wr(0xFF70, bank);
        wr(0xD000, 0x10 + bank);
    }
    struct Case {
        u32 svbk, bank, readback;
    };
    const Case cases[] = {{0x00, 1, 0xF8}, {0x0F, 7, 0xFF}, {0x02, 2, 0xFA}, {0xF8, 1, 0xF8}, {0x03, 3, 0xFB}};
    for (const Case& c : cases) {
        wr(0xFF70, c.svbk);
        EXPECT_EQ(rd(0xFF70), c.readback) << "SVBK " << std::hex << c.svbk;
        EXPECT_EQ(rd(0xD000), 0x10 + c.bank);
        EXPECT_EQ(rd(0xF000), 0x10 + c.bank);
        EXPECT_EQ(gbm->gb.Memory.selected_wram, c.bank - 1);
    }
}

TEST_F(Memory, WaveRamLockedWhileChannel3Plays)
{
    boot(HW_GB);
    wr(0xFF30, 0x12);
    wr(0xFF3F, 0x34);
    wr(0xFF1A, 0x80);  // channel 3 on: monochrome hardware reaches wave RAM only as it fetches
    wr(0xFF1E, 0x87);
    EXPECT_EQ(rd(0xFF30), 0xFFu);
    wr(0xFF30, 0x56);
    wr(0xFF3F, 0x78);
    wr(0xFF1A, 0x00);
    EXPECT_EQ(rd(0xFF30), 0x12u);
    EXPECT_EQ(rd(0xFF3F), 0x34u);
}

TEST_F(Memory, BootRomOffAndCompatibilitySwitch)
{
    struct Case {
        bool boot_rom;
        u32 ff6c;
        bool to_gb_mode;
    };
    const Case cases[] = {{true, 0x01, true}, {true, 0x00, false}, {false, 0x01, false}};
    for (const Case& c : cases) {
        boot(HW_GBC);
        if (c.boot_rom)
            map_boot_rom(0x900);
        draw_scanline_fn_ptr before = gbm->gb.Emulator.DrawScanlineFn;
        wr(0xFF6C, c.ff6c);
        wr(0xFF50, 0x11);
        EXPECT_EQ(gbm->gb.Emulator.enable_boot_rom, 0u);
        EXPECT_EQ(rd(0x0000), 0xA5u);
        EXPECT_EQ(gbm->gb.Emulator.CGBEnabled, c.to_gb_mode ? 0u : 1u);
        EXPECT_EQ(gbm->gb.Emulator.gbc_in_gb_mode, c.to_gb_mode ? 1u : 0u);
        if (c.to_gb_mode) {
            EXPECT_EQ(gbm->gb.Emulator.DrawScanlineFn, &GBC_GB_ScreenDrawScanline);
            EXPECT_EQ(rd(0xFF4D), 0xFFu);  // colour registers are gone
        } else {
            EXPECT_EQ(gbm->gb.Emulator.DrawScanlineFn, before);
        }
        EXPECT_EQ(rd(0xFF50), 0xFFu);
    }
}

// ---------------------------------------------------------------- colour DMA

TEST_F(Memory, GeneralTransferSequence)
{
    boot(HW_GBC);
    for (u32 i = 0; i < 0x30; i++)
        wr(0xC000 + i, 0x80 + i);
    wr(0xFF4F, 0x01);  // into video RAM bank 1
    wr(0xFF51, 0xC0);
    wr(0xFF52, 0x0F);  // low nibble dropped
    wr(0xFF53, 0xFF);  // kept to 0x1F: 0x9F..
    wr(0xFF54, 0xF0);
    wr(0xFF55, 0x02);  // three blocks

    wr(0xFF51, 0x00);  // ignored while the transfer is on
    std::vector<u32> got;
    for (int i = 0; i < 33; i++)
        got.push_back(GBC_HDMAcopy(gbm));
    std::vector<u32> want(28, 2);
    want.insert(want.end(), {3, 1, 1, 0, 0});
    EXPECT_EQ(got, want);
    EXPECT_EQ(rd(0xFF55), 0xFFu);
    EXPECT_EQ(gbm->gb.Emulator.hdma_mode, 0u);

    const u8* bank1 = gbm->gb.Memory.VideoRAM + 0x2000;
    for (u32 i = 0; i < 16; i++) {
        EXPECT_EQ(bank1[0x1FF0 + i], 0x80 + i);  // 0x9FF0
        EXPECT_EQ(bank1[0x0000 + i], 0x90 + i);  // wrapped to 0x8000
        EXPECT_EQ(bank1[0x0010 + i], 0xA0 + i);
    }
    EXPECT_EQ(rd(0xFF51), 0xC0u);
    EXPECT_EQ(rd(0xFF52), 0x30u);
    EXPECT_EQ(rd(0xFF53), 0x00u);
    EXPECT_EQ(rd(0xFF54), 0x20u);
}

TEST_F(Memory, BlankingTransferOneBlockPerLine)
{
    boot(HW_GBC);
    gb_emulator& e = gbm->gb.Emulator;
    for (u32 i = 0; i < 0x20; i++)
        wr(0xC000 + i, i + 1);
    wr(0xFF51, 0xC0);
    wr(0xFF52, 0x00);
    wr(0xFF53, 0x00);
    wr(0xFF54, 0x40);
    wr(0xFF55, 0x81);  // two blocks in horizontal blanking
    EXPECT_EQ(rd(0xFF55), 0x01u);

    struct Step {
        u32 mode, halt, result;
    };
    const Step steps[] = {{2, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, {3, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    for (const Step& s : steps) {
        e.ScreenMode = s.mode;
        e.cpu_state = s.halt;
        EXPECT_EQ(GBC_HDMAcopy(gbm), s.result) << "mode " << s.mode << " halt " << s.halt;
    }
    e.cpu_state = CPU_RUNNING;
    EXPECT_EQ(e.hdma_mode, 0u);
    EXPECT_EQ(rd(0xFF55), 0xFFu);
    for (u32 i = 0; i < 0x20; i++)
        ASSERT_EQ(gbm->gb.Memory.VideoRAM[0x40 + i], i + 1);

    // With the LCD off nothing moves.
    wr(0xFF55, 0x80);
    wr(0xFF40, 0x11);
    e.ScreenMode = 0;
    EXPECT_EQ(GBC_HDMAcopy(gbm), 0u);
}

TEST_F(Memory, TransferStopReadsBackBit7)
{
    boot(HW_GBC);
    wr(0xFF55, 0x80);
    EXPECT_EQ(gbm->gb.Emulator.hdma_mode, 2u);
    EXPECT_EQ(rd(0xFF55), 0x00u);
    wr(0xFF55, 0x85);  // bit 7 while running: stays on, stores the value
    EXPECT_EQ(gbm->gb.Emulator.hdma_mode, 2u);
    EXPECT_EQ(rd(0xFF55), 0x85u);
    wr(0xFF55, 0x00);
    EXPECT_EQ(gbm->gb.Emulator.hdma_mode, 0u);
    EXPECT_EQ(rd(0xFF55), 0x80u);
    gbm->gb.Emulator.ScreenMode = 0;
    EXPECT_EQ(GBC_HDMAcopy(gbm), 0u);
}

// ---------------------------------------------------------------- seen by a program

TEST_F(Memory, ProgramSeesEchoAndSpriteDma)
{
    fx::Fixture f;
    f.org(0x150)
        .db({0x3E, 0x11, 0xE0, 0x40})        // LCD off: OAM open to the CPU
        .db({0x3E, 0x5A, 0xEA, 0x23, 0xC1})  // ld a,0x5A; ld (0xC123),a
        .db({0xFA, 0x23, 0xE1, 0xE0, 0x80})  // ld a,(0xE123); ldh (0x80),a
        .db({0x3E, 0xC1, 0xE0, 0x46})        // ld a,0xC1; ldh (0x46),a
        .db({0xFA, 0x23, 0xFE, 0xE0, 0x81})  // ld a,(0xFE23); ldh (0x81),a  (OAM held: 0xFF)
        .db({0x06, 0x28})                    // ld b,40
        .label("wait")
        .db({0x05})  // dec b
        .jr(fx::NZ, "wait")
        .db({0xFA, 0x23, 0xFE, 0xE0, 0x83})  // ld a,(0xFE23); ldh (0x83),a  (the copy)
        .db({0x3E, 0x07, 0xE0, 0x07})        // ld a,0x07; ldh (0x07),a
        .db({0xF0, 0x07, 0xE0, 0x82})        // ldh a,(0x07); ldh (0x82),a
        .label("done")
        .jr("done");
    boot(HW_GB, f.build());
    ASSERT_TRUE(tu_run_until_pc(f.address_of("done"), 1000));
    EXPECT_EQ(gbm->gb.Memory.HighRAM[0], 0x5A);
    EXPECT_EQ(gbm->gb.Memory.HighRAM[1], 0xFF);
    EXPECT_EQ(gbm->gb.Memory.HighRAM[3], 0x5A);
    EXPECT_EQ(gbm->gb.Memory.HighRAM[2], 0xFF);
    EXPECT_EQ(gbm->gb.Emulator.timer_total_clocks, 256u);
}

// ---------------------------------------------------------------- hand-off without a boot ROM

namespace {

// A fixture with the given colour flag, publisher byte and title.
std::vector<uint8_t> header_image(uint8_t cgb_flag, uint8_t old_licensee, const char* title)
{
    fx::Options o;
    o.cgb_flag = cgb_flag;
    o.old_licensee = old_licensee;
    o.title = title;
    fx::Fixture f(o);
    f.org(0x150).label("idle").jr("idle");
    return f.build();
}

u32 title_sum(const char* title)
{
    u32 sum = 0;
    for (const char* p = title; *p; p++)
        sum += (u8)*p;
    return sum & 0xFF;
}

}  // namespace

// CPU registers and the divider counter at 0x0100, as each model's boot ROM leaves them.
TEST_F(Memory, BootHandoffRegistersByModel)
{
    // "FIXTURE" sums to 0x27; "C" to 0x43 and "?" to 0x3F (an increment with half carry on GBA);
    // 0x43 is one of the two sums that get the logo map.
    struct Case {
        const char* name;
        int hw;
        uint8_t cgb_flag, licensee;
        const char* title;
        u32 af, bc, de, hl, div;
    };
    const Case cases[] = {
        {"GB", HW_GB, 0x00, 0x00, "FIXTURE", 0x01B0, 0x0013, 0x00D8, 0x014D, 0xABC8},
        {"GBP", HW_GBP, 0x00, 0x00, "FIXTURE", 0xFFB0, 0x0013, 0x00D8, 0x014D, 0xABC8},
        {"SGB", HW_SGB, 0x00, 0x00, "FIXTURE", 0x0100, 0x0014, 0x0000, 0xC060, 0xD85C},
        {"SGB2", HW_SGB2, 0x00, 0x00, "FIXTURE", 0xFF00, 0x0014, 0x0000, 0xC060, 0xD85C},
        {"GBC colour game", HW_GBC, 0x80, 0x00, "FIXTURE", 0x1180, 0x0000, 0xFF56, 0x000D, 0x2674},
        {"GBA colour game", HW_GBA, 0xC0, 0x00, "FIXTURE", 0x1100, 0x0100, 0xFF56, 0x000D, 0x2678},
        {"GBC, other publisher", HW_GBC, 0x00, 0x00, "FIXTURE", 0x1180, 0x0000, 0x0008, 0x007C, 0x2674},
        {"GBC, Nintendo", HW_GBC, 0x00, 0x01, "FIXTURE", 0x1180, 0x2700, 0x0008, 0x007C, 0x2674},
        {"GBC, Nintendo, logo", HW_GBC, 0x00, 0x01, "C", 0x1180, 0x4300, 0x0008, 0x991A, 0x2674},
        {"GBA, other publisher", HW_GBA, 0x00, 0x00, "FIXTURE", 0x1100, 0x0100, 0x0008, 0x007C, 0x2678},
        {"GBA, Nintendo", HW_GBA, 0x00, 0x01, "FIXTURE", 0x1100, 0x2800, 0x0008, 0x007C, 0x2678},
        {"GBA, Nintendo, half carry", HW_GBA, 0x00, 0x01, "?", 0x1120, 0x4000, 0x0008, 0x007C, 0x2678},
        {"GBA, Nintendo, logo", HW_GBA, 0x00, 0x01, "C", 0x1100, 0x4400, 0x0008, 0x991A, 0x2678},
    };
    ASSERT_EQ(title_sum("FIXTURE"), 0x27u);
    ASSERT_EQ(title_sum("C"), 0x43u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> img = header_image(c.cgb_flag, c.licensee, c.title);
        if (c.hw == HW_SGB || c.hw == HW_SGB2) {  // the boot's length depends on it (test below)
            img[0x14E] = 0x34;
            img[0x14F] = 0x12;
        }
        boot(c.hw, img);
        EXPECT_EQ(gbm->gb.CPU.Reg16.AF, c.af);
        EXPECT_EQ(gbm->gb.CPU.Reg16.BC, c.bc);
        EXPECT_EQ(gbm->gb.CPU.Reg16.DE, c.de);
        EXPECT_EQ(gbm->gb.CPU.Reg16.HL, c.hl);
        EXPECT_EQ(gbm->gb.CPU.Reg16.SP, 0xFFFEu);
        EXPECT_EQ(gbm->gb.CPU.Reg16.PC, 0x0100u);
        EXPECT_EQ(gbm->gb.Emulator.DivCounter, c.div);
        EXPECT_EQ(gbm->gb.Emulator.CGBEnabled, c.hw >= HW_GBC && c.cgb_flag ? 1u : 0u);
        EXPECT_EQ(gbm->gb.Emulator.gbc_in_gb_mode, c.hw >= HW_GBC && !c.cgb_flag ? 1u : 0u);
    }
    // A header checksum of 0 leaves carry and half carry clear on the monochrome models.
    std::vector<uint8_t> img = header_image(0, 0, "FIXTURE");
    for (uint8_t b = 0; img[0x14D] != 0; b++) {  // find a version byte that makes the sum 0
        img[0x14C] = b;
        u8 sum = 0;
        for (u32 i = 0x134; i <= 0x14C; i++)
            sum = (u8)(sum - img[i] - 1);
        img[0x14D] = sum;
    }
    boot(HW_GB, img);
    EXPECT_EQ(gbm->gb.CPU.Reg16.AF, 0x0180u);

    // With a boot ROM the machine starts from zero at 0x0000.
    boot(HW_GB);
    map_boot_rom(0x100);
    GB_MachineReset(gbm);
    EXPECT_EQ(gbm->gb.CPU.Reg16.PC, 0u);
    EXPECT_EQ(gbm->gb.CPU.Reg16.AF, 0u);
    EXPECT_EQ(gbm->gb.Emulator.DivCounter, 0u);
}

// The Super Game Boy boot program takes one M-cycle less for each set bit of the global
// checksum: the divider and the LCD are that much less far along at 0x0100. 0x1234 and 0xA796
// are the checksums of mooneye's boot_div-S and boot_div2-S.
TEST_F(Memory, SgbHandoffFollowsGlobalChecksum)
{
    struct Case {
        uint8_t lo, hi;
        u32 div;
    };
    const Case cases[] = {{0x00, 0x00, 0xD870}, {0x34, 0x12, 0xD85C}, {0x96, 0xA7, 0xD84C}, {0xFF, 0xFF, 0xD830}};
    s32 lcd_at_zero = 0;
    for (int hw : {HW_SGB, HW_SGB2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "model " << hw << ", checksum " << std::hex << (c.hi * 256 + c.lo));
            std::vector<uint8_t> img = header_image(0, 0, "FIXTURE");
            img[0x14E] = c.lo;
            img[0x14F] = c.hi;
            boot(hw, img);
            EXPECT_EQ(gbm->gb.Emulator.DivCounter, c.div);
            EXPECT_EQ(gbm->gb.Memory.IO_Ports[0x44], 0u);  // still line 153 with LY reading 0
            if (c.div == 0xD870)
                lcd_at_zero = gbm->gb.Emulator.Clocks;
            else
                EXPECT_EQ(lcd_at_zero - gbm->gb.Emulator.Clocks, (s32)(0xD870 - c.div));
        }
    }
}

// Video RAM holds the header's logo scaled up (tiles 1-24), the registered mark (tile 0x19)
// and, on the monochrome models, the map rows that centre them.
TEST_F(Memory, BootLogoInVideoRam)
{
    std::vector<uint8_t> img = header_image(0, 0, "FIXTURE");
    img[0x104] = 0xC5;                       // first logo byte: rows 1100 and 0101
    gbm->gb.Memory.VideoRAM[0x1800] = 0x77;  // stale map byte from an earlier game
    boot(HW_GB, img);
    const u8* v = gbm->gb.Memory.VideoRAM;
    const u8 tile1[8] = {0xF0, 0x00, 0xF0, 0x00, 0x33, 0x00, 0x33, 0x00};
    EXPECT_EQ(memcmp(v + 0x10, tile1, 8), 0);
    const u8 mark[8] = {0x3C, 0x42, 0xB9, 0xA5, 0xB9, 0xA5, 0x42, 0x3C};
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(v[0x190 + 2 * i], mark[i]);
        EXPECT_EQ(v[0x191 + 2 * i], 0);
    }
    EXPECT_EQ(v[0x1800], 0) << "cleared";
    for (u32 i = 0; i < 12; i++) {
        EXPECT_EQ(v[0x1904 + i], 1 + i);
        EXPECT_EQ(v[0x1924 + i], 13 + i);
    }
    EXPECT_EQ(v[0x1910], 0x19);
    EXPECT_EQ(v[0x1903], 0);

    // The colour boot ROM writes the map only for the two titles that animate the logo.
    boot(HW_GBC, header_image(0, 0x01, "FIXTURE"));
    EXPECT_EQ(gbm->gb.Memory.VideoRAM[0x1904], 0);
    EXPECT_EQ(gbm->gb.Memory.VideoRAM[0x190], 0x3C);
    boot(HW_GBC, header_image(0, 0x01, "C"));
    EXPECT_EQ(gbm->gb.Memory.VideoRAM[0x1904], 1);
}

// A monochrome game on colour hardware runs in compatibility mode: BGP, OBP0 and OBP1 choose
// colours of BG palette 0 and OBJ palettes 0 and 1, which hold the boot ROM's default colours.
TEST_F(Memory, CompatibilityPaletteOnScreen)
{
    const u16 bg[4] = {0x7FFF, 0x1BEF, 0x6180, 0x0000};
    const u16 obj[4] = {0x7FFF, 0x421F, 0x1CF2, 0x0000};
    fx::Fixture f;
    f.org(0x150)
        .db({0x3E, 0x55, 0xE0, 0x47})  // ld a,0x55; ldh (BGP),a: every colour is shade 1
        .label("idle")
        .jr("idle");
    boot(HW_GBC, f.build());
    EXPECT_EQ(gbm->gb.Emulator.DrawScanlineFn, &GBC_GB_ScreenDrawScanline);
    for (int c = 0; c < 4; c++) {
        EXPECT_EQ(gbc_getbgpalcolor(gbm, 0, c), bg[c]) << c;
        EXPECT_EQ(gbc_getsprpalcolor(gbm, 0, c), obj[c]) << c;
        EXPECT_EQ(gbc_getsprpalcolor(gbm, 1, c), obj[c]) << c;
    }
    tu_run_frames(3);
    const u16* fb = gbm->video.framebuffer[gbm->video.cur_fb ^ 1];
    for (int y = 0; y < 144; y++)
        for (int x = 0; x < 160; x++)
            ASSERT_EQ(fb[y * FB_WIDTH + x], bg[1]) << x << "," << y;
}

// A reset is a power cycle with the cartridge kept: IE and the rest of the hand-off state are
// set again, so a game that enables interrupts starts over as from power-on.
TEST_F(Memory, HardResetRestoresTheHandoffState)
{
    boot(HW_GB);
    wr(0xFFFF, 0x1F);
    wr(0xFF0F, 0x00);
    wr(0xFF46, 0xC0);
    wr(0xC000, 0x5A);
    gbm->gb.CPU.Reg16.PC = 0x1234;
    GB_MachineReset(gbm);
    EXPECT_EQ(rd(0xFFFF), 0x00u);
    EXPECT_EQ(rd(0xFF0F), 0xE1u);
    EXPECT_EQ(gbm->gb.Emulator.OAMDMA.running | gbm->gb.Emulator.OAMDMA.starting, 0u);
    EXPECT_EQ(gbm->gb.CPU.Reg16.PC, 0x0100u);
    EXPECT_EQ(rd(0xC000), 0x5Au) << "work RAM is kept";

    // Compatibility mode is chosen again from the header.
    boot_compat();
    GB_MachineReset(gbm);
    EXPECT_EQ(gbm->gb.Emulator.gbc_in_gb_mode, 1u);
    EXPECT_EQ(gbm->gb.Emulator.DrawScanlineFn, &GBC_GB_ScreenDrawScanline);
}

// 2048 keeps running after a reset: the picture some frames after it is the one some frames
// after power-on. A kept IE froze it on its first wait for an interrupt.
TEST_F(Memory, GameRunsAgainAfterReset)
{
    TU_REQUIRE_TESTROMS();
    bool exists = false;
    std::vector<uint8_t> img = tu_read_bytes(tu_testroms() + "/homebrew/2048gb/2048.gb", &exists);
    if (!exists)
        GTEST_SKIP() << "2048.gb not found";
    for (int hw : {HW_GB, HW_GBC}) {
        boot(hw, img);
        tu_run_frames(120);
        std::vector<u16> fresh(gbm->video.framebuffer[gbm->video.cur_fb ^ 1],
                               gbm->video.framebuffer[gbm->video.cur_fb ^ 1] + FB_WIDTH * 144);
        tu_run_frames(200);
        GB_MachineReset(gbm);
        tu_run_frames(120);
        std::vector<u16> again(gbm->video.framebuffer[gbm->video.cur_fb ^ 1],
                               gbm->video.framebuffer[gbm->video.cur_fb ^ 1] + FB_WIDTH * 144);
        EXPECT_TRUE(fresh == again) << "hw " << hw;
        if (hw == HW_GBC) {  // and in the compatibility colours only
            for (u16 px : again)
                ASSERT_TRUE(px == 0x7FFF || px == 0x1BEF || px == 0x6180 || px == 0x0000 || px == 0x421F ||
                            px == 0x1CF2)
                    << std::hex << px;
        }
    }
}
