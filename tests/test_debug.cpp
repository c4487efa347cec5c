// The debugger's core: the disassembler and its listing around PC, symbol
// files, breakpoints through the CPU, the VRAM pictures, and the runner's
// --input, --break and --trace.
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/png.h"
#include "common/settings_record.h"
#include "core/debug.h"
#include "core/instance.h"
#include "core/memory.h"
#include "core/opcodes.h"
#include "testutil.h"
#include "vantle/settings.h"

namespace {

class Debug : public ::testing::Test {
protected:
    void TearDown() override
    {
        tu_unload();
        GB_MachineSetKeys(gbm, 0, 0);
        GB_MachineSetPaused(gbm, 0);
        GB_Debug_Breakpoint_Create_Array(gbm, 0);
        GB_Debug_SetPCHook(gbm, nullptr);
        GB_Debug_SymbolsClear(gbm);
        EmulatorConfig.debug_msg_enable = 0;
    }
};

// A ROM whose bytes at 0x0200 are `bytes`, reached through jp 0x0200 from the entry.
std::vector<uint8_t> rom_with_at_0200(const std::vector<uint8_t>& bytes, const fx::Options& o = fx::Options())
{
    fx::Fixture f(o);
    f.db({0xC3, 0x00, 0x02});
    f.org(0x200).db(bytes);
    return f.build();
}

// ---------------------------------------------------------------- opcode tables

struct Decoded {
    // The exact text GB_Debug_Decode writes. Blanks count in the comparison: "add sp,34 " ends in
    // one, and an undefined opcode reads " --- ".
    const char* text;
    // Bytes the instruction takes: the return value of GB_Debug_Decode, and also how far PC moves
    // when the instruction does not jump.
    int length;
};

// Every opcode followed by 34 12, at 0x0200 (relative jumps land on 0x0236).
// clang-format off
const Decoded kEveryOpcode[256] = {
    {"nop", 1}, {"ld bc,1234", 3}, {"ld (bc),a", 1}, {"inc bc", 1},
    {"inc b", 1}, {"dec b", 1}, {"ld b,34", 2}, {"rlca", 1},
    {"ld (1234),sp", 3}, {"add hl,bc", 1}, {"ld a,(bc)", 1}, {"dec bc", 1},
    {"inc c", 1}, {"dec c", 1}, {"ld c,34", 2}, {"rrca", 1},
    {"stop (corrupted)", 2}, {"ld de,1234", 3}, {"ld (de),a", 1}, {"inc de", 1},
    {"inc d", 1}, {"dec d", 1}, {"ld d,34", 2}, {"rla", 1},
    {"jr 0236", 2}, {"add hl,de", 1}, {"ld a,(de)", 1}, {"dec de", 1},
    {"inc e", 1}, {"dec e", 1}, {"ld e,34", 2}, {"rra", 1},
    {"jr nz,0236", 2}, {"ld hl,1234", 3}, {"ld (hl+),a", 1}, {"inc hl", 1},
    {"inc h", 1}, {"dec h", 1}, {"ld h,34", 2}, {"daa", 1},
    {"jr z,0236", 2}, {"add hl,hl", 1}, {"ld a,(hl+)", 1}, {"dec hl", 1},
    {"inc l", 1}, {"dec l", 1}, {"ld l,34", 2}, {"cpl", 1},
    {"jr nc,0236", 2}, {"ld sp,1234", 3}, {"ld (hl-),a", 1}, {"inc sp", 1},
    {"inc (hl)", 1}, {"dec (hl)", 1}, {"ld (hl),34", 2}, {"scf", 1},
    {"jr c,0236", 2}, {"add hl,sp", 1}, {"ld a,(hl-)", 1}, {"dec sp", 1},
    {"inc a", 1}, {"dec a", 1}, {"ld a,34", 2}, {"ccf", 1},
    {"ld b,b", 1}, {"ld b,c", 1}, {"ld b,d", 1}, {"ld b,e", 1},
    {"ld b,h", 1}, {"ld b,l", 1}, {"ld b,(hl)", 1}, {"ld b,a", 1},
    {"ld c,b", 1}, {"ld c,c", 1}, {"ld c,d", 1}, {"ld c,e", 1},
    {"ld c,h", 1}, {"ld c,l", 1}, {"ld c,(hl)", 1}, {"ld c,a", 1},
    {"ld d,b", 1}, {"ld d,c", 1}, {"ld d,d", 1}, {"ld d,e", 1},
    {"ld d,h", 1}, {"ld d,l", 1}, {"ld d,(hl)", 1}, {"ld d,a", 1},
    {"ld e,b", 1}, {"ld e,c", 1}, {"ld e,d", 1}, {"ld e,e", 1},
    {"ld e,h", 1}, {"ld e,l", 1}, {"ld e,(hl)", 1}, {"ld e,a", 1},
    {"ld h,b", 1}, {"ld h,c", 1}, {"ld h,d", 1}, {"ld h,e", 1},
    {"ld h,h", 1}, {"ld h,l", 1}, {"ld h,(hl)", 1}, {"ld h,a", 1},
    {"ld l,b", 1}, {"ld l,c", 1}, {"ld l,d", 1}, {"ld l,e", 1},
    {"ld l,h", 1}, {"ld l,l", 1}, {"ld l,(hl)", 1}, {"ld l,a", 1},
    {"ld (hl),b", 1}, {"ld (hl),c", 1}, {"ld (hl),d", 1}, {"ld (hl),e", 1},
    {"ld (hl),h", 1}, {"ld (hl),l", 1}, {"halt", 1}, {"ld (hl),a", 1},
    {"ld a,b", 1}, {"ld a,c", 1}, {"ld a,d", 1}, {"ld a,e", 1},
    {"ld a,h", 1}, {"ld a,l", 1}, {"ld a,(hl)", 1}, {"ld a,a", 1},
    {"add a,b", 1}, {"add a,c", 1}, {"add a,d", 1}, {"add a,e", 1},
    {"add a,h", 1}, {"add a,l", 1}, {"add a,(hl)", 1}, {"add a,a", 1},
    {"adc a,b", 1}, {"adc a,c", 1}, {"adc a,d", 1}, {"adc a,e", 1},
    {"adc a,h", 1}, {"adc a,l", 1}, {"adc a,(hl)", 1}, {"adc a,a", 1},
    {"sub b", 1}, {"sub c", 1}, {"sub d", 1}, {"sub e", 1},
    {"sub h", 1}, {"sub l", 1}, {"sub (hl)", 1}, {"sub a", 1},
    {"sbc a,b", 1}, {"sbc a,c", 1}, {"sbc a,d", 1}, {"sbc a,e", 1},
    {"sbc a,h", 1}, {"sbc a,l", 1}, {"sbc a,(hl)", 1}, {"sbc a,a", 1},
    {"and b", 1}, {"and c", 1}, {"and d", 1}, {"and e", 1},
    {"and h", 1}, {"and l", 1}, {"and (hl)", 1}, {"and a", 1},
    {"xor b", 1}, {"xor c", 1}, {"xor d", 1}, {"xor e", 1},
    {"xor h", 1}, {"xor l", 1}, {"xor (hl)", 1}, {"xor a", 1},
    {"or b", 1}, {"or c", 1}, {"or d", 1}, {"or e", 1},
    {"or h", 1}, {"or l", 1}, {"or (hl)", 1}, {"or a", 1},
    {"cp b", 1}, {"cp c", 1}, {"cp d", 1}, {"cp e", 1},
    {"cp h", 1}, {"cp l", 1}, {"cp (hl)", 1}, {"cp a", 1},
    {"ret nz", 1}, {"pop bc", 1}, {"jp nz,1234", 3}, {"jp 1234", 3},
    {"call nz,1234", 3}, {"push bc", 1}, {"add a,34", 2}, {"rst 0x00", 1},
    {"ret z", 1}, {"ret", 1}, {"jp z,1234", 3}, {"swap h", 2},
    {"call z,1234", 3}, {"call 1234", 3}, {"adc a,34", 2}, {"rst 0x08", 1},
    {"ret nc", 1}, {"pop de", 1}, {"jp nc,1234", 3}, {" --- ", 1},
    {"call nc,1234", 3}, {"push de", 1}, {"sub 34", 2}, {"rst 0x10", 1},
    {"ret c", 1}, {"reti", 1}, {"jp c,1234", 3}, {" --- ", 1},
    {"call c,1234", 3}, {" --- ", 1}, {"sbc a,34", 2}, {"rst 0x18", 1},
    {"ldh (34),a", 2}, {"pop hl", 1}, {"ld (c),a", 1}, {" --- ", 1},
    {" --- ", 1}, {"push hl", 1}, {"and 34", 2}, {"rst 0x20", 1},
    {"add sp,34 ", 2}, {"jp hl", 1}, {"ld (1234),a", 3}, {" --- ", 1},
    {" --- ", 1}, {" --- ", 1}, {"xor 34", 2}, {"rst 0x28", 1},
    {"ldh a,(34)", 2}, {"pop af", 1}, {"ld a,(c)", 1}, {"di", 1},
    {" --- ", 1}, {"push af", 1}, {"or 34", 2}, {"rst 0x30", 1},
    {"ld hl,sp+34", 2}, {"ld sp,hl", 1}, {"ld a,(1234)", 3}, {"ei", 1},
    {" --- ", 1}, {" --- ", 1}, {"cp 34", 2}, {"rst 0x38", 1},
};
// clang-format on

// Opcodes whose next PC is not simply after them, or that stop the CPU.
bool changes_flow(int op)
{
    switch (op) {
    case 0x10:
    case 0x76:
    case 0xE9:
    case 0x18:
    case 0x20:
    case 0x28:
    case 0x30:
    case 0x38:
    case 0xC2:
    case 0xC3:
    case 0xCA:
    case 0xD2:
    case 0xDA:
    case 0xC4:
    case 0xCC:
    case 0xCD:
    case 0xD4:
    case 0xDC:
    case 0xC0:
    case 0xC8:
    case 0xC9:
    case 0xD0:
    case 0xD8:
    case 0xD9:
        return true;
    default:
        return (op & 0xC7) == 0xC7 && op >= 0xC0;  // rst
    }
}

// The eleven opcodes the CPU has no instruction for. They match the " --- " rows of kEveryOpcode,
// which count as one byte, and they must not be executed because the real CPU locks up on them.
bool undefined_opcode(int op)
{
    static const int holes[] = {0xD3, 0xDB, 0xDD, 0xE3, 0xE4, 0xEB, 0xEC, 0xED, 0xF4, 0xFC, 0xFD};
    for (int h : holes)
        if (op == h)
            return true;
    return false;
}

// All 256 opcodes, each followed by 34 12, four bytes apart from 0x1000.
std::vector<uint8_t> every_opcode_rom()
{
    // The program proper only disables interrupts and spins; the opcode table is data that the
    // test jumps into by setting PC. The fourth byte pads a slot to four bytes, so opcode 0x20
    // sits at 0x1000 + 4 * 0x20 = 0x1080.
    fx::Fixture f;
    f.db({0xF3}).label("spin").jr("spin");  // di
    f.org(0x1000);
    for (int op = 0; op < 256; op++)
        f.db({op, 0x34, 0x12, 0x00});
    return f.build();
}

TEST_F(Debug, EveryOpcodeDecodesAsTheTableSaysAndItsLengthIsTheCpus)
{
    ASSERT_TRUE(tu_load(every_opcode_rom(), HW_GB));
    tu_run_steps(3);
    for (int op = 0; op < 256; op++) {
        SCOPED_TRACE(op);
        u32 at = 0x1000 + 4 * op;
        std::string expect = kEveryOpcode[op].text;
        size_t jr = expect.find("0236");
        if (jr != std::string::npos) {
            char target[8];
            snprintf(target, sizeof(target), "%04X", at + 2 + 0x34);
            expect.replace(jr, 4, target);
        }
        char text[64];
        EXPECT_EQ(GB_Debug_Decode(gbm, at, text, sizeof(text), 0), kEveryOpcode[op].length);
        EXPECT_EQ(std::string(text), expect);
        if (undefined_opcode(op)) {
            EXPECT_EQ(std::string(text), " --- ");
        }
        if (changes_flow(op) || undefined_opcode(op))
            continue;
        // The listing steps over what the CPU executes.
        gbm->gb.CPU.Reg16.PC = at;
        gbm->gb.CPU.Reg16.SP = 0xDFF0;
        GB_MachineStep(gbm);
        EXPECT_EQ(gbm->gb.CPU.Reg16.PC, at + (u32)kEveryOpcode[op].length);
    }
}

// The opcode table the disassembler reads: STOP and the prefix are decoded apart, and
// nothing after the prefix has an operand.
TEST_F(Debug, TheOpcodeTableHasNoOperandAfterThePrefix)
{
    for (int op = 0; op < 256; op++) {
        SCOPED_TRACE(op);
        EXPECT_NE(gb_opcodes_cb[op].format, nullptr);
        EXPECT_EQ(gb_opcodes_cb[op].operand, OPERAND_NONE);
    }
    EXPECT_EQ(gb_opcodes[0x10].format, nullptr);
    EXPECT_EQ(gb_opcodes[0xCB].format, nullptr);
}
TEST_F(Debug, PrefixedOpcodesStopAndTheRelativeJumpAtZero)
{
    struct Case {
        std::vector<int> bytes;
        const char* text;
    };
    const Case cases[] = {
        {{0xCB, 0x00}, "rlc b"},      {{0xCB, 0x0B}, "rrc e"},
        {{0xCB, 0x15}, "rl l"},       {{0xCB, 0x1F}, "rr a"},
        {{0xCB, 0x22}, "sla d"},      {{0xCB, 0x2B}, "sra e"},
        {{0xCB, 0x36}, "swap (hl)"},  {{0xCB, 0x3F}, "srl a"},
        {{0xCB, 0x40}, "bit 0,b"},    {{0xCB, 0x7C}, "bit 7,h"},
        {{0xCB, 0x86}, "res 0,(hl)"}, {{0xCB, 0xB9}, "res 7,c"},
        {{0xCB, 0xC2}, "set 0,d"},    {{0xCB, 0xFF}, "set 7,a"},
        {{0x10, 0x00}, "stop"},       {{0x10, 0x01}, "stop (corrupted)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> bytes(c.bytes.begin(), c.bytes.end());
        ASSERT_TRUE(tu_load(rom_with_at_0200(bytes), HW_GB));
        char text[64];
        EXPECT_EQ(GB_Debug_Decode(gbm, 0x0200, text, sizeof(text), 0), 2);
        EXPECT_STREQ(text, c.text);
    }
    for (int n = 0; n < 256; n++)  // every prefixed instruction is two bytes to the CPU
        ASSERT_NE(gb_opcodes_cb[n].format, nullptr);

    fx::Fixture f;
    f.org(0x0000).db({0x18, 0xFE});
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    char text[64];
    EXPECT_EQ(GB_Debug_Decode(gbm, 0x0000, text, sizeof(text), 0), 2);
    EXPECT_STREQ(text, "jr 0000");
}

// ---------------------------------------------------------------- the listing around PC

std::vector<std::string> listing(u32 pc, int* current = nullptr)
{
    gb_listing_line lines[GB_LISTING_LINES];
    int n = GB_Debug_Listing(gbm, pc, lines);
    std::vector<std::string> out;
    for (int i = 0; i < n; i++) {
        out.push_back(lines[i].text);
        if (lines[i].current && current)
            *current = i;
    }
    return out;
}

TEST_F(Debug, TheListingAtTheEntryShowsTheHeaderAsData)
{
    ASSERT_TRUE(tu_load(fx::Fixture().build(), HW_GB));
    int current = -1;
    std::vector<std::string> l = listing(0x0100, &current);
    ASSERT_EQ(l.size(), 13u);
    EXPECT_EQ(l[0], "00FB:00       nop");  // five single-byte steps before PC
    EXPECT_EQ(current, 5);
    EXPECT_EQ(l[5], "0100:00       nop");
    EXPECT_EQ(l[6], "0101:C35001   jp 0150");
    EXPECT_EQ(l[7], "0104:CE       - DATA -");  // the logo
    EXPECT_EQ(l[12], "0109:0D       - DATA -");

    // PC inside the header: decoded there, data around it.
    l = listing(0x0120, &current);
    EXPECT_EQ(current, 5);
    EXPECT_EQ(l[4], "011F:" + l[4].substr(5, 2) + "       - DATA -");
    EXPECT_EQ(l[5].find("0120:"), 0u);
    EXPECT_EQ(l[5].find("DATA"), std::string::npos);
    EXPECT_NE(l[6].find("- DATA -"), std::string::npos);

    for (u32 pc = 0; pc <= 10; pc++)
        EXPECT_EQ(GB_Debug_ListingStart(gbm, pc), 0u) << pc;
}

TEST_F(Debug, TheListingStartsOnTheInstructionBoundariesSeenFromZero)
{
    fx::Fixture f;
    f.fill(0x150, 0x300, 0x01);  // ld bc,0101 from 0x0150 on, three bytes each
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    int current = -1;
    std::vector<std::string> l = listing(0x018C, &current);
    EXPECT_EQ(GB_Debug_ListingStart(gbm, 0x018C), 0x017Du);
    EXPECT_EQ(current, 5);
    EXPECT_EQ(l[0], "017D:010101   ld bc,0101");
    EXPECT_EQ(l[5], "018C:010101   ld bc,0101");

    // PC in the middle of an instruction: the stream steps over it, the line moves back to PC.
    l = listing(0x018D, &current);
    EXPECT_EQ(GB_Debug_ListingStart(gbm, 0x018D), 0x0180u);
    EXPECT_EQ(current, 5);
    EXPECT_EQ(l[4], "018C:010101   ld bc,0101");
    EXPECT_EQ(l[5], "018D:010101   ld bc,0101");
    EXPECT_EQ(l[6], "0190:010101   ld bc,0101");
}

TEST_F(Debug, InWorkRamTheListingShowsDataAroundTheDecodedLineAtPC)
{
    ASSERT_TRUE(tu_load(fx::Fixture().build(), HW_GB));
    for (u32 a = 0xC000; a < 0xC020; a++)
        GB_MemWrite8(gbm, a, a & 0xFF);
    GB_MemWrite8(gbm, 0xC010, 0xCD);  // call 1211
    int current = -1;
    std::vector<std::string> l = listing(0xC010, &current);
    ASSERT_EQ(l.size(), 13u);
    EXPECT_EQ(current, 5);
    EXPECT_EQ(l[0], "C00B:0B       - DATA -");
    EXPECT_EQ(l[4], "C00F:0F       - DATA -");
    EXPECT_EQ(l[5], "C010:CD1112   call 1211");
    EXPECT_EQ(l[6], "C013:13       - DATA -");
    EXPECT_EQ(l[12], "C019:19       - DATA -");
}

TEST_F(Debug, TheListingEndsBeforeAnInstructionThatWouldPassTheEndOfMemory)
{
    struct Case {
        u8 at_fffe, at_ffff;
        size_t lines;
        const char* last;
    };
    const Case cases[] = {
        {0x00, 0x00, 13, "FFFF:00       nop"}, {0x00, 0x06, 12, "FFFE:00       nop"},  // ld b,n at FFFF
        {0x00, 0x18, 12, "FFFE:00       nop"},                                         // jr at FFFF: no byte 0x10000
        {0x00, 0x20, 12, "FFFE:00       nop"}, {0x01, 0x00, 11, "FFFD:00       nop"},  // ld bc,nn at FFFE
        {0x00, 0xC3, 12, "FFFE:00       nop"},
    };
    ASSERT_TRUE(tu_load(fx::Fixture().build(), HW_GB));
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.at_ffff));
        for (u32 a = 0xFF80; a < 0xFFFE; a++)
            GB_MemWrite8(gbm, a, 0x00);
        GB_MemWrite8(gbm, 0xFFFE, c.at_fffe);
        GB_MemWrite8(gbm, 0xFFFF, c.at_ffff);
        std::vector<std::string> l = listing(0xFFF8);
        ASSERT_EQ(l.size(), c.lines);
        EXPECT_EQ(l.back(), c.last);
    }
    GB_MemWrite8(gbm, 0xFFFF, 0x18);
    char text[64];
    EXPECT_EQ(GB_Debug_Decode(gbm, 0xFFFF, text, sizeof(text), 0), 0);
    EXPECT_STREQ(text, "");
}

// ---------------------------------------------------------------- symbols

// MBC1, four banks: 0x0150 calls 0x4000, which is Func in bank 1 and Other in bank 2.
std::vector<uint8_t> banked_rom()
{
    fx::Options o;
    o.cart_type = 0x01;
    o.rom_size_code = 0x01;
    fx::Fixture f(o);
    // The call takes three bytes, so "spin" lands at 0x0153, the address that kSymbols gives to
    // Start.spin.
    f.db({0xCD, 0x00, 0x40}).label("spin").jr("spin");
    // Offsets here are positions in the image: 0x4000 is the start of bank 1 and 0x8000 the start
    // of bank 2. Both banks appear at CPU address 0x4000 once selected, with nop, ret in one and
    // inc b, ret in the other.
    f.org(0x4000).db({0x00, 0xC9});
    f.org(0x8000).db({0x04, 0xC9});
    return f.build();
}

// Five labels that several tests count on. Func and Other share address 4000 in different banks,
// so only the bank can tell them apart, and wBuffer lies in work RAM.
const char kSymbols[] =
    "; RGBDS symbol file\n"
    "00:0150 Start\n"
    "00:0153 Start.spin ; a local label\n"
    "01:4000 Func\n"
    "02:4000 Other\n"
    "00:c000 wBuffer\n";

TEST_F(Debug, LabelsShowInTheListingForTheBankInView)
{
    ASSERT_TRUE(tu_load(banked_rom(), HW_GB));
    char error[96] = "";
    ASSERT_EQ(GB_Debug_SymbolsParse(gbm, kSymbols, sizeof(kSymbols) - 1, error, sizeof(error)), 5) << error;

    gb_listing_line lines[GB_LISTING_LINES];
    GB_Debug_Listing(gbm, 0x0150, lines);
    int at = -1;
    for (int i = 0; i < GB_LISTING_LINES; i++)
        if (lines[i].address == 0x0150)
            at = i;
    ASSERT_GE(at, 0);
    EXPECT_STREQ(lines[at].label, "Start");
    EXPECT_STREQ(lines[at].text, "0150:CD0040   call Func");
    EXPECT_STREQ(lines[at + 1].label, "Start.spin");
    EXPECT_STREQ(lines[at + 1].text, "0153:18FE     jr Start.spin");
    EXPECT_EQ(lines[at + 2].label, nullptr);

    GB_MemWrite8(gbm, 0x2000, 2);  // bank 2 at 0x4000
    GB_Debug_Listing(gbm, 0x0150, lines);
    EXPECT_STREQ(lines[at].text, "0150:CD0040   call Other");
    GB_Debug_Listing(gbm, 0x4000, lines);
    EXPECT_EQ(lines[5].address, 0x4000u);
    EXPECT_STREQ(lines[5].label, "Other");
    GB_MemWrite8(gbm, 0x2000, 3);  // no label in bank 3
    GB_Debug_Listing(gbm, 0x0150, lines);
    EXPECT_STREQ(lines[at].text, "0150:CD0040   call 4000");
    EXPECT_STREQ(GB_Debug_SymbolInView(gbm, 0xC000), "wBuffer");

    int bank = 0;
    u32 address = 0;
    EXPECT_EQ(GB_Debug_SymbolFind(gbm, "Other", &bank, &address), 1);
    EXPECT_EQ(bank, 2);
    EXPECT_EQ(address, 0x4000u);
    EXPECT_EQ(GB_Debug_SymbolFind(gbm, "other", &bank, &address), 0);
}

TEST_F(Debug, SymbolFilesOfBothLinkersAndBadOnes)
{
    const char wla[] =
        "; this file was created with wlalink\n"
        "\n"
        "[labels]\n"
        "01:48c6 clear_vram\r\n"
        "00:0150 main\n"
        "[definitions]\n"
        "00000010 _sizeof_main\n"
        "[labels]\n"
        "00:016e fail\n";
    char error[96] = "";
    EXPECT_EQ(GB_Debug_SymbolsParse(gbm, wla, sizeof(wla) - 1, error, sizeof(error)), 3) << error;
    EXPECT_STREQ(GB_Debug_SymbolAt(gbm, 1, 0x48C6), "clear_vram");
    EXPECT_STREQ(GB_Debug_SymbolAt(gbm, -1, 0x016E), "fail");

    struct Bad {
        std::string text;
        const char* error;
    };
    const Bad bad[] = {
        {"00:0150 Start\nhello world\n", "line 2: expected BB:AAAA and a label"},
        {"00:0150 Start\n00:10000 Big\n", "line 2: expected BB:AAAA and a label"},
        {"00:0150\n", "line 1: expected BB:AAAA and a label"},
        {"00:0150 two words\n", "line 1: a label holds no blanks"},
        {"00:0150 " + std::string(200, 'x') + "\n", "line 1: label too long"},
        {std::string("00:0150 A\n\x7f"
                     "ELF\0\0",
                     16),
         "line 2: not a text file"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.error);
        ASSERT_EQ(GB_Debug_SymbolsParse(gbm, wla, sizeof(wla) - 1, error, sizeof(error)), 3);
        EXPECT_EQ(GB_Debug_SymbolsParse(gbm, b.text.data(), (u32)b.text.size(), error, sizeof(error)), -1);
        EXPECT_STREQ(error, b.error);
        EXPECT_EQ(GB_Debug_SymbolsCount(gbm), 0);  // none kept
    }
}

TEST_F(Debug, LabelsKeepOnlyPrintableText)
{
    // What a label holds reaches terminals and GTK widgets: no control codes, no bytes
    // that are not ASCII (so never a broken UTF-8 sequence).
    struct Case {
        const char* label;
        const char* shown;
    } cases[] = {
        {"Plain_Label@wait.1", "Plain_Label@wait.1"},
        {"\x1b[2J\x1b[31mRed", ".[2J.[31mRed"},
        {"\x1b[5mBlink\x07Start", ".[5mBlink.Start"},
        {"form\x0c"
         "feed\x0b",
         "form.feed."},
        {"rub\x7f", "rub."},
        {"caf\xc3\xa9", "caf.."},
        {"bad\xff\xfe"
         "utf8",
         "bad..utf8"},
    };
    ASSERT_TRUE(tu_load(banked_rom(), HW_GB));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        std::string text = std::string("00:0150 ") + c.label + "\n01:4000 " + c.label + "\n";
        char error[96] = "";
        ASSERT_EQ(GB_Debug_SymbolsParse(gbm, text.data(), (u32)text.size(), error, sizeof(error)), 2) << error;
        EXPECT_STREQ(GB_Debug_SymbolAt(gbm, 0, 0x0150), c.shown);
        EXPECT_STREQ(GB_Debug_SymbolInView(gbm, 0x0150), c.shown);
        char decoded[96];
        ASSERT_EQ(GB_Debug_Decode(gbm, 0x0150, decoded, sizeof(decoded), 1), 3);
        EXPECT_EQ(std::string(decoded), std::string("call ") + c.shown);
        // The label is found by the name it is shown with.
        u32 address = 0;
        EXPECT_EQ(GB_Debug_SymbolFind(gbm, c.shown, nullptr, &address), 1);
        EXPECT_EQ(address, 0x0150u);
    }
}

TEST_F(Debug, MangledSymbolFilesAreRefusedOrReadNeverOverrun)
{
    const std::string good = std::string(kSymbols) + "[labels]\n01:4abc quit@wait\n";
    unsigned seed = 12345;
    for (int round = 0; round < 3000; round++) {
        std::string text = good;
        int edits = 1 + round % 6;
        for (int i = 0; i < edits; i++) {
            seed = seed * 1103515245u + 12345u;
            size_t at = (seed >> 8) % text.size();
            char c = char(seed >> 24);
            if (round % 3 == 0)
                text[at] = c;
            else if (round % 3 == 1)
                text.insert(text.begin() + (long)at, c);
            else
                text.erase(at, 1 + (seed >> 4) % 8);
            if (text.empty())
                text = "0";
        }
        // An exact-size heap copy, so that a read past the end is caught under the sanitizer.
        std::vector<char> copy(text.begin(), text.end());
        char error[96] = "";
        int n = GB_Debug_SymbolsParse(gbm, copy.data(), (u32)copy.size(), error, sizeof(error));
        if (n < 0) {
            ASSERT_EQ(std::string(error).substr(0, 5), "line ") << text;
            ASSERT_EQ(GB_Debug_SymbolsCount(gbm), 0);
        } else {
            ASSERT_EQ(GB_Debug_SymbolsCount(gbm), n);
            ASSERT_LE(n, 7);
        }
    }
}

TEST_F(Debug, TheSymbolFileBesideTheCartridgeLoadsWithItOrIsRefused)
{
    std::string dir = tu_temp_dir("debug_sym");
    std::string rom = dir + "/game.gb";
    ASSERT_TRUE(fx::write_image(rom, banked_rom()));
    console_set_quiet(true);
    EmulatorConfig.hardware_type = HW_GB;
    EmulatorConfig.load_from_boot_rom = 0;

    // None beside it.
    console_capture_begin();
    ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 0), GB_LOAD_OK);
    EXPECT_EQ(console_capture_end().find("Symbols"), std::string::npos);
    EXPECT_EQ(GB_Debug_SymbolsCount(gbm), 0);

    FILE* f = fopen((dir + "/game.sym").c_str(), "wb");
    ASSERT_TRUE(f);
    fputs(kSymbols, f);
    fclose(f);
    console_capture_begin();
    ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 0), GB_LOAD_OK);
    EXPECT_NE(console_capture_end().find("Symbols: 5 loaded from " + dir + "/game.sym"), std::string::npos);
    EXPECT_EQ(GB_Debug_SymbolsCount(gbm), 5);

    // A bad one: reported with its line, no labels, the cartridge still loads.
    f = fopen((dir + "/game.sym").c_str(), "wb");
    fputs("00:0150 Start\n\n12345\n", f);
    fclose(f);
    console_capture_begin();
    ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 0), GB_LOAD_OK);
    EXPECT_NE(console_capture_end().find("ignored: line 3: expected BB:AAAA and a label"), std::string::npos);
    EXPECT_EQ(GB_Debug_SymbolsCount(gbm), 0);

    // A huge one is not even read.
    ASSERT_EQ(truncate((dir + "/game.sym").c_str(), (off_t)GB_SYM_MAX_FILE + 1), 0);
    console_capture_begin();
    ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 0), GB_LOAD_OK);
    EXPECT_NE(console_capture_end().find("ignored: it is larger than 16 MiB."), std::string::npos);
    EXPECT_EQ(GB_Debug_SymbolsCount(gbm), 0);

    // A folder of that name.
    ASSERT_EQ(unlink((dir + "/game.sym").c_str()), 0);
    ASSERT_EQ(mkdir((dir + "/game.sym").c_str(), 0755), 0);
    console_capture_begin();
    ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 0), GB_LOAD_OK);
    EXPECT_NE(console_capture_end().find("ignored: it is a folder."), std::string::npos);
    rmdir((dir + "/game.sym").c_str());
}

// ---------------------------------------------------------------- breakpoints through the CPU

// inc b at "bp" (B counts the passes), a VBlank handler at 0x0040 that counts in C.
std::vector<uint8_t> breakpoint_rom(fx::Fixture* out = nullptr)
{
    fx::Fixture f = tu_fixture_with_stack(0xDFF0);
    f.db({0x06, 0x00, 0x0E, 0x00});                          // ld b,0; ld c,0
    f.db({0x3E, 0x01, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F, 0xFB});  // IE = VBlank, IF = 0, ei
    f.label("loop").label("bp").db({0x04}).jr("loop");
    f.org(0x0040).db({0x0C, 0xD9});  // inc c; reti
    if (out)
        *out = f;
    return f.build();
}

// Runs frames until a break; false when none came.
bool run_to_break(int frames)
{
    for (int i = 0; i < frames; i++)
        if (GB_MachineRunFrame(gbm) & GB_STOP_BREAK)
            return true;
    return false;
}

TEST_F(Debug, OfTwoBreakpointsAtOneAddressTheFirstFiresWithItsTextAsWritten)
{
    fx::Fixture f;
    ASSERT_TRUE(tu_load(breakpoint_rom(&f), HW_GB));
    EmulatorConfig.debug_msg_enable = 1;
    console_set_quiet(true);
    GB_Debug_Breakpoint_Create_Array(gbm, 3);
    GB_Debug_Breakpoint_Set(gbm, 0, 0, f.address_of("bp"), "inactive");
    GB_Debug_Breakpoint_Set(gbm, 1, 1, f.address_of("bp"), "first %s %n 100%");
    GB_Debug_Breakpoint_Set(gbm, 2, 1, f.address_of("bp"), "second");
    console_capture_begin();
    u32 why = GB_MachineRunFrame(gbm);
    std::string said = console_capture_end();
    EXPECT_TRUE(why & GB_STOP_BREAK);
    EXPECT_EQ(gb_is_paused(gbm), 1);
    EXPECT_EQ(gbm->gb.CPU.Reg16.PC, f.address_of("bp"));
    EXPECT_EQ(gbm->gb.CPU.Reg8.B, 0);  // stopped before inc b
    EXPECT_NE(said.find("first %s %n 100%"), std::string::npos) << said;
    EXPECT_EQ(said.find("second"), std::string::npos);
    EXPECT_EQ(said.find("inactive"), std::string::npos);

    // Resuming on the breakpoint stops again at once; a step runs the instruction.
    GB_MachineSetPaused(gbm, 0);
    EXPECT_TRUE(GB_MachineRunFrame(gbm) & GB_STOP_BREAK);
    EXPECT_EQ(gbm->gb.CPU.Reg8.B, 0);
    GB_MachineStep(gbm);
    EXPECT_EQ(gbm->gb.CPU.Reg8.B, 1);

    // With debug messages off the stop is silent.
    EmulatorConfig.debug_msg_enable = 0;
    GB_MachineSetPaused(gbm, 0);
    console_capture_begin();
    EXPECT_TRUE(GB_MachineRunFrame(gbm) & GB_STOP_BREAK);
    EXPECT_EQ(console_capture_end(), "");
}

TEST_F(Debug, AnInactiveBreakpointOrAnUnreachedOneNeverFires)
{
    fx::Fixture f;
    ASSERT_TRUE(tu_load(breakpoint_rom(&f), HW_GB));
    GB_Debug_Breakpoint_Create_Array(gbm, 2);
    GB_Debug_Breakpoint_Set(gbm, 0, 0, f.address_of("bp"), "");
    GB_Debug_Breakpoint_Set(gbm, 1, 1, 0x3000, "");
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(GB_MachineRunFrame(gbm), (u32)GB_STOP_FRAME);
    EXPECT_GT(gbm->gb.CPU.Reg8.B, 0);
    EXPECT_EQ(gb_is_paused(gbm), 0);

    // With no active record the CPU does not even ask.
    GB_Debug_Breakpoint_Set(gbm, 1, 0, 0x3000, "");
    EXPECT_EQ(gbm->debug.pc_watch, 0);
}

TEST_F(Debug, ABreakpointOnAnInterruptVectorFiresBeforeTheHandlerRuns)
{
    fx::Fixture f;
    ASSERT_TRUE(tu_load(breakpoint_rom(&f), HW_GB));
    GB_Debug_Breakpoint_Create_Array(gbm, 1);
    GB_Debug_Breakpoint_Set(gbm, 0, 1, 0x0040, "");
    EXPECT_TRUE(run_to_break(3));
    EXPECT_EQ(gbm->gb.CPU.Reg16.PC, 0x0040u);
    EXPECT_EQ(gbm->gb.CPU.Reg8.C, 0);          // inc c not run
    EXPECT_EQ(gbm->gb.CPU.Reg16.SP, 0xDFEEu);  // the return address is pushed
    u32 ret = GB_MemRead8(gbm, 0xDFEE) | (GB_MemRead8(gbm, 0xDFEF) << 8);
    EXPECT_TRUE(ret == f.address_of("bp") || ret == f.address_of("bp") + 1u) << ret;
    GB_MachineStep(gbm);
    EXPECT_EQ(gbm->gb.CPU.Reg8.C, 1);
}

TEST_F(Debug, ABreakpointOnALabelFiresOnlyInItsBank)
{
    ASSERT_TRUE(tu_load(banked_rom(), HW_GB));
    ASSERT_EQ(GB_Debug_SymbolsParse(gbm, kSymbols, sizeof(kSymbols) - 1, nullptr, 0), 5);
    u32 address = 0;
    int bank = -1;
    ASSERT_TRUE(GB_Debug_ParseLocation(gbm, "Other", &address, &bank));
    GB_Debug_Breakpoint_Create_Array(gbm, 1);
    GB_Debug_Breakpoint_Set(gbm, 0, 1, address, "");
    GB_Debug_Breakpoint_SetBank(gbm, 0, bank);
    // Bank 1 is in view: Func runs at 0x4000, the breakpoint does not fire.
    EXPECT_EQ(GB_MachineRunFrame(gbm), (u32)GB_STOP_FRAME);
    GB_MemWrite8(gbm, 0x2000, 2);
    gbm->gb.CPU.Reg16.PC = 0x0150;
    EXPECT_TRUE(GB_MachineRunFrame(gbm) & GB_STOP_BREAK);
    EXPECT_EQ(gbm->gb.CPU.Reg16.PC, 0x4000u);
}

TEST_F(Debug, AddressTextsAndLocations)
{
    struct Case {
        const char* typed;
        const char* stored;
    };
    const Case cases[] = {
        {"fffff", "FFFF"}, {"12g4", "0000"}, {"1a", "001A"},   {"12345", "2345"}, {"", "0000"},
        {"c000", "C000"},  {" 12", "0000"},  {"0x10", "0000"}, {"Func", "4000"},  {"wBuffer", "C000"},
    };
    ASSERT_EQ(GB_Debug_SymbolsParse(gbm, kSymbols, sizeof(kSymbols) - 1, nullptr, 0), 5);
    for (const Case& c : cases) {
        char out[5];
        int bank = 7;
        GB_Debug_Breakpoint_AddressText(gbm, c.typed, out, &bank);
        EXPECT_STREQ(out, c.stored) << c.typed;
        EXPECT_EQ(bank, strcmp(c.typed, "Func") == 0 ? 1 : -1) << c.typed;
    }
    struct Location {
        const char* text;
        int ok;
        u32 address;
        int bank;
    };
    const Location locations[] = {
        {"0150", 1, 0x150, -1},      {"0x4abc", 1, 0x4ABC, -1},  {"02:4001", 1, 0x4001, 2},
        {"Start.spin", 1, 0x153, 0}, {"wBuffer", 1, 0xC000, -1}, {"10000", 0, 0, 0},
        {"nothing", 0, 0, 0},        {"02:", 0, 0, 0},           {"", 0, 0, 0},
    };
    for (const Location& l : locations) {
        u32 address = 0;
        int bank = 0;
        EXPECT_EQ(GB_Debug_ParseLocation(gbm, l.text, &address, &bank), l.ok) << l.text;
        if (l.ok) {
            EXPECT_EQ(address, l.address) << l.text;
            EXPECT_EQ(bank, l.bank) << l.text;
        }
    }
}

TEST_F(Debug, EditingBreakpointsChangesNothingUntilTheEditorCloses)
{
    fx::Fixture f;
    ASSERT_TRUE(tu_load(breakpoint_rom(&f), HW_GB));
    GB_Debug_Breakpoint_Create_Array(gbm, 1);
    GB_Debug_Breakpoint_Set(gbm, 0, 1, 0x0040, "vector");

    gb_break_edit e;
    GB_Debug_BreakEdit_Open(gbm, &e);
    ASSERT_EQ(e.count, 1);
    EXPECT_EQ(e.rows[0].active, 1);
    EXPECT_STREQ(e.rows[0].address, "0040");
    EXPECT_STREQ(e.rows[0].description, "vector");
    GB_Debug_BreakEdit_Toggle(&e, 0);  // the vector off
    int row = GB_Debug_BreakEdit_Add(&e);
    EXPECT_EQ(e.rows[row].active, 0);
    EXPECT_STREQ(e.rows[row].address, "0000");
    EXPECT_STREQ(e.rows[row].description, "Description...");
    char typed[8];
    snprintf(typed, sizeof(typed), "%x", f.address_of("bp"));
    GB_Debug_BreakEdit_SetAddress(gbm, &e, row, typed);
    GB_Debug_BreakEdit_Toggle(&e, row);
    GB_Debug_BreakEdit_SetDescription(&e, row, std::string(100, 'd').c_str());

    // Still the old table: the vector fires, the loop does not.
    EXPECT_TRUE(run_to_break(3));
    EXPECT_EQ(gbm->gb.CPU.Reg16.PC, 0x0040u);
    GB_MachineStep(gbm);
    GB_MachineSetPaused(gbm, 0);

    GB_Debug_BreakEdit_Close(gbm, &e);
    EXPECT_EQ(e.rows, nullptr);
    ASSERT_EQ(GB_Debug_Breakpoint_Count(gbm), 2);
    int active = -1;
    u32 address = 0;
    const char* description = nullptr;
    GB_Debug_Breakpoint_Get(gbm, 1, &active, &address, &description);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(address, f.address_of("bp"));
    EXPECT_EQ(std::string(description), std::string(63, 'd'));
    GB_Debug_Breakpoint_Get(gbm, 5, &active, &address, &description);  // out of range: untouched
    EXPECT_EQ(address, f.address_of("bp"));
    for (int i = 0; i < 3; i++) {
        EXPECT_TRUE(GB_MachineRunFrame(gbm) & GB_STOP_BREAK);
        EXPECT_EQ(gbm->gb.CPU.Reg16.PC, f.address_of("bp"));
        GB_MachineStep(gbm);
        GB_MachineSetPaused(gbm, 0);
    }

    // Remove without a valid row does nothing; remove drops the row.
    GB_Debug_BreakEdit_Open(gbm, &e);
    GB_Debug_BreakEdit_Remove(&e, 9);
    EXPECT_EQ(e.count, 2);
    GB_Debug_BreakEdit_Remove(&e, 0);
    ASSERT_EQ(e.count, 1);
    EXPECT_STREQ(e.rows[0].description, std::string(63, 'd').c_str());
    GB_Debug_BreakEdit_Free(&e);
    EXPECT_EQ(GB_Debug_Breakpoint_Count(gbm), 2);  // freed, not published
}

// ---------------------------------------------------------------- VRAM pictures

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
};
// GoogleTest uses this to print the colour when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Rgb& c) { return os << c.r << "," << c.g << "," << c.b; }

// stride is the length of a row in bytes, padding included, and a pixel takes three bytes in the
// order red, green, blue.
Rgb pixel(const std::vector<u8>& rgb, int stride, int x, int y)
{
    const u8* p = &rgb[(size_t)(y * stride + x * 3)];
    return {p[0], p[1], p[2]};
}

const Rgb kWhite{255, 255, 255}, kLight{168, 168, 168}, kDark{80, 80, 80}, kBlack{0, 0, 0};

TEST_F(Debug, TheTilesAndMapPicturesShowVideoMemory)
{
    ASSERT_TRUE(tu_load(fx::Fixture().build(), HW_GB));
    u8* vram = gbm->gb.Memory.VideoRAM;
    memset(vram, 0, 0x4000);
    // Tile 1: row 0 colours 3,2,1,0,0,0,0,0; tile 256 (0x9000): all colour 3.
    vram[16 + 0] = 0xA0;
    vram[16 + 1] = 0xC0;
    memset(vram + 0x1000, 0xFF, 16);
    vram[0x2000 + 16 * 5 + 4] = 0x01;  // bank 1, tile 5, row 2, last pixel colour 1

    const int stride = 128 * 3 + 4;  // rows padded, as image buffers are
    std::vector<u8> tiles(stride * 192);
    GB_Debug_Print_Tiles(gbm, tiles.data(), stride, 0);
    EXPECT_EQ(pixel(tiles, stride, 8, 0), kBlack);
    EXPECT_EQ(pixel(tiles, stride, 9, 0), kDark);
    EXPECT_EQ(pixel(tiles, stride, 10, 0), kLight);
    EXPECT_EQ(pixel(tiles, stride, 11, 0), kWhite);
    EXPECT_EQ(pixel(tiles, stride, 0, 128), kBlack);  // tile 256 at row 16
    EXPECT_EQ(pixel(tiles, stride, 127, 191), kWhite);
    GB_Debug_Print_Tiles(gbm, tiles.data(), stride, 1);
    EXPECT_EQ(pixel(tiles, stride, 5 * 8 + 7, 2), kLight);

    std::vector<u8> zoom(64 * 3 * 64);
    GB_Debug_Print_Zoomed_Tile(gbm, zoom.data(), 64 * 3, 0, 1);
    EXPECT_EQ(pixel(zoom, 64 * 3, 7, 7), kBlack);
    EXPECT_EQ(pixel(zoom, 64 * 3, 8, 0), kDark);
    EXPECT_EQ(pixel(zoom, 64 * 3, 8, 8), kWhite);

    // Map 0x9800 cell (2, 1) holds tile 0: 0x8000 addressing shows tile 0 (white),
    // 0x8800 addressing shows the tile at 0x9000 (black).
    memset(vram + 0x1800, 1, 0x400);
    vram[0x1800 + 32 + 2] = 0;
    std::vector<u8> map(256 * 3 * 256);
    GB_Debug_Print_Map(gbm, map.data(), 256 * 3, 0, 0);
    EXPECT_EQ(pixel(map, 256 * 3, 16, 8), kWhite);
    EXPECT_EQ(pixel(map, 256 * 3, 0, 0), kBlack);  // tile 1 elsewhere
    GB_Debug_Print_Map(gbm, map.data(), 256 * 3, 0, 1);
    EXPECT_EQ(pixel(map, 256 * 3, 16, 8), kBlack);

    char text[128];
    GB_Debug_MapClickText(gbm, 0, 16 + 3, 8 + 1 + 3, text, sizeof(text));
    EXPECT_STREQ(text, "Pos: 2,1\nAddr: 0x9822\nTile: 0 (0)\nFlip: --\nPal: 0\nPrio: 0");
    int tile = -1;
    GB_Debug_TileClickText(1, 4 + 8 * 3, 4 + 8 * 17, text, sizeof(text), &tile);
    EXPECT_STREQ(text, "Bank: 1\nTile: 275(19)\nAddr: 0x9130");
    EXPECT_EQ(tile, 275);
    GB_Debug_TileClickText(0, 500, -3, text, sizeof(text), &tile);
    EXPECT_EQ(tile, 15);
}

TEST_F(Debug, SpritesOutsideTheScreenAreHatchedAndPalettesClickToTheLastColour)
{
    ASSERT_TRUE(tu_load(fx::Fixture().build(), HW_GB));
    memset(gbm->gb.Memory.ObjAttrMem, 0, 0xA0);
    memset(gbm->gb.Memory.VideoRAM, 0, 0x2000);
    memset(gbm->gb.Memory.VideoRAM + 16 * 2, 0xFF, 16);  // tile 2: colour 3
    gbm->gb.Memory.IO_Ports[0x40] = 0x00;                // 8x8 sprites
    gbm->gb.Memory.IO_Ports[0x48] = 0xC0;                // OBP0: colour 3 is black
    u8* s1 = gbm->gb.Memory.ObjAttrMem + 4;              // sprite 1 on screen
    s1[0] = 16, s1[1] = 8, s1[2] = 2, s1[3] = 0;
    u8* s2 = gbm->gb.Memory.ObjAttrMem + 8;  // sprite 2: Y 152, hatched in 8x8 mode
    s2[0] = 152, s2[1] = 8, s2[2] = 2;

    std::vector<u8> img(256 * 3 * 256);
    GB_Debug_Print_Sprites(gbm, img.data(), 256 * 3);
    // Sprite 0 (all zero) is hatched red on the checkerboard.
    EXPECT_EQ(pixel(img, 256 * 3, 8, 10), (Rgb{255, 0, 0}));
    EXPECT_EQ(pixel(img, 256 * 3, 9, 10), (Rgb{128, 128, 128}));
    EXPECT_EQ(pixel(img, 256 * 3, 8 + 32, 10), kBlack);  // sprite 1, first pixel
    EXPECT_EQ(pixel(img, 256 * 3, 8 + 32 + 1, 11), kBlack);
    EXPECT_EQ(pixel(img, 256 * 3, 8 + 64, 10), (Rgb{255, 0, 0}));  // sprite 2
    EXPECT_EQ(pixel(img, 256 * 3, 8 + 64 + 1, 10), kBlack);

    std::vector<u8> zoom(64 * 3 * 128);
    GB_Debug_Print_Zoomed_Sprite(gbm, zoom.data(), 64 * 3, 1);
    EXPECT_EQ(pixel(zoom, 64 * 3, 63, 63), kBlack);
    EXPECT_EQ(pixel(zoom, 64 * 3, 0, 64), (Rgb{128, 128, 128}));  // 8x8: the lower half stays checkerboard
    EXPECT_EQ(pixel(zoom, 64 * 3, 4, 64), (Rgb{192, 192, 192}));

    char text[128];
    int sprite = -1;
    GB_Debug_SpriteClickText(gbm, 1 + 32, 1, text, sizeof(text), &sprite);
    EXPECT_EQ(sprite, 1);
    EXPECT_STREQ(text, "Number: 1\nTile: 2(0)\nPal: 0\nPos: 8,16\nAttr: ---");

    gbm->gb.Memory.IO_Ports[0x47] = 0xE4;
    GB_Debug_PaletteClickText(gbm, 0, 500, 3, text, sizeof(text));
    EXPECT_STREQ(text, "Type: Bg\n\nPalette: 0\nColor: 3\n\nRed: 0\nGreen: 0\nBlue: 0");
    GB_Debug_PaletteClickText(gbm, 0, 28, 3, text, sizeof(text));
    EXPECT_STREQ(text, "Type: Bg\n\nPalette: 0\nColor: 1\n\nRed: 21\nGreen: 21\nBlue: 21");
    std::vector<u8> pal(112 * 3 * 224);
    GB_Debug_Print_Palettes(gbm, pal.data(), 112 * 3, 0);
    EXPECT_EQ(pixel(pal, 112 * 3, 0, 0), kWhite);
    EXPECT_EQ(pixel(pal, 112 * 3, 111, 27), kBlack);
    EXPECT_EQ(pixel(pal, 112 * 3, 0, 28), kBlack);  // no palette 1 on a monochrome machine
}

TEST_F(Debug, OnColourHardwareTheMapUsesItsAttributesAndThePalettes)
{
    fx::Options o;
    o.cgb_flag = 0x80;
    ASSERT_TRUE(tu_load(fx::Fixture(o).build(), HW_GBC));
    ASSERT_TRUE(gbm->gb.Emulator.CGBEnabled);
    u8* vram = gbm->gb.Memory.VideoRAM;
    memset(vram, 0, 0x4000);
    vram[0x2000 + 16 * 3] = 0x80;                       // bank 1, tile 3, row 0: leftmost pixel colour 1
    vram[0x1800] = 3;                                   // cell (0, 0): tile 3
    vram[0x2000 + 0x1800] = 0x08 | 0x20 | 0x02 | 0x80;  // bank 1, H flip, palette 2, priority
    // Background palette 2, colour 1 = pure green (0x03E0); colour 0 = pure blue (0x7C00).
    gbm->gb.Emulator.bg_pal[(2 * 4 + 1) * 2] = 0xE0;
    gbm->gb.Emulator.bg_pal[(2 * 4 + 1) * 2 + 1] = 0x03;
    gbm->gb.Emulator.bg_pal[(2 * 4 + 0) * 2] = 0x00;
    gbm->gb.Emulator.bg_pal[(2 * 4 + 0) * 2 + 1] = 0x7C;
    std::vector<u8> map(256 * 3 * 256);
    GB_Debug_Print_Map(gbm, map.data(), 256 * 3, 0, 0);
    EXPECT_EQ(pixel(map, 256 * 3, 7, 0), (Rgb{0, 248, 0}));  // flipped: the pixel is on the right
    EXPECT_EQ(pixel(map, 256 * 3, 0, 0), (Rgb{0, 0, 248}));
    char text[128];
    GB_Debug_MapClickText(gbm, 0, 3, 0, text, sizeof(text));
    EXPECT_STREQ(text, "Pos: 0,0\nAddr: 0x9800\nTile: 3 (1)\nFlip: H-\nPal: 2\nPrio: 1");

    gbm->gb.Emulator.spr_pal[(5 * 4 + 3) * 2] = 0x1F;  // sprite palette 5, colour 3: red
    gbm->gb.Emulator.spr_pal[(5 * 4 + 3) * 2 + 1] = 0x00;
    GB_Debug_PaletteClickText(gbm, 1, 3 * 28 + 5, 5 * 28 + 2, text, sizeof(text));
    EXPECT_STREQ(text, "Type: Spr\n\nPalette: 5\nColor: 3\n\nRed: 31\nGreen: 0\nBlue: 0");
}

TEST_F(Debug, ThePaneTexts)
{
    ASSERT_TRUE(tu_load(fx::Fixture().build(), HW_GB));
    gbm->gb.CPU.Reg16.AF = 0x12B0;
    gbm->gb.CPU.Reg16.SP = 0xFFFE;
    char text[128];
    GB_Debug_RegistersText(gbm, text, sizeof(text));
    EXPECT_EQ(std::string(text).substr(0, 8), "AF:12B0\n");
    EXPECT_NE(std::string(text).find("\n\nC:1  H:1\nN:0  Z:1"), std::string::npos);
    char lines[14][16];
    EXPECT_EQ(GB_Debug_StackLines(gbm, lines), 7);
    EXPECT_STREQ(lines[6], "");
    EXPECT_EQ(std::string(lines[7]).substr(0, 5), "FFFE:");
    gbm->gb.CPU.Reg16.SP = 0x0004;
    EXPECT_EQ(GB_Debug_StackLines(gbm, lines), 7);
    EXPECT_STREQ(lines[8], "0002:0000");
    EXPECT_STREQ(lines[10], "");
    EXPECT_EQ(GB_Debug_MemoryFirstRow(0xFFF5), 0xFF70u);
    EXPECT_EQ(GB_Debug_MemoryFirstRow(0x12), 0x10u);
    char row[64];
    GB_Debug_MemoryRowText(gbm, 0x0100, row);
    EXPECT_STREQ(row, "0100:00C3 5001 CEED 6666 CC0D 000B 0373 0083");
}

// ---------------------------------------------------------------- registers, memory and the I/O view

TEST_F(Debug, RegistersReadBackAsSetAndAGetSetRoundTripChangesNothing)
{
    ASSERT_TRUE(tu_load(banked_rom(), HW_GB));
    GB_MachineRunFrame(gbm);
    gb_registers r;
    GB_Debug_GetRegisters(gbm, &r);
    EXPECT_EQ(r.pc, gbm->gb.CPU.Reg16.PC);
    EXPECT_EQ(r.sp, gbm->gb.CPU.Reg16.SP);
    EXPECT_EQ(r.halted, 0);
    EXPECT_EQ(r.stopped, 0);
    u64 before = GB_MachineStateHash(gbm);
    GB_Debug_SetRegisters(gbm, &r);
    EXPECT_EQ(GB_MachineStateHash(gbm), before);

    gb_registers w = {0x12BF, 0x3456, 0x789A, 0xBCDE, 0xDFF0, 0x0153, 1, 0, 0};
    GB_Debug_SetRegisters(gbm, &w);
    GB_Debug_GetRegisters(gbm, &r);
    EXPECT_EQ(r.af, 0x12B0);  // F's low bits do not exist
    EXPECT_EQ(r.bc, 0x3456);
    EXPECT_EQ(r.de, 0x789A);
    EXPECT_EQ(r.hl, 0xBCDE);
    EXPECT_EQ(r.sp, 0xDFF0);
    EXPECT_EQ(r.pc, 0x0153);
    EXPECT_EQ(r.ime, 1);
    EXPECT_EQ(gbm->gb.CPU.Reg8.B, 0x34);
    EXPECT_EQ(gbm->gb.CPU.Reg8.L, 0xDE);
    char text[128];
    GB_Debug_RegistersText(gbm, text, sizeof(text));
    EXPECT_STREQ(text, "AF:12B0\nBC:3456\nDE:789A\nHL:BCDE\nSP:DFF0\nPC:0153\n\nC:1  H:1\nN:0  Z:1");

    // A halted CPU with no interrupt enabled does not move on a step; running again it does.
    GB_MemWrite8(gbm, 0xFFFF, 0x00);
    w.ime = 0;
    w.halted = 1;
    GB_Debug_SetRegisters(gbm, &w);
    GB_Debug_GetRegisters(gbm, &r);
    EXPECT_EQ(r.halted, 1);
    EXPECT_EQ(r.ime, 0);
    GB_MachineStep(gbm);
    EXPECT_EQ(gbm->gb.CPU.Reg16.PC, 0x0153u);
    w.halted = 0;
    GB_Debug_SetRegisters(gbm, &w);
    GB_MachineStep(gbm);  // jr Start.spin: to itself
    GB_Debug_GetRegisters(gbm, &r);
    EXPECT_EQ(r.pc, 0x0153);
    EXPECT_EQ(r.halted, 0);
    w.pc = 0x0150;  // call Func
    GB_Debug_SetRegisters(gbm, &w);
    GB_MachineStep(gbm);
    GB_Debug_GetRegisters(gbm, &r);
    EXPECT_EQ(r.pc, 0x4000);
    EXPECT_EQ(r.sp, 0xDFEE);

    // Stopped wins over halted.
    w.halted = w.stopped = 1;
    GB_Debug_SetRegisters(gbm, &w);
    GB_Debug_GetRegisters(gbm, &r);
    EXPECT_EQ(r.stopped, 1);
    EXPECT_EQ(r.halted, 0);
}

TEST_F(Debug, AChangeOfImeDropsAPendingEi)
{
    // ei; nop at 0x0200 (through jp): stop between them, the EI still pending.
    ASSERT_TRUE(tu_load(rom_with_at_0200({0xFB, 0x00, 0x18, 0xFE}), HW_GB));
    gbm->gb.CPU.Reg16.PC = 0x0200;
    GB_MachineStep(gbm);
    ASSERT_EQ(gbm->gb.Memory.ei_delay, 1u);
    gb_registers r;
    GB_Debug_GetRegisters(gbm, &r);
    EXPECT_EQ(r.ime, 0);
    GB_Debug_SetRegisters(gbm, &r);
    EXPECT_EQ(gbm->gb.Memory.ei_delay, 1u);  // unchanged: still pending
    r.ime = 1;
    GB_Debug_SetRegisters(gbm, &r);
    EXPECT_EQ(gbm->gb.Memory.ei_delay, 0u);
    EXPECT_EQ(gbm->gb.Memory.InterruptMasterEnable, 1u);
}

// Every address read through the debugger: the values the CPU reads, the machine untouched.
void expect_reads_like_the_cpu_without_effect(void)
{
    u64 before = GB_MachineStateHash(gbm);
    std::vector<u8> seen(0x10000);
    for (u32 a = 0; a < 0x10000; a++)
        seen[a] = GB_Debug_ReadMemory(gbm, a);
    ASSERT_EQ(GB_MachineStateHash(gbm), before);
    for (u32 a = 0; a < 0x10000; a++)
        ASSERT_EQ(seen[a], GB_MemRead8(gbm, a)) << std::hex << a;
}

TEST_F(Debug, ReadingP1ThroughTheDebuggerStoresNothing)
{
    ASSERT_TRUE(tu_load(banked_rom(), HW_GB));
    GB_MachineRunFrame(gbm);
    GB_MemWrite8(gbm, 0xFF00, 0x10);  // the buttons' row
    GB_MachineSetKeys(gbm, 0, 0x01);  // A down
    u8 stored = gbm->gb.Memory.IO_Ports[P1_REG];
    u64 before = GB_MachineStateHash(gbm);
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xFF00), 0xDE);
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0x1FF00), 0xDE);  // 16 bits of the address
    EXPECT_EQ(gbm->gb.Memory.IO_Ports[P1_REG], stored);
    EXPECT_EQ(GB_MachineStateHash(gbm), before);
    // The CPU's read of it does store its lines.
    EXPECT_EQ(GB_MemRead8(gbm, 0xFF00), 0xDEu);
    EXPECT_EQ(gbm->gb.Memory.IO_Ports[P1_REG], 0xDE);
    EXPECT_NE(GB_MachineStateHash(gbm), before);

    GB_MachineSetKeys(gbm, 0, 0x80);  // Left: on the other row
    expect_reads_like_the_cpu_without_effect();
}

TEST_F(Debug, TheCartridgeAreasReadAsMappedWithoutEffect)
{
    // MBC3 with its clock and RAM: bank 2 at 0x4000, the latched seconds at 0xA000.
    fx::Options o;
    o.cart_type = 0x10;
    o.rom_size_code = 0x01;
    o.ram_size_code = 0x03;
    fx::Fixture f(o);
    f.label("spin").jr("spin");
    f.org(0x8000).db({0x42});
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    GB_MachineRunFrame(gbm);
    GB_Debug_WriteMemory(gbm, 0x0000, 0x0A);  // RAM and clock on
    GB_Debug_WriteMemory(gbm, 0x2000, 0x02);
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0x4000), 0x42);
    gbm->gb.Emulator.LatchedTime.sec = 37;
    GB_Debug_WriteMemory(gbm, 0x4000, 0x08);  // seconds
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xA000), 37);
    expect_reads_like_the_cpu_without_effect();
    GB_Debug_WriteMemory(gbm, 0x4000, 0x00);  // RAM bank 0
    GB_Debug_WriteMemory(gbm, 0xA123, 0x5A);
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xA123), 0x5A);
    EXPECT_EQ(gbm->gb.Memory.ExternRAM[0][0x123], 0x5A);
    GB_Debug_WriteMemory(gbm, 0x0000, 0x00);  // locked: open bus
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xA123), 0xFF);
    expect_reads_like_the_cpu_without_effect();
}

TEST_F(Debug, TheSoundAndColourRegistersReadWithoutEffect)
{
    // Channel 1 playing on colour hardware, its wave RAM and palettes written.
    fx::Options o;
    o.cgb_flag = 0x80;
    fx::Fixture f(o);
    f.label("spin").jr("spin");
    ASSERT_TRUE(tu_load(f.build(), HW_GBC));
    GB_MachineRunFrame(gbm);
    GB_MemWrite8(gbm, 0xFF26, 0x80);
    GB_MemWrite8(gbm, 0xFF12, 0xF0);
    GB_MemWrite8(gbm, 0xFF14, 0x87);
    for (u32 i = 0; i < 16; i++)
        GB_MemWrite8(gbm, 0xFF30 + i, i * 17);
    GB_MemWrite8(gbm, 0xFF68, 0x80);
    GB_MemWrite8(gbm, 0xFF69, 0x1F);
    GB_MachineRunFrame(gbm);
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xFF26) & 0x81, 0x81);
    expect_reads_like_the_cpu_without_effect();
}

TEST_F(Debug, TheIOViewShowsTheRegistersAndCountersAsTheyAreNow)
{
    ASSERT_TRUE(tu_load(banked_rom(), HW_GB));
    GB_MachineRunFrame(gbm);
    GB_MemWrite8(gbm, 0xFF42, 0x12);
    GB_MemWrite8(gbm, 0xFF47, 0xE4);
    GB_MemWrite8(gbm, 0xFF07, 0x05);  // timer on, 16 counter steps
    GB_MemWrite8(gbm, 0xFF0F, 0x04);
    GB_MemWrite8(gbm, 0xFFFF, 0x11);
    GB_MemWrite8(gbm, 0xFF00, 0x20);  // the directions' row
    GB_MachineSetKeys(gbm, 0, 0x40);  // Down
    GB_MemWrite8(gbm, 0x2000, 2);
    u64 before = GB_MachineStateHash(gbm);
    gb_io_view v;
    GB_Debug_GetIOView(gbm, &v);
    EXPECT_EQ(GB_MachineStateHash(gbm), before);
    for (u32 i = 0; i < 0x80; i++)
        EXPECT_EQ(v.io[i], GB_Debug_ReadMemory(gbm, 0xFF00 + i)) << std::hex << i;
    EXPECT_EQ(v.io[0x42], 0x12);
    EXPECT_EQ(v.io[0x47], 0xE4);
    EXPECT_EQ(v.io[0x07], 0xFD);
    EXPECT_EQ(v.io[0x0F], 0xE4);
    EXPECT_EQ(v.io[0x00], 0xE7);  // Down pulls line 3
    EXPECT_EQ(v.io[0x4D], 0xFF);  // no colour registers here
    EXPECT_EQ(v.ie, 0x11);
    EXPECT_EQ(v.ime, 0);
    EXPECT_EQ(v.mbc, (int)gbm->gb.Emulator.MemoryController);
    EXPECT_EQ(v.rom_bank, 2u);
    EXPECT_EQ(v.ram_enabled, 0);
    EXPECT_EQ(v.dma_mode, GB_DEBUG_DMA_NONE);
    EXPECT_EQ(v.timer_enabled, 1);
    EXPECT_EQ(v.timer_period, 16u);
    EXPECT_EQ(v.timer_clocks, gbm->gb.Emulator.DivCounter % 16);
    EXPECT_EQ(v.div_clocks, gbm->gb.Emulator.DivCounter & 0xFF);
    EXPECT_EQ(v.screen_clocks, gbm->gb.Emulator.Clocks);
    EXPECT_EQ(v.double_speed, 0);

    // After a step the view follows the machine.
    GB_MachineStep(gbm);
    gb_io_view after;
    GB_Debug_GetIOView(gbm, &after);
    EXPECT_EQ(after.div_clocks, gbm->gb.Emulator.DivCounter & 0xFF);
    EXPECT_NE(after.screen_clocks, v.screen_clocks);
}

// What the debugger sees from inside a run, where a breakpoint refreshes its windows.
gb_io_view hook_view;
gb_registers hook_registers;
u32 hook_stop_at;
int hook_seen;

int view_at_stop(u32 pc)
{
    if (pc != hook_stop_at)
        return 0;
    GB_Debug_GetIOView(gbm, &hook_view);
    GB_Debug_GetRegisters(gbm, &hook_registers);
    hook_seen++;
    return 1;
}

TEST_F(Debug, AtABreakTheViewIsTheMachinesAsTheRunLeavesIt)
{
    fx::Fixture f;
    ASSERT_TRUE(tu_load(breakpoint_rom(&f), HW_GB));
    GB_MachineRunFrame(gbm);
    GB_MachineRunFrame(gbm);
    hook_stop_at = f.address_of("bp");
    hook_seen = 0;
    GB_Debug_SetPCHook(gbm, view_at_stop);
    ASSERT_TRUE(GB_MachineRunFrame(gbm) & GB_STOP_BREAK);
    GB_Debug_SetPCHook(gbm, nullptr);
    ASSERT_EQ(hook_seen, 1);
    gb_io_view v;
    GB_Debug_GetIOView(gbm, &v);
    EXPECT_EQ(memcmp(v.io, hook_view.io, sizeof(v.io)), 0);
    EXPECT_EQ(v.io[0x40], 0x91);  // not placeholders: the LCD is on
    EXPECT_EQ(v.ie, 0x01);
    EXPECT_EQ(v.div_clocks, hook_view.div_clocks);
    EXPECT_EQ(v.screen_clocks, hook_view.screen_clocks);
    gb_registers r;
    GB_Debug_GetRegisters(gbm, &r);
    EXPECT_EQ(r.pc, hook_stop_at);
    EXPECT_EQ(memcmp(&r, &hook_registers, sizeof(r)), 0);
    EXPECT_EQ(r.ime, 1);
}

// ---------------------------------------------------------------- the runner: --input, --break, --trace

// Reads the buttons every frame; while Start is down the background palette is black.
std::vector<uint8_t> start_button_rom()
{
    fx::Fixture f;
    f.db({0x31, 0xFE, 0xFF, 0xAF, 0xE0, 0x47});                     // ld sp; xor a; ldh (BGP),a: white
    f.label("loop").db({0x3E, 0x10, 0xE0, 0x00});                   // select the buttons
    f.db({0xF0, 0x00, 0xF0, 0x00, 0xCB, 0x5F}).jr(fx::NZ, "loop");  // bit 3 (Start) low: pressed
    f.db({0x3E, 0xFF, 0xE0, 0x47}).label("spin").jr("spin");        // ldh (BGP),0xFF: black
    return f.build();
}

// The path is returned whether or not the file could be opened, so that the call can stand inside
// another expression.
std::string write_text(const std::string& path, const std::string& text)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fputs(text.c_str(), f);
        fclose(f);
    }
    return path;
}

// A literal's bytes, NULs included.
template <size_t N>
std::string bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

// The bytes as they are, NULs included.
std::string write_bytes(const std::string& path, const std::string& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (f) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
    return path;
}

// Shade of the picture's top-left pixel (0 black .. 255 white), -1 when unreadable.
int shot_shade(const std::string& path)
{
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    if (!png_read_rgb(path.c_str(), &w, &h, &rgb) || rgb.empty())
        return -1;
    // The pictures compared here are grey, so the red component alone gives the shade.
    return rgb[0];
}

TEST_F(Debug, AnInputScriptPressesStartAtItsFrame)
{
    std::string dir = tu_temp_dir("debug_input");
    std::string rom = dir + "/start.gb";
    ASSERT_TRUE(fx::write_image(rom, start_button_rom()));
    // Exercises comments, blank lines, leading blanks, several buttons on a line, mixed case and
    // two lines for the same frame.
    std::string script = write_text(dir + "/keys.txt",
                                    "# press Start at frame 100\n"
                                    "\n"
                                    "  100 press start   # held from here on\n"
                                    "100 press A b\n"
                                    "130 release a\n");
    std::string out, err;
    // Frames count from 0, so 100 frames end with frame 99, just before the press. The later run
    // of 103 leaves time for the program to see the button and for a full black frame to be drawn.
    EXPECT_EQ(tu_run_headless({"--quiet", "--input", script, "--frames", "100", "--screenshot", dir + "/before.png",
                               rom},
                              &out, &err),
              0)
        << err;
    EXPECT_GT(shot_shade(dir + "/before.png"), 200);
    EXPECT_EQ(tu_run_headless({"--quiet", "--input", script, "--frames", "103", "--screenshot", dir + "/after.png",
                               rom},
                              &out, &err),
              0)
        << err;
    EXPECT_EQ(shot_shade(dir + "/after.png"), 0);
    // Without the script nothing changes.
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "103", "--screenshot", dir + "/none.png", rom}, &out, &err), 0);
    EXPECT_GT(shot_shade(dir + "/none.png"), 200);
}

TEST_F(Debug, AnInputScriptErrorNamesItsLine)
{
    std::string dir = tu_temp_dir("debug_input_bad");
    std::string rom = dir + "/start.gb";
    ASSERT_TRUE(fx::write_image(rom, start_button_rom()));
    struct Case {
        const char* script;
        const char* says;
    };
    const Case cases[] = {
        {"# ok\n10 press start\n20 push start\n", ":3: 'push' is neither press nor release"},
        {"10 press start\n\n\nten press a\n", ":4: 'ten' is not a frame number"},
        {"10 press st4rt\n", ":1: unknown button 'st4rt'"},
        {"10 release\n", ":1: no button named"},
        {"10\n", ":1: press or release missing"},
        {"20 press a\n10 release a\n", ":2: frame 10 comes after frame 20"},
        {"-5 press a\n", ":1: '-5' is not a frame number"},
    };
    for (const Case& c : cases) {
        std::string script = write_text(dir + "/bad.txt", c.script);
        std::string out, err;
        EXPECT_EQ(tu_run_headless({"--quiet", "--input", script, "--frames", "2", rom}, &out, &err), 2) << c.says;
        EXPECT_NE(err.find(script + c.says), std::string::npos) << err;
    }
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--input", dir + "/missing.txt", rom}, &out, &err), 2);
    EXPECT_NE(err.find("cannot read the input script " + dir + "/missing.txt: No such file or directory."),
              std::string::npos)
        << err;
}

TEST_F(Debug, AnInputScriptIsTextOfAnyLineLength)
{
    std::string dir = tu_temp_dir("debug_input_text");
    std::string rom = dir + "/start.gb";
    ASSERT_TRUE(fx::write_image(rom, start_button_rom()));
    // Each script presses Start at frame 10 (the screen turns black) or is refused.
    struct Case {
        const char* what;
        std::string script;
        const char* says;  // null: the script is good
    };
    const Case cases[] = {
        {"a byte-order mark",
         "\xEF\xBB\xBF"
         "10 press start\n",
         nullptr},
        {"a long comment line", "# " + std::string(5000, 'x') + "\n10 press start\n", nullptr},
        {"a long comment after an event", "10 press start # " + std::string(100000, 'y') + "\n", nullptr},
        {"CR LF line ends", "# keys\r\n10 press start\r\n", nullptr},
        {"no line feed at the end", "10 press start", nullptr},
        {"a NUL in an event", bytes("10 press start\0garbage\n"), ":1: a NUL byte"},
        {"a file of NULs", std::string(300, '\0'), ":1: a NUL byte"},
        {"a NUL in a comment", bytes("10 press start\n# \0\n"), ":2: a NUL byte"},
        {"a byte-order mark later on",
         "10 press start\n\xEF\xBB\xBF"
         "20 press a\n",
         ":2: '...20' is not a frame number"},
        {"escape codes in a word", "10 press \x1b[2Jstart\n", ":1: unknown button '.[2Jstart'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string script = write_bytes(dir + "/keys.txt", c.script);
        std::string shot = dir + "/shot.png";
        unlink(shot.c_str());
        std::string out, err;
        int status = tu_run_headless({"--quiet", "--input", script, "--frames", "13", "--screenshot", shot, rom}, &out,
                                     &err);
        if (c.says == nullptr) {
            EXPECT_EQ(status, 0) << err;
            EXPECT_EQ(shot_shade(shot), 0) << "Start was not pressed";
        } else {
            EXPECT_EQ(status, 2);
            EXPECT_NE(err.find(script + c.says), std::string::npos) << err;
            EXPECT_EQ(err.find('\x1b'), std::string::npos) << "an escape code reached the terminal";
        }
    }
    // An empty script presses nothing.
    std::string script = write_bytes(dir + "/empty.txt", "");
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--input", script, "--frames", "13", "--screenshot", dir + "/none.png", rom},
                              &out, &err),
              0)
        << err;
    EXPECT_GT(shot_shade(dir + "/none.png"), 200);
}

TEST_F(Debug, BreakStopsAtAnAddressOrLabelAndFailsWhenNeverReached)
{
    std::string dir = tu_temp_dir("debug_break");
    std::string rom = dir + "/game.gb";
    ASSERT_TRUE(fx::write_image(rom, banked_rom()));
    write_text(dir + "/game.sym", kSymbols);
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--break", "Func", rom}, &out, &err), 0) << err;
    EXPECT_NE(out.find("break: Func (01:4000) after 0 frames"), std::string::npos) << out;
    // FFFC is the initial FFFE less the two bytes of the return address: the call has been made,
    // and the first instruction of Func has not run.
    EXPECT_NE(out.find("SP=FFFC PC=4000"), std::string::npos) << out;
    EXPECT_EQ(tu_run_headless({"--quiet", "--break", "0153", rom}, &out, &err), 0) << err;
    EXPECT_NE(out.find("break: Start.spin (00:0153)"), std::string::npos) << out;
    // Other is in bank 2, which the program never maps.
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "20", "--break", "Other", rom}, &out, &err), 1);
    EXPECT_NE(err.find("--break Other was not reached within 20 frames"), std::string::npos) << err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--break", "Nowhere", rom}, &out, &err), 2);
    EXPECT_NE(err.find("'Nowhere' is neither an address nor a label"), std::string::npos) << err;
}

TEST_F(Debug, BreakAndTraceShowLabelsWithoutTheirControlCodes)
{
    std::string dir = tu_temp_dir("debug_break_escape");
    std::string rom = dir + "/game.gb";
    ASSERT_TRUE(fx::write_image(rom, banked_rom()));
    write_text(dir + "/game.sym", "00:0150 \x1b[5mowned\x07Start\n01:4000 \x1b[2J\x1b[31mFunc\xff\n");
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--break", "0150", rom}, &out, &err), 0) << err;
    EXPECT_NE(out.find("break: .[5mowned.Start (00:0150) after 0 frames"), std::string::npos) << out;
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "1", "--trace", dir + "/trace.txt", rom}, &out, &err), 0) << err;
    std::string trace = tu_read_file(dir + "/trace.txt");
    EXPECT_NE(trace.find("  .[5mowned.Start: call .[2J.[31mFunc.\n"), std::string::npos);
    EXPECT_NE(trace.find("  .[2J.[31mFunc.: nop\n"), std::string::npos);
    for (const std::string* text : {&out, &err, &trace}) {
        EXPECT_EQ(text->find('\x1b'), std::string::npos);
        EXPECT_EQ(text->find('\x07'), std::string::npos);
        EXPECT_EQ(text->find('\xff'), std::string::npos);
    }
}

TEST_F(Debug, BreakOnALabelOfAMooneyeSymbolFile)
{
    TU_REQUIRE_TESTROMS();
    std::string rom = tu_testroms() + "/mooneye/mooneye-gb/acceptance/add_sp_e_timing.gb";
    std::string sym = tu_read_file(tu_testroms() + "/mooneye/mooneye-gb/acceptance/add_sp_e_timing.sym");
    size_t at = sym.find(" quit\n");
    ASSERT_NE(at, std::string::npos);
    // A bank, a colon and an address are seven characters, which stand directly before the blank
    // that the search found.
    std::string where = sym.substr(at - 7, 7);  // "01:4ab0"
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--break", "quit", rom}, &out, &err), 0) << err;
    EXPECT_NE(err.find("Symbols: "), std::string::npos) << err;
    // The symbol file writes lower-case hex and the runner prints upper case.
    for (char& c : where)
        c = (char)toupper(c);
    EXPECT_NE(out.find("break: quit (" + where + ")"), std::string::npos) << out;
    EXPECT_NE(out.find("PC=" + where.substr(3)), std::string::npos) << out;
}

TEST_F(Debug, TraceWritesEachInstructionWithLabelsAndRegisters)
{
    std::string dir = tu_temp_dir("debug_trace");
    std::string rom = dir + "/game.gb";
    ASSERT_TRUE(fx::write_image(rom, banked_rom()));
    write_text(dir + "/game.sym", kSymbols);
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "3", "--trace", dir + "/trace.txt", rom}, &out, &err), 0) << err;
    std::string trace = tu_read_file(dir + "/trace.txt");
    // Registers are shown as they are before the instruction runs: SP is still FFFE on the call's
    // line and FFFC only on the line for 01:4000.
    const std::string first =
        "00:0100  AF=01B0 BC=0013 DE=00D8 HL=014D SP=FFFE  nop\n"
        "00:0101  AF=01B0 BC=0013 DE=00D8 HL=014D SP=FFFE  jp Start\n"
        "00:0150  AF=01B0 BC=0013 DE=00D8 HL=014D SP=FFFE  Start: call Func\n";
    EXPECT_EQ(trace.substr(0, first.size()), first);
    EXPECT_NE(trace.find("01:4000  AF=01B0 BC=0013 DE=00D8 HL=014D SP=FFFC  Func: nop\n"), std::string::npos);
    EXPECT_NE(trace.find("00:0153  AF=01B0 BC=0013 DE=00D8 HL=014D SP=FFFE  Start.spin: jr Start.spin\n"),
              std::string::npos);
    // One frame by default: about 17556 M-cycles of a three-cycle loop.
    size_t lines = (size_t)std::count(trace.begin(), trace.end(), '\n');
    // 17556 / 3 is about 5850 lines. The bounds are wide enough for start-up instructions, yet
    // would catch a trace that covered all three frames.
    EXPECT_GT(lines, 5000u);
    EXPECT_LT(lines, 7000u);
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "3", "--trace-frames", "2", "--trace", dir + "/trace2.txt", rom},
                              &out, &err),
              0);
    std::string trace2 = tu_read_file(dir + "/trace2.txt");
    size_t lines2 = (size_t)std::count(trace2.begin(), trace2.end(), '\n');
    EXPECT_GT(lines2, 2 * lines - 10);
    EXPECT_EQ(tu_run_headless({"--quiet", "--trace", dir + "/no/such/dir/t.txt", rom}, &out, &err), 2);
}

}  // namespace
