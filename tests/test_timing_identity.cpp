// The event-driven machine against the step-by-step one (reference timing):
// the same cartridge, the same keys, and after every frame the same machine
// state and the same sound, or the test fails at the first frame that differs.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "testutil.h"
#include "vantle/machine.h"

namespace {

const int kFrames = 3000;

struct Trace {
    std::vector<u64> state;  // GB_MachineStateHash after each frame
    std::vector<u64> sound;  // hash of the stereo frames made during each frame
};

u64 hash_samples(const s16* p, u32 n, u64 h)
{
    for (u32 i = 0; i < n; i++)
        h = (h ^ (u16)p[i]) * 0x100000001B3ull;
    return h;
}

// Keys that change every few frames in a fixed pseudo-random pattern, Start and A
// often enough that the games leave their title screens.
int keys_for_frame(int frame)
{
    if (frame % 97 < 6)
        return 0x08;  // Start
    u32 x = (u32)(frame / 11) * 1103515245u + 12345u;
    x ^= x >> 13;
    return (frame / 11) % 3 == 0 ? 0 : (int)(x & 0xF1);
}

bool run(const std::vector<uint8_t>& image, int hardware, bool reference, int frames, Trace* t)
{
    GB_MachineSeed(gbm, 1);  // power-on RAM and palettes are random
    if (!tu_load(image, hardware))
        return false;
    // The frame buffers outlive a power cycle: both runs start from blank ones.
    GB_MachineClearFrame(gbm);
    GB_MachineSetReferenceTiming(gbm, reference ? 1 : 0);
    static s16 samples[2 * 4096];
    for (int f = 0; f < frames; f++) {
        GB_MachineSetKeys(gbm, 0, keys_for_frame(f));
        GB_MachineRunFrame(gbm);
        t->state.push_back(GB_MachineStateHash(gbm));
        u64 h = 0xCBF29CE484222325ull;
        while (u32 n = GB_MachineSoundRead(gbm, samples, 4096))
            h = hash_samples(samples, 2 * n, h);
        t->sound.push_back(h);
    }
    GB_MachineSetReferenceTiming(gbm, 0);
    GB_MachineSetKeys(gbm, 0, 0);
    tu_unload();
    return true;
}

struct Case {
    const char* name;
    const char* path;  // under the shared test ROM folder, or "fixture:NAME" for a built cartridge
    int hardware;      // -1: the header decides
};

std::ostream& operator<<(std::ostream& os, const Case& c) { return os << c.name; }

// A program that looks at the LCD from every phase of the line: after a delay that
// grows by one loop pass each time it reads STAT, LY, IF, a VRAM and an OAM byte into
// work RAM and writes VRAM and OAM (writes are dropped while they are locked). Every
// 256 passes it moves SCX and the window and flips IE bit 1 (with the mode 0 STAT
// source on and interrupts off), so the LCD runs both behind the CPU and on time.
std::vector<uint8_t> lcd_observer(bool colour)
{
    fx::Options o;
    o.title = "LCDWATCH";
    o.cgb_flag = colour ? 0x80 : 0x00;
    fx::Fixture f(o);
    f.db({0xF3, 0x31, 0xFF, 0xDF, 0x21, 0x00, 0xC0, 0x06, 0x00});  // di; ld sp,0xDFFF; ld hl,0xC000; ld b,0
    f.db({0x3E, 0x08, 0xE0, 0x41, 0x3E, 0x60, 0xE0, 0x4A});        // STAT mode 0 source; WY 0x60
    f.label("main").db({0x78, 0x3C, 0x4F});                        // ld a,b; inc a; ld c,a
    f.label("delay").db({0x0D}).jr(fx::NZ, "delay");               // dec c
    f.db({0xF0, 0x41, 0x22, 0xF0, 0x44, 0x22, 0xF0, 0x0F, 0x22});  // STAT, LY, IF to (hl+)
    f.db({0xFA, 0x00, 0x98, 0x22, 0xFA, 0x00, 0xFE, 0x22});        // VRAM, OAM to (hl+)
    f.db({0x78, 0xEA, 0x01, 0x98, 0xEA, 0x01, 0xFE});              // b to VRAM and OAM
    f.db({0x7C, 0xE6, 0x0F, 0xF6, 0xC0, 0x67});                    // hl stays in 0xC000-0xCFFF
    f.db({0x04, 0x78, 0xB7}).jr(fx::NZ, "main");                   // inc b; ld a,b; or a
    f.db({0xF0, 0x43, 0x3C, 0xE0, 0x43});                          // SCX + 1
    f.db({0xF0, 0x40, 0xEE, 0x20, 0xE0, 0x40});                    // window on/off
    f.db({0xF0, 0xFF, 0xEE, 0x02, 0xE0, 0xFF});                    // IE bit 1 flipped
    f.jr("main");
    return f.build();
}

class TimingIdentity : public ::testing::TestWithParam<Case> {
protected:
    void TearDown() override
    {
        GB_MachineSetReferenceTiming(gbm, 0);
        tu_unload();
    }
};

TEST_P(TimingIdentity, SameStateAndSoundEveryFrame)
{
    const Case& c = GetParam();
    std::string path;
    std::vector<uint8_t> image;
    bool exists = false;
    if (strncmp(c.path, "built:", 6) == 0) {
        image = lcd_observer(c.hardware == HW_GBC);
        exists = true;
    } else if (strncmp(c.path, "fixture:", 8) == 0) {
        path = tu_bench_fixture(c.path + 8);
        ASSERT_FALSE(path.empty()) << "vantle-mkfixtures failed";
    } else {
        TU_REQUIRE_TESTROMS();
        path = tu_testroms() + "/" + c.path;
    }
    if (!exists)
        image = tu_read_bytes(path, &exists);
    ASSERT_TRUE(exists) << path;

    Trace reference, fast;
    ASSERT_TRUE(run(image, c.hardware, true, kFrames, &reference)) << "refused: " << path;
    ASSERT_TRUE(run(image, c.hardware, false, kFrames, &fast));
    ASSERT_EQ(reference.state.size(), (size_t)kFrames);
    for (int f = 0; f < kFrames; f++) {
        ASSERT_EQ(fast.state[f], reference.state[f]) << "machine state differs after frame " << f + 1;
        ASSERT_EQ(fast.sound[f], reference.sound[f]) << "sound differs in frame " << f + 1;
    }
    // The runs did something: the picture and the sound changed along the way.
    EXPECT_NE(reference.state.front(), reference.state.back());
}

// Runs that stop on a step budget or a clock count end at the same step both ways, also
// where the CPU is halted and the event-driven machine jumps over many M-cycles at once.
TEST(TimingIdentityLimits, StepAndClockLimitsStopAtTheSameStep)
{
    TU_REQUIRE_TESTROMS();
    bool exists = false;
    std::vector<uint8_t> image = tu_read_bytes(tu_testroms() + "/homebrew/2048gb/2048.gb", &exists);
    ASSERT_TRUE(exists);
    std::vector<u64> trace[2];
    for (int reference = 0; reference < 2; reference++) {
        GB_MachineSeed(gbm, 1);
        ASSERT_TRUE(tu_load(image, -1));
        GB_MachineClearFrame(gbm);
        GB_MachineSetReferenceTiming(gbm, reference);
        for (int i = 0; i < 300; i++) {
            gb_run_limits l = GB_RunLimitsNone();
            if (i % 2)
                l.steps = 997 + (u32)i;
            else
                l.clocks = GB_MachineClocks(gbm) + 12345 + (u64)i;
            u32 reason = GB_MachineRun(gbm, &l);
            trace[reference].push_back(GB_MachineClocks(gbm));
            trace[reference].push_back(reason);
            trace[reference].push_back(GB_MachineStateHash(gbm));
        }
        GB_MachineSetReferenceTiming(gbm, 0);
        tu_unload();
    }
    ASSERT_EQ(trace[0].size(), trace[1].size());
    for (size_t i = 0; i < trace[0].size(); i += 3) {
        ASSERT_EQ(trace[0][i], trace[1][i]) << "clock count differs after run " << i / 3;
        ASSERT_EQ(trace[0][i + 1], trace[1][i + 1]) << "stop reason differs after run " << i / 3;
        ASSERT_EQ(trace[0][i + 2], trace[1][i + 2]) << "machine state differs after run " << i / 3;
    }
}

const Case kCases[] = {
    {"game_2048", "homebrew/2048gb/2048.gb", -1},
    {"game_libbet", "homebrew/libbet/libbet.gb", -1},
    {"game_libbet_sgb", "homebrew/libbet/libbet.gb", HW_SGB},
    {"game_tobudx", "homebrew/tobutobugirldeluxe/tobudx.gb", -1},
    {"game_big2small", "homebrew/big2small/big2small.gb", -1},
    {"fixture_spin", "fixture:spin.gb", -1},
    {"fixture_busy", "fixture:busy.gb", -1},
    {"fixture_soundon", "fixture:soundon.gb", -1},
    {"fixture_soundlines", "fixture:soundlines.gb", -1},
    {"fixture_soundlines_gbc", "fixture:soundlines.gb", HW_GBC},
    {"fixture_picturec", "fixture:picturec.gb", -1},
    {"fixture_sgb4", "fixture:sgb4.gb", -1},
    {"lcd_observer_gb", "built:lcd", HW_GB},
    {"lcd_observer_gbc", "built:lcd", HW_GBC},
    {"blargg_interrupts", "blargg/cpu_instrs/individual/02-interrupts.gb", -1},
    {"blargg_interrupt_time", "blargg/interrupt_time/interrupt_time.gb", HW_GBC},
    {"blargg_cgb_sound", "blargg/cgb_sound/cgb_sound.gb", HW_GBC},
    {"mooneye_halt_ime1_timing2", "mooneye/mooneye-gb/acceptance/halt_ime1_timing2-GS.gb", HW_GB},
    {"mooneye_tima_reload", "mooneye/mooneye-gb/acceptance/timer/tima_reload.gb", HW_GB},
    {"mooneye_oam_dma_timing", "mooneye/mooneye-gb/acceptance/oam_dma_timing.gb", HW_GB},
    {"mooneye_serial_sclk", "mooneye/mooneye-gb/acceptance/serial/boot_sclk_align-dmgABCmgb.gb", HW_GB},
};

INSTANTIATE_TEST_SUITE_P(Roms, TimingIdentity, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
