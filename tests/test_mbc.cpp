// Bank controllers, driven through the memory bus as a game drives them. Every ROM bank of the
// test images starts with its own number (low byte, high byte), so a read of 0x4000 names the
// bank that is mapped.
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/cpu.h"
#include "core/instance.h"
#include "core/interrupts.h"
#include "core/mbc.h"
#include "core/memory.h"
#include "testutil.h"

namespace {

struct W {
    u32 address, value;
};

std::vector<uint8_t> tagged(uint8_t type, uint8_t rom_code, uint8_t ram_code = 0)
{
    fx::Options o;
    o.cart_type = type;
    o.rom_size_code = rom_code;
    o.ram_size_code = ram_code;
    fx::Fixture f(o);
    u32 banks = 2u << rom_code;
    for (u32 b = 0; b < banks; b++)
        f.org(b * 0x4000).db({int(b & 0xFF), int(b >> 8)});
    return f.build();
}

u32 bank_at(u32 address) { return GB_MemRead8(gbm, address) | (GB_MemRead8(gbm, address + 1) << 8); }
u32 rom_bank() { return bank_at(0x4000); }

void write_all(const std::vector<W>& writes)
{
    for (const W& w : writes)
        GB_MemWrite8(gbm, w.address, w.value);
}

// Marks each cartridge RAM bank with its number through the bank switch given.
void mark_ram_banks(u32 banks, u32 select_address)
{
    for (u32 b = 0; b < banks; b++) {
        GB_MemWrite8(gbm, select_address, b);
        GB_MemWrite8(gbm, 0xA000, 0x10 + b);
    }
}

class Mbc : public ::testing::Test {
protected:
    void TearDown() override { tu_unload(); }
    void load(const std::vector<uint8_t>& img) { ASSERT_TRUE(tu_load(img)); }
};

struct RomCase {
    const char* name;
    uint8_t type, rom_code;
    std::vector<W> writes;
    u32 bank;
};

void run_rom_cases(const std::vector<RomCase>& cases)
{
    for (const RomCase& c : cases) {
        ASSERT_TRUE(tu_load(tagged(c.type, c.rom_code)));
        EXPECT_EQ(rom_bank(), 1u) << c.name << ": bank 1 after load";
        write_all(c.writes);
        EXPECT_EQ(rom_bank(), c.bank) << c.name;
        EXPECT_EQ(gbm->gb.Memory.selected_rom, c.bank) << c.name;
        tu_unload();
    }
}

}  // namespace

// MBC1 decoding: the bank seen at 0x4000 and at 0x0000 after a sequence of register writes.
TEST_F(Mbc, Mbc1Decoding)
{
    struct Case {
        const char* name;
        uint8_t rom_code;
        std::vector<W> writes;
        u32 bank, bank0;
    };
    const Case cases[] = {
        {"0 becomes 1", 4, {{0x2000, 0x00}}, 1, 0},
        {"only five bits count", 4, {{0x2000, 0x20}}, 1, 0},
        {"plain", 4, {{0x2000, 0x05}}, 5, 0},
        {"any address of the range", 4, {{0x3FFF, 0x07}}, 7, 0},
        {"upper register reduced away on 32 banks", 4, {{0x2000, 0x05}, {0x4000, 1}}, 5, 0},
        {"upper bits on 64 banks", 5, {{0x2000, 0x03}, {0x4000, 1}}, 0x23, 0},
        {"upper bits kept by a low write", 6, {{0x4000, 3}, {0x2000, 0x1F}}, 0x7F, 0},
        {"0x20 reads as 0x21", 6, {{0x4000, 1}, {0x2000, 0}}, 0x21, 0},
        {"correction before reduction", 0, {{0x2000, 0x02}}, 0, 0},
        {"correction sees five bits on 16 banks", 3, {{0x2000, 0x10}}, 0, 0},
        {"beyond the image", 1, {{0x2000, 0x1F}}, 3, 0},
        {"mode 1 maps the upper bits at 0x0000", 5, {{0x4000, 1}, {0x6000, 1}}, 0x21, 0x20},
        {"either order", 6, {{0x6000, 1}, {0x2000, 0x03}, {0x4000, 2}}, 0x43, 0x40},
        {"mode 0 brings bank 0 back", 5, {{0x4000, 1}, {0x6000, 1}, {0x6000, 0}}, 0x21, 0},
        {"mode 1 on a small image", 4, {{0x4000, 1}, {0x6000, 1}}, 1, 0},
    };
    for (const Case& c : cases) {
        load(tagged(0x01, c.rom_code));
        write_all(c.writes);
        EXPECT_EQ(rom_bank(), c.bank) << c.name;
        EXPECT_EQ(bank_at(0x0000), c.bank0) << c.name;
        tu_unload();
    }
}

// A 1 MB image whose logo is repeated at bank 0x10 is a compilation: four-bit first register,
// the second register on bank bits 4-5.
TEST_F(Mbc, Mbc1Multicart)
{
    std::vector<uint8_t> img = tagged(0x01, 5);
    memcpy(&img[0x10 * 0x4000 + 0x104], fx::Fixture::kLogo, 48);
    load(img);
    struct Case {
        std::vector<W> writes;
        u32 bank, bank0;
    } cases[] = {
        {{{0x2000, 0x0F}}, 0x0F, 0},
        {{{0x2000, 0x1F}}, 0x0F, 0},  // bit 4 is not wired
        {{{0x2000, 0x10}}, 0x00, 0},  // but the 0-to-1 fix still sees it
        {{{0x4000, 1}, {0x2000, 0x02}}, 0x12, 0},
        {{{0x6000, 1}}, 0x12, 0x10},
        {{{0x4000, 3}, {0x2000, 0x00}}, 0x31, 0x30},
    };
    for (const Case& c : cases) {
        write_all(c.writes);
        EXPECT_EQ(rom_bank(), c.bank);
        EXPECT_EQ(bank_at(0x0000), c.bank0);
    }
}

TEST_F(Mbc, Mbc1RamBanksFollowTheMode)
{
    load(tagged(0x03, 6, 3));
    GB_MemWrite8(gbm, 0x0000, 0x0A);
    GB_MemWrite8(gbm, 0x6000, 1);
    mark_ram_banks(4, 0x4000);
    GB_MemWrite8(gbm, 0x4000, 0);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x10u);

    // Mode 0: the write goes to the ROM bank, RAM stays.
    GB_MemWrite8(gbm, 0x6000, 0);
    GB_MemWrite8(gbm, 0x4000, 2);
    EXPECT_EQ(rom_bank(), 0x41u);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x10u);

    // Mode 1: the register picks RAM bank 2 as well, and the bank at 0x0000.
    GB_MemWrite8(gbm, 0x6000, 1);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x12u);
    EXPECT_EQ(rom_bank(), 0x41u);
    EXPECT_EQ(bank_at(0x0000), 0x40u);
    GB_MemWrite8(gbm, 0x4000, 7);  // two bits only
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x13u);
    // Back in mode 0, RAM bank 0 again.
    GB_MemWrite8(gbm, 0x6000, 0);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x10u);
}

TEST_F(Mbc, RamEnableNibble)
{
    struct Case {
        u32 value;
        bool enabled;
    } cases[] = {{0x0A, true}, {0x1A, true}, {0xFA, true}, {0x0B, false}, {0x00, false}, {0xA0, false}};
    for (uint8_t type : {0x03, 0x13, 0x1B, 0x1E}) {
        load(tagged(type, 2, 3));
        GB_MemWrite8(gbm, 0x4000, 0);  // MBC3 starts with a clock register mapped
        for (const Case& c : cases) {
            GB_MemWrite8(gbm, 0x0000, 0x0A);
            GB_MemWrite8(gbm, 0xA123, 0x5C);
            GB_MemWrite8(gbm, 0x1FFF, c.value);
            EXPECT_EQ(GB_MemRead8(gbm, 0xA123), c.enabled ? 0x5Cu : 0xFFu) << std::hex << int(type) << " " << c.value;
            GB_MemWrite8(gbm, 0xA123, 0x33);  // dropped while locked
            GB_MemWrite8(gbm, 0x0000, 0x0A);
            u32 kept = c.enabled ? 0x33u : 0x5Cu;
            EXPECT_EQ(GB_MemRead8(gbm, 0xA123), kept) << std::hex << int(type) << " " << c.value;
        }
        tu_unload();
    }
}

TEST_F(Mbc, Mbc2)
{
    load(tagged(0x06, 3));
    // Address bit 8 set: the bank register, not the lock, over all of 0x0000-0x3FFF.
    GB_MemWrite8(gbm, 0x0100, 0x0A);
    GB_MemWrite8(gbm, 0xA000, 0x07);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0xFFu);
    EXPECT_EQ(gbm->gb.Memory.RAMEnabled, 0u);
    GB_MemWrite8(gbm, 0x2000, 0x0A);  // bit 8 clear: the lock, even here
    EXPECT_EQ(gbm->gb.Memory.RAMEnabled, 1u);

    // 512 four-bit cells, repeated over the whole window; the upper nibble reads as 1s.
    GB_MemWrite8(gbm, 0xA000, 0xAB);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0xFBu);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA200), 0xFBu);
    EXPECT_EQ(GB_MemRead8(gbm, 0xBE00), 0xFBu);
    GB_MemWrite8(gbm, 0xBFFF, 0x03);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA1FF), 0xF3u);
    EXPECT_EQ(gbm->gb.Memory.ExternRAM[0][0x1FF], 0x03);

    struct Case {
        W write;
        u32 bank;
    } cases[] = {{{0x2100, 3}, 3},    {{0x2100, 0}, 1},    {{0x3F00, 5}, 5}, {{0x0100, 0x1A}, 10},
                 {{0x0300, 0x10}, 1}, {{0x2000, 0x0C}, 1}, {{0x3EFF, 7}, 1}, {{0x0100, 0x07}, 7}};
    for (const Case& c : cases) {
        write_all({c.write});
        EXPECT_EQ(rom_bank(), c.bank) << std::hex << c.write.address << " " << c.write.value;
    }
    GB_MemWrite8(gbm, 0x4000, 2);  // ignored
    GB_MemWrite8(gbm, 0x6000, 2);
    EXPECT_EQ(rom_bank(), 7u);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0xFFu) << "0x0C written to 0x2000 closed the lock";
}

// HuC1: bank registers without MBC1 modes, RAM without a lock, the infrared port in its place.
TEST_F(Mbc, HuC1)
{
    load(tagged(0xFF, 6, 3));
    mark_ram_banks(4, 0x4000);  // RAM answers without any enable write
    GB_MemWrite8(gbm, 0x4000, 2);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x12u);
    GB_MemWrite8(gbm, 0x2000, 0x25);
    EXPECT_EQ(rom_bank(), 0x25u);
    EXPECT_EQ(bank_at(0x0000), 0u);
    GB_MemWrite8(gbm, 0x6000, 1);  // nothing there
    EXPECT_EQ(bank_at(0x0000), 0u);
    GB_MemWrite8(gbm, 0x0000, 0x0E);  // infrared port: no light
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0xC0u);
    GB_MemWrite8(gbm, 0xA000, 0x01);
    GB_MemWrite8(gbm, 0x0000, 0x00);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x12u);
}

TEST_F(Mbc, Mbc3BanksAndRam)
{
    run_rom_cases({
        {"0 becomes 1", 0x13, 6, {{0x2000, 0}}, 1},
        {"seven bits", 0x13, 6, {{0x2000, 0x7F}}, 0x7F},
        {"reduced to the image", 0x13, 2, {{0x2000, 0x7F}}, 7},
        {"reduced to 0 becomes 1", 0x13, 2, {{0x2000, 0x08}}, 1},
    });
    load(tagged(0x10, 2, 3));
    GB_MemWrite8(gbm, 0x0000, 0x0A);
    mark_ram_banks(4, 0x4000);
    for (u32 b = 0; b < 4; b++) {
        GB_MemWrite8(gbm, 0x4000, b);
        EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x10 + b);
    }
    GB_MemWrite8(gbm, 0x4000, 0x05);  // neither RAM nor clock: ignored
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x13u);
    EXPECT_EQ(gbm->gb.Memory.mbc_mode, 1u);
}

TEST_F(Mbc, Mbc3ClockRegistersAndLatch)
{
    load(tagged(0x10, 2, 3));
    GB_MemWrite8(gbm, 0x0000, 0x0A);
    auto reg = [](u32 r) {
        GB_MemWrite8(gbm, 0x4000, r);
        return GB_MemRead8(gbm, 0xA000);
    };
    auto set = [](u32 r, u32 v) {
        GB_MemWrite8(gbm, 0x4000, r);
        GB_MemWrite8(gbm, 0xA000, v);
    };
    set(0x08, 30);
    set(0x09, 59);
    set(0x0A, 23);
    set(0x0B, 0xFF);
    set(0x0C, 0x81);  // day bit 8 and carry
    EXPECT_EQ(gbm->gb.Emulator.Timer.sec, 30u);
    EXPECT_EQ(gbm->gb.Emulator.Timer.days, 0x1FFu);
    EXPECT_EQ(gbm->gb.Emulator.Timer.carry, 1u);
    EXPECT_EQ(gbm->gb.Emulator.Timer.halt, 0u);

    // Reads come from the latched copy, which only a write of 1 refreshes.
    EXPECT_EQ(reg(0x08), 0u);
    GB_MemWrite8(gbm, 0x6000, 0);
    EXPECT_EQ(reg(0x08), 0u);
    GB_MemWrite8(gbm, 0x6000, 1);
    EXPECT_EQ(reg(0x08), 30u);
    EXPECT_EQ(reg(0x09), 59u);
    EXPECT_EQ(reg(0x0A), 23u);
    EXPECT_EQ(reg(0x0B), 0xFFu);
    EXPECT_EQ(reg(0x0C), 0x81u);
    EXPECT_EQ(reg(0x0D), 0x81u);  // no such register: the selection is ignored, 0x0C stays
    gbm->gb.Memory.selected_ram = 0x0D;
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0xFFu);

    // The running clock moves on; the latched seconds stay until the next latch.
    gbm->gb.Emulator.Timer.sec = 45;
    EXPECT_EQ(reg(0x08), 30u);
    GB_MemWrite8(gbm, 0x6000, 1);
    EXPECT_EQ(reg(0x08), 45u);

    // Low day byte keeps bit 8; the high register keeps the low byte.
    set(0x0B, 0x12);
    EXPECT_EQ(gbm->gb.Emulator.Timer.days, 0x112u);
    set(0x0C, 0x40);
    EXPECT_EQ(gbm->gb.Emulator.Timer.days, 0x012u);
    EXPECT_EQ(gbm->gb.Emulator.Timer.halt, 1u);
    EXPECT_EQ(gbm->gb.Emulator.LatchedTime.halt, 1u);
    EXPECT_EQ(gbm->gb.Emulator.Timer.carry, 0u);
    EXPECT_EQ(reg(0x0C), 0xC1u);  // halt now, carry and day bit 8 as latched before

    // A halted clock does not tick.
    gbm->gb.Emulator.HasTimer = 1;
    GB_RTCTick(gbm);
    EXPECT_EQ(gbm->gb.Emulator.Timer.sec, 45u);

    // Locked: the clock is out of reach both ways.
    GB_MemWrite8(gbm, 0x0000, 0x00);
    set(0x08, 3);
    EXPECT_EQ(gbm->gb.Emulator.Timer.sec, 45u);
    EXPECT_EQ(reg(0x08), 0xFFu);
}

TEST_F(Mbc, Mbc3ClockWithoutRamCanNeverBeReached)
{
    load(tagged(0x0F, 2, 0));
    gbm->gb.Emulator.Timer.sec = 7;
    GB_MemWrite8(gbm, 0x0000, 0x0A);
    EXPECT_EQ(gbm->gb.Memory.RAMEnabled, 0u);
    GB_MemWrite8(gbm, 0x4000, 0x08);
    GB_MemWrite8(gbm, 0xA000, 12);
    EXPECT_EQ(gbm->gb.Emulator.Timer.sec, 7u);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0xFFu);
    GB_MemWrite8(gbm, 0x4000, 0x02);  // a RAM bank that does not exist
    EXPECT_EQ(gbm->gb.Memory.RAM_Curr, nullptr);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0xFFu);
}

TEST_F(Mbc, Mbc5RomBanks)
{
    run_rom_cases({
        {"bank 256 from the ninth bit", 0x19, 8, {{0x3000, 0x01}, {0x2000, 0x00}}, 256},
        {"bank 511", 0x19, 8, {{0x2000, 0xFF}, {0x3000, 0x01}}, 511},
        {"bank 0 can be mapped", 0x19, 8, {{0x2000, 0x00}}, 0},
        {"the high write keeps the low byte", 0x19, 8, {{0x2000, 0x34}, {0x3000, 0x01}, {0x3000, 0x00}}, 0x34},
        {"reduced to the image", 0x19, 5, {{0x2000, 0x45}}, 0x05},
        {"ninth bit reduced away", 0x19, 7, {{0x2000, 0x03}, {0x3FFF, 0x01}}, 3},
        {"rumble cartridge too", 0x1C, 3, {{0x2000, 0x09}}, 9},
    });
}

TEST_F(Mbc, Mbc5RamBanksAndRumble)
{
    load(tagged(0x1E, 2, 3));
    GB_MemWrite8(gbm, 0x0000, 0x0A);
    mark_ram_banks(4, 0x4000);
    struct Case {
        u32 value, rumble, ram;
    } rumble_cases[] = {{0x0B, 1, 3}, {0x02, 0, 2}, {0x08, 1, 0}, {0x0D, 1, 1}, {0x07, 0, 3}};
    for (const Case& c : rumble_cases) {
        GB_MemWrite8(gbm, 0x4000, c.value);
        EXPECT_EQ(gbm->gb.Emulator.rumble, c.rumble) << c.value;
        EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x10 + c.ram) << c.value;
    }
    tu_unload();

    // Without the motor, bit 3 is a bank bit.
    load(tagged(0x1B, 2, 4));
    GB_MemWrite8(gbm, 0x0000, 0x0A);
    mark_ram_banks(16, 0x4000);
    GB_MemWrite8(gbm, 0x4000, 0x0B);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x1Bu);
    EXPECT_EQ(gbm->gb.Emulator.rumble, 0u);
    GB_MemWrite8(gbm, 0x4000, 0x1B);  // reduced to 16 banks
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x1Bu);
}

TEST_F(Mbc, Mbc6AppliesBanksOnTheSecondWrite)
{
    load(tagged(0x20, 3, 3));
    GB_MemWrite8(gbm, 0x27FF, 5);
    EXPECT_EQ(rom_bank(), 1u);
    GB_MemWrite8(gbm, 0x2800, 1);
    EXPECT_EQ(rom_bank(), 1u);
    GB_MemWrite8(gbm, 0x2800, 0);
    EXPECT_EQ(rom_bank(), 5u);
    GB_MemWrite8(gbm, 0x27FF, 0);  // 0 becomes 1
    GB_MemWrite8(gbm, 0x2800, 0);
    EXPECT_EQ(rom_bank(), 1u);
    GB_MemWrite8(gbm, 0x27FF, 0x1D);  // reduced to 16 banks
    GB_MemWrite8(gbm, 0x2800, 0);
    EXPECT_EQ(rom_bank(), 0x0Du);
    GB_MemWrite8(gbm, 0x2000, 3);  // not an exact register
    EXPECT_EQ(rom_bank(), 0x0Du);

    // RAM lock: exact address, bits 1 and 3.
    GB_MemWrite8(gbm, 0x0001, 0x0A);
    EXPECT_EQ(gbm->gb.Memory.RAMEnabled, 0u);
    GB_MemWrite8(gbm, 0x0000, 0x0E);
    EXPECT_EQ(gbm->gb.Memory.RAMEnabled, 1u);
    GB_MemWrite8(gbm, 0x0000, 0x08);
    EXPECT_EQ(gbm->gb.Memory.RAMEnabled, 0u);
    GB_MemWrite8(gbm, 0x0000, 0x0A);

    for (u32 b = 0; b < 4; b++) {
        GB_MemWrite8(gbm, 0x37FF, b);
        GB_MemWrite8(gbm, 0x3800, 8);
        GB_MemWrite8(gbm, 0xA000, 0x10 + b);
    }
    GB_MemWrite8(gbm, 0x37FF, 2);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x13u);
    GB_MemWrite8(gbm, 0x3800, 7);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x13u);
    GB_MemWrite8(gbm, 0x3800, 8);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x12u);
}

TEST_F(Mbc, Mmm01LockAndReduction)
{
    // The multicart registers survive loads: a fresh configuration sets them all.
    load(tagged(0x0D, 3, 3));
    EXPECT_EQ(gbm->gb.Emulator.mmm01_unlocked, 1u);
    GB_MemWrite8(gbm, 0x5000, 0x00);  // mask 0xFF
    GB_MemWrite8(gbm, 0x2000, 0x03);  // offset 3 + 2
    GB_MemWrite8(gbm, 0x6000, 0x30);  // mask 7
    EXPECT_EQ(gbm->gb.Emulator.MMM01.offset, 5u);
    EXPECT_EQ(gbm->gb.Emulator.MMM01.mask, 7u);
    EXPECT_EQ(rom_bank(), 1u);  // configuring maps nothing yet
    EXPECT_EQ(bank_at(0x0000), 0u);

    GB_MemWrite8(gbm, 0x0000, 0x0A);  // bit 6 clear: no lock
    EXPECT_EQ(gbm->gb.Emulator.mmm01_unlocked, 1u);
    GB_MemWrite8(gbm, 0x0000, 0x40);
    EXPECT_EQ(gbm->gb.Emulator.mmm01_unlocked, 0u);
    EXPECT_EQ(bank_at(0x0000), 5u);  // bank 0 window follows the offset
    EXPECT_EQ(rom_bank(), 6u);

    struct Case {
        u32 value, bank;
    } cases[] = {{0x02, 7}, {0x00, 5}, {0x0A, 7}, {0x07, 12}, {0x06, 11}};
    for (const Case& c : cases) {
        GB_MemWrite8(gbm, 0x2000, c.value);
        EXPECT_EQ(rom_bank(), c.bank) << c.value;
    }
    // After the lock, the offset and the 0x6000 mask are frozen; 0x5000 still acts.
    GB_MemWrite8(gbm, 0x7000, 0);
    GB_MemWrite8(gbm, 0x6000, 0x38);
    EXPECT_EQ(gbm->gb.Emulator.MMM01.offset, 5u);
    GB_MemWrite8(gbm, 0x5000, 0x01);  // mask 0x0F
    GB_MemWrite8(gbm, 0x2000, 0x0A);
    EXPECT_EQ(rom_bank(), 15u);
    GB_MemWrite8(gbm, 0x2000, 0x0C);  // 12 + 5 = 17: beyond the 16 banks, reduced to 1
    EXPECT_EQ(rom_bank(), 1u);
    GB_MemWrite8(gbm, 0x0000, 0x40);  // locked once and for all
    EXPECT_EQ(bank_at(0x0000), 5u);

    // RAM lock on 0x3000, bit 0.
    GB_MemWrite8(gbm, 0x3000, 1);
    GB_MemWrite8(gbm, 0xA000, 0x66);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x66u);
    GB_MemWrite8(gbm, 0x3000, 0x0A);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0xFFu);
}

TEST_F(Mbc, Mmm01OffsetRegisterAndSmallImage)
{
    load(tagged(0x0B, 2, 0));
    GB_MemWrite8(gbm, 0x5000, 0x40);  // mask 0x1F
    GB_MemWrite8(gbm, 0x7000, 0x06);  // offset 6
    GB_MemWrite8(gbm, 0x0000, 0x40);
    EXPECT_EQ(bank_at(0x0000), 6u);
    EXPECT_EQ(rom_bank(), 7u);
    GB_MemWrite8(gbm, 0x2000, 0x03);  // 3 + 6 = 9 on an 8-bank image: bank 1
    EXPECT_EQ(rom_bank(), 1u);
    // No RAM: the lock never opens.
    GB_MemWrite8(gbm, 0x3000, 1);
    EXPECT_EQ(gbm->gb.Memory.RAMEnabled, 0u);
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0xFFu);
}

TEST_F(Mbc, NoControllerAndRomRam)
{
    for (uint8_t type : {0x00, 0x08, 0x09}) {
        load(tagged(type, 0, 2));
        GB_MemWrite8(gbm, 0x0000, 0x0A);
        GB_MemWrite8(gbm, 0x2000, 0x00);
        EXPECT_EQ(rom_bank(), 1u);
        GB_MemWrite8(gbm, 0xA000, 0x12);
        EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0xFFu);  // no usable RAM
        tu_unload();
    }
}

namespace {

// The MBC7 EEPROM port: bit 7 chip select, bit 6 clock, bit 1 data in; data out on bit 0.
void port(u32 cs, u32 sk, u32 di) { GB_MemWrite8(gbm, 0xA080, (cs << 7) | (sk << 6) | (di << 1)); }
u32 data_out() { return GB_MemRead8(gbm, 0xA080); }

// One clock pulse with chip select high, data held through it.
void clock_bit(u32 di)
{
    port(1, 0, di);
    port(1, 1, di);
}

void clock_bits(u32 bits, int count)
{
    for (int i = count - 1; i >= 0; i--)
        clock_bit((bits >> i) & 1);
}

// Chip select rises, then start bit, two opcode bits and eight address bits.
void command(u32 opcode, u32 address)
{
    port(0, 0, 0);
    port(1, 0, 0);
    clock_bit(1);
    clock_bits(opcode, 2);
    clock_bits(address, 8);
}

void finish_write(void)
{
    port(0, 0, 0);
    port(1, 0, 0);
}

u8* eeprom() { return gbm->gb.Memory.ExternRAM[0]; }

}  // namespace

TEST_F(Mbc, Mbc7ReadShiftsTheWordOutHighBitFirst)
{
    load(tagged(0x22, 2, 0));
    eeprom()[10] = 0xBE;
    eeprom()[11] = 0xEF;
    command(2, 0x05);
    port(1, 0, 0);
    port(1, 1, 0);  // dummy bit: the word is loaded
    u32 word = 0;
    for (int i = 0; i < 16; i++) {
        port(1, 0, 0);  // falling edge shows the next bit
        word = (word << 1) | data_out();
        port(1, 1, 0);
    }
    EXPECT_EQ(word, 0xBEEFu);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.state, 0u);
}

TEST_F(Mbc, Mbc7WritesNeedTheEnableCommand)
{
    load(tagged(0x22, 2, 0));
    memset(eeprom(), 0x00, 512);
    command(0, 0x00);  // write disable
    EXPECT_EQ(gbm->gb.Emulator.MBC7.writeEnable, 0u);

    command(1, 0x03);
    clock_bits(0x1234, 16);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.state, 5u);
    EXPECT_EQ(data_out(), 0u);  // busy
    finish_write();
    EXPECT_EQ(data_out(), 1u);  // ready, nothing written
    EXPECT_EQ(eeprom()[6], 0x00);
    EXPECT_EQ(eeprom()[7], 0x00);

    // Enabled right after the eighth address bit, without 16 more clocks.
    command(0, 0xC0);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.writeEnable, 1u);
    EXPECT_EQ(gbm->gb.Emulator.MBC7.state, 0u);

    command(1, 0x03);
    clock_bits(0x1234, 16);
    EXPECT_EQ(eeprom()[6], 0x00);  // stored only at the next chip select rise
    finish_write();
    EXPECT_EQ(eeprom()[6], 0x12);
    EXPECT_EQ(eeprom()[7], 0x34);

    command(3, 0x07);  // erase word 7
    clock_bits(0, 16);
    finish_write();
    EXPECT_EQ(eeprom()[14], 0xFF);
    EXPECT_EQ(eeprom()[15], 0xFF);
    EXPECT_EQ(eeprom()[6], 0x12);

    command(0, 0x40);  // write all
    clock_bits(0xA55A, 16);
    finish_write();
    for (int w = 0; w < 256; w++) {
        ASSERT_EQ(eeprom()[2 * w], 0xA5) << w;
        ASSERT_EQ(eeprom()[2 * w + 1], 0x5A) << w;
    }

    command(0, 0x80);  // erase all; the 16 bits clocked after it land in word 0x80 at the rise
    clock_bits(0x0102, 16);
    finish_write();
    EXPECT_EQ(eeprom()[0], 0xFF);
    EXPECT_EQ(eeprom()[511], 0xFF);
    EXPECT_EQ(eeprom()[0x100], 0x01);
    EXPECT_EQ(eeprom()[0x101], 0x02);
}

TEST_F(Mbc, Mbc7ClockEdgesCountWithChipSelectLow)
{
    load(tagged(0x22, 2, 0));
    eeprom()[0] = 0x80;
    command(2, 0x00);
    port(0, 0, 0);
    port(0, 1, 0);  // dummy bit with CS low still counts
    EXPECT_EQ(gbm->gb.Emulator.MBC7.state, 4u);
    port(0, 0, 0);
    EXPECT_EQ(data_out(), 1u);
}

TEST_F(Mbc, Mbc7RegistersAndBanks)
{
    load(tagged(0x22, 3, 0));
    EXPECT_EQ(gbm->gb.Emulator.RAM_Banks, 1u);
    gbm->gb.Emulator.MBC7.sensorX = 0x81D0;
    gbm->gb.Emulator.MBC7.sensorY = 0x7A2C;
    struct Case {
        u32 address, value;
    } cases[] = {{0xA020, 0xD0}, {0xA123, 0xD0}, {0xA030, 0x81}, {0xBF3F, 0x81}, {0xA040, 0x2C}, {0xA050, 0x7A},
                 {0xA000, 0x00}, {0xA010, 0x00}, {0xA060, 0x00}, {0xA070, 0x00}, {0xA090, 0xFF}, {0xA0F0, 0xFF}};
    for (const Case& c : cases)
        EXPECT_EQ(GB_MemRead8(gbm, c.address), c.value) << std::hex << c.address;

    GB_MemWrite8(gbm, 0x2000, 5);
    EXPECT_EQ(rom_bank(), 5u);
    GB_MemWrite8(gbm, 0x3FFF, 0x10);  // reduced to 0: bank 1
    EXPECT_EQ(rom_bank(), 1u);
    GB_MemWrite8(gbm, 0x0000, 0x0A);  // no lock of its own
    EXPECT_EQ(gbm->gb.Memory.RAMEnabled, 0u);
    gbm->gb.Memory.RAMEnabled = 1;
    GB_MemWrite8(gbm, 0x4000, 0x40);
    EXPECT_EQ(gbm->gb.Memory.RAMEnabled, 0u);
    GB_MemWrite8(gbm, 0xA000, 0x12);  // only 0xA080 acts
    EXPECT_EQ(GB_MemRead8(gbm, 0xA000), 0x00u);
}

// Any sequence of writes leaves bank pointers the bus can use: the ROM bank one of the image's,
// the RAM bank one of the cartridge's (or none when it has no RAM).
TEST_F(Mbc, RandomWritesKeepEveryBankPointerValid)
{
    std::mt19937 rng(99);
    const uint8_t types[] = {0x01, 0x03, 0x06, 0x10, 0x0F, 0x13, 0x1B, 0x1E, 0x20, 0x22, 0x0B, 0x0D, 0xFF, 0x00};
    for (uint8_t type : types) {
        for (uint8_t ram_code : {0, 2, 3}) {
            for (uint8_t rom_code : {0, 3}) {
                load(tagged(type, rom_code, ram_code));
                const gb_memory& m = gbm->gb.Memory;
                const u8* image = m.ROM_Switch[0];
                u32 banks = gbm->gb.Emulator.ROM_Banks;
                for (int i = 0; i < 3000; i++) {
                    u32 address = (rng() % 3 == 0) ? 0xA000 + (rng() & 0x1FFF) : (rng() & 0x7FFF);
                    if (rng() % 4 == 0)  // exact registers of MBC6 and friends
                        address = (rng() & 1) ? 0x27FF + (rng() & 1) : 0x37FF + (rng() & 1);
                    GB_MemWrite8(gbm, address, rng() & 0xFF);
                    ASSERT_GE(m.ROM_Curr, image);
                    ASSERT_LT(m.ROM_Curr, image + banks * 0x4000);
                    ASSERT_EQ((m.ROM_Curr - image) % 0x4000, 0);
                    ASSERT_GE(m.ROM_Base, image);
                    ASSERT_LT(m.ROM_Base, image + banks * 0x4000);
                    if (gbm->gb.Emulator.RAM_Banks == 0) {
                        ASSERT_EQ(m.RAM_Curr, nullptr);
                        ASSERT_EQ(m.RAMEnabled, 0u);
                    } else {
                        bool known = false;
                        for (u32 b = 0; b < gbm->gb.Emulator.RAM_Banks; b++)
                            known |= m.RAM_Curr == m.ExternRAM[b];
                        ASSERT_TRUE(known);
                    }
                    ASSERT_LE(GB_MemRead8(gbm, 0xA000 + (rng() & 0x1FFF)), 0xFFu);
                }
                tu_unload();
            }
        }
    }
}

// A program doing its own switching: write the bank register, read the bank's tag back.
TEST_F(Mbc, ProgramSwitchesBanks)
{
    fx::Options o;
    o.cart_type = 0x19;
    o.rom_size_code = 3;
    fx::Fixture f(o);
    for (u32 b = 1; b < 16; b++)
        f.org(b * 0x4000).db({int(b), 0});
    f.org(0x150)
        .db({0x3E, 0x0B, 0xEA, 0x00, 0x20})        // ld a,11; ld (0x2000),a
        .db({0xFA, 0x00, 0x40, 0xEA, 0x00, 0xC0})  // ld a,(0x4000); ld (0xC000),a
        .db({0xAF, 0xEA, 0x00, 0x20})              // xor a; ld (0x2000),a
        .db({0xFA, 0x00, 0x40, 0xEA, 0x01, 0xC0})  // ld a,(0x4000); ld (0xC001),a
        .label("done")
        .jr("done");
    load(f.build());
    ASSERT_TRUE(tu_run_until_pc(f.address_of("done"), 100));
    EXPECT_EQ(GB_MemRead8(gbm, 0xC000), 11u);
    EXPECT_EQ(GB_MemRead8(gbm, 0xC001), 0u);  // MBC5 maps bank 0 at 0x4000
}

// Mooneye's controller suites. Our controllers follow this emulator's own rules where they differ
// from the chips, and the suites that probe those differences are run and reported, not required:
// MBC1 mode 1 (no upper ROM bits in either window, RAM bank kept in mode 0: ram_256kb, rom_8Mb,
// rom_16Mb, multicart), MBC2 (0x2000-0x3FFF is always the ROM register, RAM is not mirrored and
// reads its upper nibble as 0: bits_ramg, bits_romb, ram; a bank number reduced to 0 becomes 1:
// rom_512kb, rom_1Mb).
TEST(MbcSuites, Mooneye)
{
    TU_REQUIRE_TESTROMS();
    std::string dir = tu_testroms() + "/mooneye/mooneye-gb/emulator-only/";
    const char* const suites[] = {
        "mbc1/bits_bank1.gb",        "mbc1/bits_bank2.gb", "mbc1/bits_mode.gb",
        "mbc1/bits_ramg.gb",         "mbc1/ram_64kb.gb",   "mbc1/ram_256kb.gb",
        "mbc1/rom_512kb.gb",         "mbc1/rom_1Mb.gb",    "mbc1/rom_2Mb.gb",
        "mbc1/rom_4Mb.gb",           "mbc1/rom_8Mb.gb",    "mbc1/rom_16Mb.gb",
        "mbc1/multicart_rom_8Mb.gb", "mbc2/bits_ramg.gb",  "mbc2/bits_romb.gb",
        "mbc2/bits_unused.gb",       "mbc2/ram.gb",        "mbc2/rom_512kb.gb",
        "mbc2/rom_1Mb.gb",           "mbc2/rom_2Mb.gb",    "mbc5/rom_512kb.gb",
        "mbc5/rom_1Mb.gb",           "mbc5/rom_2Mb.gb",    "mbc5/rom_4Mb.gb",
        "mbc5/rom_8Mb.gb",           "mbc5/rom_16Mb.gb",
    };
    const char* env = getenv("MOONEYE_FRAMES");
    int frames = env ? atoi(env) : 3000;
    for (const char* file : suites) {
        std::string path = dir + file;
        bool exists;
        std::vector<uint8_t> img = tu_read_bytes(path, &exists);
        if (!exists) {
            ADD_FAILURE() << "missing " << path;
            continue;
        }
        ASSERT_TRUE(tu_load(img, 0)) << file;
        // The suite ends with LD B,B; give it 50 emulated seconds.
        gb_run_limits until_ld_b_b = GB_RunLimitsNone();
        until_ld_b_b.frames = (u32)frames;
        until_ld_b_b.opcode = 0x40;
        bool done = (GB_MachineRun(gbm, &until_ld_b_b) & GB_STOP_OPCODE) != 0;
        const gb_cpu_8bit& r = gbm->gb.CPU.Reg8;
        bool pass = done && r.B == 3 && r.C == 5 && r.D == 8 && r.E == 13 && r.H == 21 && r.L == 34;
        EXPECT_TRUE(pass) << file << (done ? ": failed" : ": no result");
        tu_unload();
    }
}
