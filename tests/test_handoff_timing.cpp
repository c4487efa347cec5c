// The LCD's place in its frame when a cartridge starts at 0x0100 without a boot ROM, as a
// program sees it through LY and STAT in its first instructions.
#include <vector>

#include "testutil.h"

namespace {

struct Read {
    int mcycle;        // M-cycle of the read, counting 0x0100's first as 1
    uint8_t reg;       // 0x41 STAT or 0x44 LY
    uint8_t expected;  // for a hand-off at dot 396 of line 153
};

// nop; jp 0x150 take M-cycles 1-5. Each read is ldh a,(reg) (its read in its third M-cycle)
// padded with NOPs before it, then ldh (0x80+i),a keeps it.
std::vector<uint8_t> reader(const std::vector<Read>& reads, uint16_t* idle)
{
    fx::Fixture f;
    f.org(0x150);
    int now = 5;
    for (size_t i = 0; i < reads.size(); i++) {
        while (now + 3 < reads[i].mcycle) {
            f.db({0x00});
            now++;
        }
        f.db({0xF0, reads[i].reg, 0xE0, (int)(0x80 + i)});
        now += 6;
    }
    f.label("idle").jr("idle");
    *idle = f.address_of("idle");
    return f.build();
}

}  // namespace

// Line 153 ends 60 dots (15 M-cycles) after the hand-off: until then STAT shows the vertical
// blank with LY 0 = LYC (0x85, Pan Docs' value at 0x0100), then line 0's OAM search (mode 2
// up to dot 80, mode 3 after). Line 1 starts 516 dots after the hand-off. The reads are at
// least 12 dots away from each change; a hand-off 32 dots sooner shows mode 2 at M-cycle 20,
// still mode 2 at 38 and LY 0 at 133.
TEST(Handoff, MonochromeLcdPositionSeenThroughLyAndStat)
{
    const std::vector<Read> reads = {
        {8, 0x41, 0x85},    // dot 428 of line 153
        {20, 0x41, 0x86},   // dot 20 of line 0
        {26, 0x44, 0x00},   // dot 44 of line 0
        {38, 0x41, 0x87},   // dot 92 of line 0
        {133, 0x44, 0x01},  // dot 16 of line 1
    };
    uint16_t idle = 0;
    const std::vector<uint8_t> image = reader(reads, &idle);
    for (int hw : {HW_GB, HW_GBP}) {
        SCOPED_TRACE(hw);
        ASSERT_TRUE(tu_load(image, hw));
        ASSERT_TRUE(tu_run_until_pc(idle, 1000));
        for (size_t i = 0; i < reads.size(); i++)
            EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xFF80 + (u32)i), reads[i].expected) << "M-cycle " << reads[i].mcycle;
        tu_unload();
    }
}
