// Serial port: transfer timing, completion, the empty link and the byte observer.
#include "gb/settings.h"
#include "gb/memory.h"
#include "gb/serial.h"
#include "testutil.h"

namespace {

std::vector<u32> sent;
void monitor(u32 byte) { sent.push_back(byte); }

// Colour-flagged, so that colour hardware runs it in colour mode (fast clock available).
std::vector<uint8_t> idle_image()
{
    fx::Options o;
    o.cgb_flag = 0x80;
    fx::Fixture f(o);
    f.org(0x150).label("idle").jr("idle");
    return f.build();
}

class Serial : public ::testing::Test {
protected:
    void SetUp() override
    {
        sent.clear();
        GB_SerialMonitor = monitor;
    }
    void TearDown() override
    {
        GB_SerialMonitor = nullptr;
        tu_unload();
        EmulatorConfig.serial_device = 0;
    }
    void boot(int hw) { ASSERT_TRUE(tu_load(idle_image(), hw)); }
    static u32 rd(u32 a) { return GB_MemRead8(a); }
    static void wr(u32 a, u32 v) { GB_MemWrite8(a, v); }
};

}  // namespace

TEST_F(Serial, InternalClockCompletesAfterTheFullPeriod)
{
    struct Case {
        int hw;
        u32 double_speed, sc, period;
    };
    const Case cases[] = {
        {HW_GB, 0, 0x81, 0x1000}, {HW_GBC, 0, 0x83, 0x80}, {HW_GBC, 1, 0x83, 0x40}, {HW_GBC, 1, 0x81, 0x800},
    };
    for (const Case& c : cases) {
        boot(c.hw);
        sent.clear();
        GameBoy.Emulator.DoubleSpeed = c.double_speed;  // a program gets here through STOP
        wr(0xFF0F, 0x00);
        wr(0xFF01, 0x42);
        wr(0xFF02, c.sc);
        // Counted in uneven slices, as instruction lengths come.
        u32 counted = 0;
        while (counted + 12 <= c.period) {
            GB_SerialClocks(12);
            counted += 12;
        }
        GB_SerialClocks((int)(c.period - counted));  // exactly the period: not yet
        EXPECT_EQ(rd(0xFF01), 0x42u) << "hw " << c.hw << " SC " << std::hex << c.sc;
        EXPECT_EQ(rd(0xFF02) & 0x80, 0x80u);
        EXPECT_EQ(rd(0xFF0F) & 0x08, 0u);
        EXPECT_TRUE(sent.empty());

        GB_SerialClocks(1);
        EXPECT_EQ(rd(0xFF01), 0xFFu);  // nothing on the link answers 0xFF
        EXPECT_EQ(rd(0xFF02) & 0x80, 0u);
        EXPECT_EQ(rd(0xFF0F) & 0x08, 0x08u);
        EXPECT_EQ(GameBoy.Emulator.serial_enabled, 0u);
        EXPECT_EQ(sent, std::vector<u32>{0x42});

        GB_SerialClocks(0x2000);  // finished: nothing more happens
        EXPECT_EQ(sent.size(), 1u);
    }
}

TEST_F(Serial, ExternalClockNeverCompletes)
{
    boot(HW_GB);
    wr(0xFF0F, 0x00);
    wr(0xFF01, 0x42);
    wr(0xFF02, 0x80);
    for (int i = 0; i < 1000; i++)
        GB_SerialClocks(456);
    EXPECT_EQ(rd(0xFF01), 0x42u);
    EXPECT_EQ(rd(0xFF02), 0xFEu);
    EXPECT_EQ(rd(0xFF0F) & 0x08, 0u);
    EXPECT_TRUE(sent.empty());
    // Writing 0x81 starts it afresh on the internal clock.
    wr(0xFF02, 0x81);
    GB_SerialClocks(0x1001);
    EXPECT_EQ(sent, std::vector<u32>{0x42});
}

// The printer answers 0x00 between packets; a device change lets a transfer under way finish
// with the new device.
TEST_F(Serial, PrinterChoiceAnswersAndPlugKeepsTransfer)
{
    EmulatorConfig.serial_device = 1;
    boot(HW_GB);
    EXPECT_EQ(GameBoy.Emulator.serial_device, 1u);
    wr(0xFF01, 0x0F);
    wr(0xFF02, 0x81);
    GB_SerialClocks(0x1001);
    EXPECT_EQ(rd(0xFF01), 0x00u);

    wr(0xFF01, 0x0F);
    wr(0xFF02, 0x81);
    GB_SerialClocks(0x800);
    GB_serialPlug(0);
    EXPECT_EQ(GameBoy.Emulator.serial_device, 0u);
    EXPECT_EQ(GameBoy.Emulator.serial_enabled, 1u);
    GB_SerialClocks(0x801);
    EXPECT_EQ(rd(0xFF01), 0xFFu);
    EXPECT_EQ(sent, (std::vector<u32>{0x0F, 0x0F}));

    GB_serialPlug(1);
    wr(0xFF01, 0x33);
    wr(0xFF02, 0x81);
    GB_SerialClocks(0x1001);
    EXPECT_EQ(rd(0xFF01), 0x00u);
}

TEST_F(Serial, PowerOnClearsATransferUnderWay)
{
    boot(HW_GB);
    wr(0xFF02, 0x81);
    GB_SerialClocks(0x800);
    GB_SerialInit();
    EXPECT_EQ(GameBoy.Emulator.serial_enabled, 0u);
    EXPECT_EQ(GameBoy.Emulator.serial_clocks, 0u);
    GB_SerialClocks(0x2000);
    EXPECT_TRUE(sent.empty());
}

// A program sends text the way the test ROMs report: byte to SB, 0x81 to SC, wait for bit 7.
TEST_F(Serial, ProgramTextReachesTheObserver)
{
    fx::Fixture f;
    f.org(0x150)
        .ld16(0x21, "text")            // ld hl,text
        .db({0x11, 0x00, 0xC0})        // ld de,0xC000: where the answers go
        .label("next")
        .db({0x2A, 0xB7})    // ld a,(hl+); or a
        .jr(fx::Z, "done")
        .db({0xE0, 0x01})    // ldh (0x01),a
        .db({0x3E, 0x81, 0xE0, 0x02})  // ld a,0x81; ldh (0x02),a
        .label("wait")
        .db({0xF0, 0x02, 0xCB, 0x7F})  // ldh a,(0x02); bit 7,a
        .jr(fx::NZ, "wait")
        .db({0xF0, 0x01, 0x12, 0x13})  // ldh a,(0x01); ld (de),a; inc de
        .jr("next")
        .label("done")
        .jr("done")
        .label("text")
        .db({'O', 'k', '!', 0});
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    ASSERT_TRUE(tu_run_until_pc(f.address_of("done"), 200000));
    EXPECT_EQ(std::string(sent.begin(), sent.end()), "Ok!");
    for (u32 i = 0; i < 3; i++)
        EXPECT_EQ(GB_MemRead8(0xC000 + i), 0xFFu);
}
