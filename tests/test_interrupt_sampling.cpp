// When the CPU takes an interrupt requested while it runs code: it looks at the end of each
// opcode fetch (the last M-cycle of the instruction before), so a request raised in that
// M-cycle is seen there. The fetched opcode is dropped and its M-cycle is the first of the
// dispatch's five: an internal cycle, the two pushes and the jump follow, and the next
// M-cycle fetches the handler's first opcode. A halted CPU does the same in the M-cycle
// that sees the request (it fetches and drops the byte after HALT in every M-cycle).
#include <vector>

#include "testutil.h"

namespace {

struct Mode {
    int hw;
    bool double_speed;
};

const Mode kModes[] = {{HW_GB, false}, {HW_GBC, false}, {HW_GBC, true}};

// The program's start: the stack, then on colour hardware at double speed the switch
// (KEY1 bit 0, STOP); interrupts off.
fx::Fixture start(const Mode& mode)
{
    fx::Fixture f = tu_fixture_with_stack(0xFFFE, mode.hw == HW_GBC);
    if (mode.double_speed)
        f.db({0x3E, 0x01, 0xE0, 0x4D, 0x10, 0x00});  // ld a,1; ldh (KEY1),a; stop
    f.db({0xF3});                                    // di
    return f;
}

// The handler's tail: DIV into 0xFF80, 0x01 into 0xFF81, then it stays in "done".
void read_div_and_stay(fx::Fixture& f, int nops)
{
    for (int i = 0; i < nops; i++)
        f.db({0x00});
    f.db({0xF0, 0x04, 0xE0, 0x80, 0x3E, 0x01, 0xE0, 0x81});  // ldh a,(DIV); ldh (80),a; ld a,1; ldh (81),a
    f.label("done").jr("done");
}

uint8_t run_and_read_div(const std::vector<uint8_t>& image, uint16_t done, int hw)
{
    EXPECT_TRUE(tu_load(image, hw));
    EXPECT_TRUE(tu_run_until_pc(done, 3000000));
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xFF81), 0x01) << "the handler did not run";
    const uint8_t div = GB_Debug_ReadMemory(gbm, 0xFF80);
    tu_unload();
    return div;
}

struct TimerCase {
    int handler_nops;
    uint8_t div;
};

}  // namespace

// The DIV write leaves the counter at 0 at the end of its M-cycle k; the counter counts 4 an
// M-cycle at either speed, so in M-cycle k+j it stands at 4j and DIV reads 4j / 256. TAC = 05
// is written in k+5 (counter 20): TIMA steps as counter bit 3 falls, at 32, 48, ... (M-cycles
// k+8, k+12, ..., k+4i). From 0xD4 the 44th step overflows, in k+180; TIMA reads 0 in that
// M-cycle, and in k+181 TMA is loaded and IF bit 2 set. The CPU runs NOPs: it sees the request
// at the end of the fetch in k+181, the dispatch ends in k+185 and the handler's first opcode
// is fetched in k+186. After n NOPs, ldh a,(DIV) reads in k+188+n: the counter is
// 752 + 4n, DIV 02 up to n = 3 and 03 from n = 4 (a CPU that took the request a cycle later
// reads 03 already at n = 3).
TEST(InterruptSampling, TimerRequestWhileRunningNopsIsTakenAtTheFetchThatSeesIt)
{
    const TimerCase cases[] = {{0, 0x02}, {3, 0x02}, {4, 0x03}};
    for (const Mode& mode : kModes) {
        for (const TimerCase& c : cases) {
            SCOPED_TRACE(testing::Message() << "hw " << mode.hw << (mode.double_speed ? " double" : " normal")
                                            << " speed, handler NOPs " << c.handler_nops);
            fx::Fixture f = start(mode);
            f.db({0x3E, 0x04, 0xE0, 0xFF});  // ld a,4; ldh (IE),a: the timer
            f.db({0xAF, 0xE0, 0x0F});        // xor a; ldh (IF),a
            f.db({0x3E, 0xFF, 0xE0, 0x80});  // ld a,0xFF; ldh (80),a
            f.db({0xE0, 0x81});              // ldh (81),a (A = 0xFF)
            f.db({0x3E, 0xD4, 0xE0, 0x05});  // ld a,0xD4; ldh (TIMA),a
            f.db({0xFB, 0xAF, 0xE0, 0x04});  // ei; xor a; ldh (DIV),a: M-cycle k
            f.db({0x3E, 0x05, 0xE0, 0x07});  // ld a,5; ldh (TAC),a: written in k+5
            for (int i = 0; i < 300; i++)
                f.db({0x00});
            f.label("missed").jr("missed");
            f.org(0x50);
            read_div_and_stay(f, c.handler_nops);
            const uint16_t done = f.address_of("done");
            EXPECT_EQ(run_and_read_div(f.build(), done, mode.hw), c.div);
        }
    }
}

struct FrameCase {
    uint8_t source;  // IE bit: 0x01 VBlank, 0x02 STAT with the LY=LYC source (LYC 64)
    int handler_nops;
    bool double_speed;
    uint8_t div;
};

// A source that requests once a frame wakes HALT; the handler restarts the divider and runs
// on (a delay loop, then NOPs) until the same source requests again, one frame later, while
// the CPU runs NOPs. Taken at the fetch that sees it, as the halted CPU takes it, the second
// handler starts exactly a frame after the first: 17556 M-cycles (35112 at double speed).
// Both start with jp hl in the vector's M-cycle V. The first writes DIV in V+7; the second
// reads it after n NOPs in V+F+n+3 (F the frame): the counter is 4(F + n - 4), modulo
// 0x10000: 4672 + 4n at normal speed (DIV 0x12 up to n = 47, 0x13 from 48) and 9360 + 4n at
// double speed (0x24 up to n = 27, 0x25 from 28). A running CPU that took the request a
// cycle sooner or later than the halted one reads the other value on one side.
TEST(InterruptSampling, FrameRequestWhileRunningNopsComesAFrameAfterTheHaltedOne)
{
    const FrameCase cases[] = {
        {0x01, 47, false, 0x12}, {0x01, 48, false, 0x13}, {0x02, 47, false, 0x12}, {0x02, 48, false, 0x13},
        {0x01, 27, true, 0x24},  {0x01, 28, true, 0x25},  {0x02, 27, true, 0x24},  {0x02, 28, true, 0x25},
    };
    for (const FrameCase& c : cases) {
        for (int hw : {HW_GB, HW_GBC}) {
            if (c.double_speed && hw != HW_GBC)
                continue;
            SCOPED_TRACE(testing::Message()
                         << "hw " << hw << " source " << int(c.source) << (c.double_speed ? " double" : " normal")
                         << " speed, handler NOPs " << c.handler_nops);
            fx::Fixture f = start({hw, c.double_speed});
            f.db({0x3E, c.source, 0xE0, 0xFF});  // ld a,source; ldh (IE),a
            if (c.source == 0x02)
                f.db({0x3E, 0x40, 0xE0, 0x45, 0xE0, 0x41});  // ld a,64; ldh (LYC),a; ldh (STAT),a: LY=LYC
            f.db({0x3E, 0xFF, 0xE0, 0x80, 0xE0, 0x81});      // 0xFF80 and 0xFF81 = 0xFF
            f.ld16(0x21, "first");                           // ld hl,first
            f.db({0xAF, 0xE0, 0x0F, 0xFB, 0x76, 0x00});      // xor a; ldh (IF),a; ei; halt; nop
            f.label("missed").jr("missed");
            // M-cycles from the first handler's jp hl (V) to the second request: F - 5.
            const int frame = c.double_speed ? 35112 : 17556;
            const int loops = (frame - 5 - 12 - 100) / 7;  // ld bc ends in V+11; each pass 7, the last 6
            f.label("first");
            f.ld16(0x21, "second");                                    // ld hl,second: V+1..V+3
            f.db({0xAF, 0xE0, 0x04, 0xFB});                            // xor a; ldh (DIV),a in V+7; ei
            f.db({0x01, uint8_t(loops & 0xFF), uint8_t(loops >> 8)});  // ld bc,loops
            f.label("delay").db({0x0B, 0x78, 0xB1});                   // dec bc; ld a,b; or c
            f.jr(fx::NZ, "delay");
            for (int i = 0; i < 256; i++)
                f.db({0x00});  // the second request comes about 100 NOPs in
            f.label("late").jr("late");
            f.label("second");
            read_div_and_stay(f, c.handler_nops);
            f.org(c.source == 0x01 ? 0x40 : 0x48).db({0xE9});  // jp hl
            const uint16_t done = f.address_of("done");
            EXPECT_EQ(run_and_read_div(f.build(), done, hw), c.div);
        }
    }
}
