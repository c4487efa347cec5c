// The monochrome models' OAM corruption (core/oam_bug.cpp): one instruction run with the
// LCD at a known dot of a scanning line, and the exact bytes of OAM after it.
#include <cstring>
#include <ostream>
#include <vector>

#include "core/instance.h"
#include "core/oam_bug.h"
#include "core/video.h"
#include "testutil.h"
#include "vantle/machine.h"

namespace {

const int SCAN_LINE = 10;  // a line in the middle of the picture
const u16 SNIPPET = 0x1000;

// OAM before the instruction: no two rows alike, and bits on which the patterns differ.
void fill_oam()
{
    for (int i = 0; i < 0xA0; i++)
        gbm->gb.Memory.ObjAttrMem[i] = (u8)(i * 0x4B + 0x1D);
    GB_VideoOAMChanged(gbm);
}

struct Row {
    int row;
    u8 bytes[8];
};

struct Case {
    const char* name;
    int hardware;
    std::vector<int> code;  // the instruction
    int nops;               // before it: its corrupting access lands on row nops + 2
    u16 bc, de, hl, sp;
    std::vector<Row> changed;  // every row that changes, with its bytes after
};

// Failure messages name the case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Rows the scan reads while the LCD counts dots 0-79 of the line, one per M-cycle.
const Case cases[] = {
    {"INC HL: a write corruption of the row",
     HW_GB,
     {0x23},
     3,
     0,
     0,
     0xFE10,
     0xDFF0,
     {{5, {0xFD, 0xE0, 0x13, 0x5E, 0xA9, 0xF4, 0x3F, 0x8A}}}},
    {"DEC DE in 0xFEA0-0xFEFF corrupts as well",
     HW_SGB,
     {0x1B},
     3,
     0,
     0xFEF0,
     0,
     0xDFF0,
     {{5, {0xFD, 0xE0, 0x13, 0x5E, 0xA9, 0xF4, 0x3F, 0x8A}}}},
    {"LD A,(HL+): the read during an increment, rows 6-8",
     HW_GB,
     {0x2A},
     6,
     0,
     0,
     0xFE20,
     0xDFF0,
     {{6, {0x85, 0xF8, 0x1B, 0x66, 0xB1, 0xFC, 0x47, 0x92}},
      {7, {0x85, 0xF8, 0x1B, 0x66, 0xB1, 0xFC, 0x47, 0x92}},
      {8, {0x85, 0xF8, 0x1B, 0x66, 0xB1, 0xFC, 0x47, 0x92}}}},
    {"LD A,(HL-) on row 2: a read corruption only",
     HW_GBP,
     {0x3A},
     0,
     0,
     0,
     0xFE60,
     0xDFF0,
     {{2, {0xF5, 0xC8, 0x0B, 0x56, 0xA1, 0xEC, 0x37, 0x82}}}},
    {"PUSH BC: three writes on rows 6, 7 and 8",
     HW_GB,
     {0xC5},
     4,
     0x1234,
     0,
     0,
     0xFE40,
     {{6, {0x05, 0x68, 0x6B, 0xB6, 0x01, 0x4C, 0x97, 0xE2}},
      {7, {0x05, 0x48, 0x6B, 0xB6, 0x01, 0x4C, 0x97, 0xE2}},
      {8, {0x05, 0x48, 0x6B, 0xB6, 0x01, 0x4C, 0x97, 0xE2}}}},
    {"POP DE: a read during the increment on row 6, a read on row 7",
     HW_SGB2,
     {0xD1},
     4,
     0,
     0,
     0,
     0xFE40,
     {{4, {0x55, 0x68, 0x6B, 0xB6, 0x01, 0x4C, 0x97, 0xE2}},
      {5, {0x55, 0x68, 0x6B, 0xB6, 0x01, 0x4C, 0x97, 0xE2}},
      {6, {0x55, 0x68, 0x6B, 0xB6, 0x01, 0x4C, 0x97, 0xE2}},
      {7, {0x55, 0x68, 0x6B, 0xB6, 0x01, 0x4C, 0x97, 0xE2}}}},
    {"after the scan (dot 100, mode 3) nothing happens", HW_GB, {0x23}, 23, 0, 0, 0xFE10, 0xDFF0, {}},
    {"an address below OAM does nothing", HW_GB, {0x23}, 3, 0, 0, 0xFD10, 0xDFF0, {}},
    {"ADD HL,DE does not use the inc/dec unit", HW_GB, {0x19}, 3, 0, 0x0001, 0xFE10, 0xDFF0, {}},
    {"colour hardware has no such bug", HW_GBC, {0x23}, 3, 0, 0, 0xFE10, 0xDFF0, {}},
    {"nor the Advance", HW_GBA, {0xC5}, 4, 0x1234, 0, 0, 0xFE40, {}},
};

// A NOP sled from 0x150 to reach the line, and the case's code at SNIPPET after its NOPs.
std::vector<uint8_t> image(const Case& c)
{
    fx::Fixture f;
    f.fill(0x0150, 0x0F00, 0x00);
    f.org(0x0F00).label("sled").jp("sled");
    f.org(SNIPPET);
    for (int i = 0; i < c.nops; i++)
        f.db({0x00});
    for (int b : c.code)
        f.db({b});
    f.label("idle").jr("idle");
    return f.build();
}

class OamBug : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override { tu_unload(); }
};

}  // namespace

TEST_P(OamBug, CorruptsExactlyTheRowsTheScanReads)
{
    const Case& c = GetParam();
    ASSERT_TRUE(tu_load(image(c), c.hardware));
    gb_emulator& e = gbm->gb.Emulator;
    // NOPs keep the dot's phase within the M-cycle: stop at the first step that ends at
    // dot 0-3 of the line.
    int steps = 0;
    while (!(e.CurrentScanLine == (u32)SCAN_LINE && e.Clocks >= 0 && e.Clocks < 4) && steps < 40000) {
        GB_MachineStep(gbm);
        steps++;
    }
    ASSERT_EQ(e.CurrentScanLine, (u32)SCAN_LINE);
    ASSERT_LT(e.Clocks, 4);
    fill_oam();
    u8 before[0xA0];
    memcpy(before, gbm->gb.Memory.ObjAttrMem, sizeof before);
    gb_cpu_16bit& r = gbm->gb.CPU.Reg16;
    r.BC = c.bc;
    r.DE = c.de;
    r.HL = c.hl;
    r.SP = c.sp;
    r.PC = SNIPPET;
    for (int i = 0; i <= c.nops; i++)
        GB_MachineStep(gbm);
    ASSERT_EQ(r.PC, SNIPPET + c.nops + c.code.size()) << "the instruction ran";

    u8 expected[0xA0];
    memcpy(expected, before, sizeof expected);
    for (const Row& row : c.changed)
        memcpy(expected + row.row * 8, row.bytes, 8);
    for (int i = 0; i < 0xA0; i++)
        EXPECT_EQ(gbm->gb.Memory.ObjAttrMem[i], expected[i])
            << "OAM byte 0x" << std::hex << i << " (row " << std::dec << i / 8 << ")";
}

INSTANTIATE_TEST_SUITE_P(Cases, OamBug, ::testing::ValuesIn(cases), [](const ::testing::TestParamInfo<Case>& info) {
    return "case" + std::to_string(info.index);
});

// The row the scan reads, by dot: none on the line the LCD comes on at, in the vertical
// blank or once the scan has ended.
TEST(OamBugRow, FollowsTheScan)
{
    gb_emulator e{};
    e.lcd_on = 1;
    e.CurrentScanLine = 20;
    e.LCD.lock = LCD_LOCK_OAM_READ;
    const struct {
        s32 dot;
        int row;
    } rows[] = {{0, 0}, {3, 0}, {4, 1}, {41, 10}, {79, 19}, {80, -1}, {200, -1}};
    for (const auto& t : rows) {
        e.Clocks = t.dot;
        EXPECT_EQ(gb_oam_bug_row(e), t.row) << "dot " << t.dot;
    }
    e.Clocks = 8;
    e.LCD.lock = 0;  // the first line after the LCD comes on: no scan
    EXPECT_EQ(gb_oam_bug_row(e), -1);
    e.LCD.lock = LCD_LOCK_OAM_READ;
    e.CurrentScanLine = 144;
    EXPECT_EQ(gb_oam_bug_row(e), -1);
    e.CurrentScanLine = 20;
    e.lcd_on = 0;
    EXPECT_EQ(gb_oam_bug_row(e), -1);
}

// Row 0 (the first two sprites) has no row before it: no pattern changes it.
TEST(OamBugRow, RowZeroStays)
{
    for (u32 kind : {OAM_BUG_WRITE, OAM_BUG_READ, OAM_BUG_READ_IDU}) {
        u8 oam[0xA0], before[0xA0];
        for (int i = 0; i < 0xA0; i++)
            oam[i] = before[i] = (u8)(i * 0x4B + 0x1D);
        EXPECT_FALSE(gb_oam_bug_corrupt(oam, 0, kind));
        EXPECT_FALSE(gb_oam_bug_corrupt(oam, -1, kind));
        EXPECT_EQ(memcmp(oam, before, sizeof oam), 0) << "kind " << kind;
    }
}
