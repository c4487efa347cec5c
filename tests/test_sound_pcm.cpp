// PCM12 and PCM34 (0xFF76, 0xFF77): the four channels' digital outputs on colour hardware.
#include <set>
#include <vector>

#include "testutil.h"

namespace {

const int kSamples = 96;

// Reads PCM12 and PCM34 once with every channel off (to 0xC0FE, 0xC0FF), then starts
// channel 1 (duty 50%, level 15), 2 (75%, level 7), 3 (wave RAM 0xAB, full level) and 4
// (level 5) and keeps kSamples reads of each at 0xC000 and 0xC080.
std::vector<uint8_t> player(uint16_t* idle, bool colour)
{
    fx::Fixture f = tu_fixture_with_stack(0xDFF0, colour);
    auto reg = [&](uint8_t r, uint8_t v) { f.db({0x3E, v, 0xE0, r}); };
    reg(0x26, 0x80);  // sound on
    f.db({0xF0, 0x76, 0xEA, 0xFE, 0xC0, 0xF0, 0x77, 0xEA, 0xFF, 0xC0});
    for (int i = 0; i < 16; i++)
        reg((uint8_t)(0x30 + i), 0xAB);
    reg(0x25, 0xFF);
    reg(0x11, 0x80), reg(0x12, 0xF0), reg(0x13, 0x00), reg(0x14, 0x87);
    reg(0x16, 0xC0), reg(0x17, 0x70), reg(0x18, 0x00), reg(0x19, 0x87);
    reg(0x1A, 0x80), reg(0x1C, 0x20), reg(0x1D, 0x00), reg(0x1E, 0x87);
    reg(0x21, 0x50), reg(0x22, 0x00), reg(0x23, 0x80);
    f.db({0x21, 0x00, 0xC0, 0x06, kSamples});  // ld hl,0xC000; ld b,n
    f.label("loop")
        .db({0xF0, 0x77, 0xCB, 0xFD, 0x77, 0xCB, 0xBD})  // ldh a,(PCM34); set 7,l; ld (hl),a; res 7,l
        .db({0xF0, 0x76, 0x22})                          // ldh a,(PCM12); ld (hl+),a
        .db({0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05})  // nops; dec b
        .jr(fx::NZ, "loop")
        .label("idle")
        .jr("idle");
    *idle = f.address_of("idle");
    return f.build();
}

}  // namespace

// Each nibble takes only the values its channel can send, and the square channels and the
// noise are heard both high and low over the reads.
TEST(SoundPcm, ColourHardwareShowsEachChannelsOutput)
{
    uint16_t idle = 0;
    const std::vector<uint8_t> image = player(&idle, true);
    ASSERT_TRUE(tu_load(image, HW_GBC));
    ASSERT_TRUE(tu_run_until_pc(idle, 100000));
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xC0FE), 0x00) << "channels off";
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xC0FF), 0x00) << "channels off";
    std::set<int> ch[4];
    for (int i = 0; i < kSamples; i++) {
        const uint8_t pcm12 = GB_Debug_ReadMemory(gbm, 0xC000 + i), pcm34 = GB_Debug_ReadMemory(gbm, 0xC080 + i);
        ch[0].insert(pcm12 & 15), ch[1].insert(pcm12 >> 4), ch[2].insert(pcm34 & 15), ch[3].insert(pcm34 >> 4);
    }
    EXPECT_EQ(ch[0], (std::set<int>{0, 15}));
    EXPECT_EQ(ch[1], (std::set<int>{0, 7}));
    ch[2].erase(0);  // the wave channel's buffer is empty until its first fetch
    EXPECT_EQ(ch[2], (std::set<int>{0xA, 0xB}));
    EXPECT_EQ(ch[3], (std::set<int>{0, 5}));
    tu_unload();
}

// Monochrome hardware has no such registers: 0xFF.
TEST(SoundPcm, MonochromeReadsFF)
{
    uint16_t idle = 0;
    const std::vector<uint8_t> image = player(&idle, false);
    ASSERT_TRUE(tu_load(image, HW_GB));
    ASSERT_TRUE(tu_run_until_pc(idle, 100000));
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xFF76), 0xFF);
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xFF77), 0xFF);
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xC0FE), 0xFF);
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xC000), 0xFF);
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xC080), 0xFF);
    tu_unload();
}
