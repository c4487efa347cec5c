// Serial port: transfer timing, completion, the empty link and the byte observer.
#include "common/settings_record.h"
#include "core/instance.h"
#include "core/memory.h"
#include "core/serial.h"
#include "testutil.h"
#include "vantle/settings.h"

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
        gbm->serial_monitor = monitor;
    }
    void TearDown() override
    {
        gbm->serial_monitor = nullptr;
        tu_unload();
        EmulatorConfig.serial_device = 0;
    }
    void boot(int hw) { ASSERT_TRUE(tu_load(idle_image(), hw)); }
    static u32 rd(u32 a) { return GB_MemRead8(gbm, a); }
    static void wr(u32 a, u32 v) { GB_MemWrite8(gbm, a, v); }
};

}  // namespace

// M-cycles of the port as the CPU's tick runs them: the divider counts 4, then the port looks.
// IF with the requests raised in this M-cycle, which reach IF at the next one.
static u32 requested() { return GB_MemRead8(gbm, 0xFF0F) | gbm->gb.Emulator.irq_next_cycle; }
static void clear_requests()
{
    GB_MemWrite8(gbm, 0xFF0F, 0x00);
    gbm->gb.Emulator.irq_next_cycle = 0;
}

static void mcycles(u32 n)
{
    for (u32 i = 0; i < n; i++) {
        gbm->gb.Emulator.DivCounter = (gbm->gb.Emulator.DivCounter + 4) & 0xFFFF;
        GB_SerialClocks(gbm, (int)(4u >> gbm->gb.Emulator.DoubleSpeed));
    }
}

// An internally clocked transfer shifts at the falling edges of a bit of the system counter
// (512 counter steps a bit, 16 with the fast clock; the counter runs on the CPU clock, so
// double speed halves the time): it ends on the eighth edge after the write to SC, wherever
// the counter stood then. The edge shows one M-cycle before the counter reaches the multiple.
TEST_F(Serial, InternalClockEndsOnTheEighthCounterEdge)
{
    struct Case {
        int hw;
        u32 double_speed, sc, counter, mcycles;  // counter at the write; M-cycles to the end
    };
    const Case cases[] = {
        {HW_GB, 0, 0x81, 0x0000, 1023},  // edges at counter 0x1FC, 0x3FC, ... 0xFFC
        {HW_GB, 0, 0x81, 0x01F8, 897},   // the first edge one M-cycle after the write
        {HW_GB, 0, 0x81, 0xFFF8, 897},   // across the counter's wrap
        {HW_GBC, 0, 0x83, 0x0000, 31},   // fast clock: edges every 4 M-cycles
        {HW_GBC, 1, 0x83, 0x0004, 30},
        {HW_GBC, 1, 0x81, 0x0000, 1023},  // double speed: the same counter steps, half the time
        {HW_GB, 0, 0x83, 0x0000, 1023},   // no fast clock outside colour mode
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "hw " << c.hw << " SC " << std::hex << c.sc << " counter " << c.counter);
        boot(c.hw);
        sent.clear();
        gbm->gb.Emulator.DoubleSpeed = c.double_speed;  // a program gets here through STOP
        gbm->gb.Emulator.DivCounter = c.counter;
        clear_requests();
        wr(0xFF01, 0x42);
        wr(0xFF02, c.sc);
        mcycles(c.mcycles - 1);
        EXPECT_EQ(rd(0xFF01), 0x42u);
        EXPECT_EQ(rd(0xFF02) & 0x80, 0x80u);
        EXPECT_EQ(requested() & 0x08, 0u);
        EXPECT_TRUE(sent.empty());

        mcycles(1);
        EXPECT_EQ(rd(0xFF01), 0xFFu);  // nothing on the link answers 0xFF
        EXPECT_EQ(rd(0xFF02) & 0x80, 0u);
        EXPECT_EQ(requested() & 0x08, 0x08u);
        EXPECT_EQ(gbm->gb.Emulator.serial_enabled, 0u);
        EXPECT_EQ(sent, std::vector<u32>{0x42});

        mcycles(0x2000);  // finished: nothing more happens
        EXPECT_EQ(sent.size(), 1u);
    }
}

// Clearing the counter (a write to DIV) while the port's bit is set is a falling edge: a bit
// shifts early. The pause after a speed switch, where the counter stands, shifts nothing.
TEST_F(Serial, DivWriteIsAnEdgeAndTheSpeedSwitchPauseIsNone)
{
    boot(HW_GB);
    gbm->gb.Emulator.DivCounter = 0x0000;
    wr(0xFF02, 0x81);
    mcycles(64);  // counter 0x100: the bit is set
    wr(0xFF04, 0x00);
    EXPECT_EQ(gbm->gb.Emulator.serial_clocks, 1u);
    mcycles(7 * 128 - 2);
    EXPECT_TRUE(sent.empty());
    mcycles(1);
    EXPECT_EQ(sent.size(), 1u);

    wr(0xFF02, 0x81);
    gbm->gb.Emulator.DivCounter = 0x01FC;  // where an edge shows
    gbm->gb.Emulator.speed_switch_wait = 100;
    for (int i = 0; i < 100; i++)
        GB_SerialClocks(gbm, (int)(4u >> gbm->gb.Emulator.DoubleSpeed));
    gbm->gb.Emulator.speed_switch_wait = 0;
    EXPECT_EQ(gbm->gb.Emulator.serial_clocks, 0u);
}

TEST_F(Serial, ExternalClockNeverCompletes)
{
    boot(HW_GB);
    clear_requests();
    wr(0xFF01, 0x42);
    wr(0xFF02, 0x80);
    mcycles(100000);
    EXPECT_EQ(rd(0xFF01), 0x42u);
    EXPECT_EQ(rd(0xFF02), 0xFEu);
    EXPECT_EQ(requested() & 0x08, 0u);
    EXPECT_TRUE(sent.empty());
    // Writing 0x81 starts it afresh on the internal clock.
    wr(0xFF02, 0x81);
    mcycles(1024);
    EXPECT_EQ(sent, std::vector<u32>{0x42});
}

// The printer answers 0x00 between packets; a device change lets a transfer under way finish
// with the new device.
TEST_F(Serial, PrinterChoiceAnswersAndPlugKeepsTransfer)
{
    EmulatorConfig.serial_device = 1;
    boot(HW_GB);
    EXPECT_EQ(gbm->gb.Emulator.serial_device, 1u);
    wr(0xFF01, 0x0F);
    wr(0xFF02, 0x81);
    mcycles(1024);
    EXPECT_EQ(rd(0xFF01), 0x00u);

    wr(0xFF01, 0x0F);
    wr(0xFF02, 0x81);
    mcycles(300);
    GB_serialPlug(gbm, 0);
    EXPECT_EQ(gbm->gb.Emulator.serial_device, 0u);
    EXPECT_EQ(gbm->gb.Emulator.serial_enabled, 1u);
    mcycles(1024);
    EXPECT_EQ(rd(0xFF01), 0xFFu);
    EXPECT_EQ(sent, (std::vector<u32>{0x0F, 0x0F}));

    GB_serialPlug(gbm, 1);
    wr(0xFF01, 0x33);
    wr(0xFF02, 0x81);
    mcycles(1024);
    EXPECT_EQ(rd(0xFF01), 0x00u);
}

TEST_F(Serial, PowerOnClearsATransferUnderWay)
{
    boot(HW_GB);
    wr(0xFF02, 0x81);
    mcycles(300);
    GB_SerialInit(gbm);
    EXPECT_EQ(gbm->gb.Emulator.serial_enabled, 0u);
    EXPECT_EQ(gbm->gb.Emulator.serial_clocks, 0u);
    mcycles(0x2000);
    EXPECT_TRUE(sent.empty());
}

// A program sends text the way the test ROMs report: byte to SB, 0x81 to SC, wait for bit 7.
TEST_F(Serial, ProgramTextReachesTheObserver)
{
    fx::Fixture f;
    f.org(0x150)
        .ld16(0x21, "text")      // ld hl,text
        .db({0x11, 0x00, 0xC0})  // ld de,0xC000: where the answers go
        .label("next")
        .db({0x2A, 0xB7})  // ld a,(hl+); or a
        .jr(fx::Z, "done")
        .db({0xE0, 0x01})              // ldh (0x01),a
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
        EXPECT_EQ(GB_MemRead8(gbm, 0xC000 + i), 0xFFu);
}
