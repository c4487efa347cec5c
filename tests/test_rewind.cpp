// Rewind: the ring of states in memory (common/rewind.h, as the desktop uses it): stepping
// back gives the exact machine of that moment, it keeps a minute within its byte limit, and
// play goes on from a rewound state as it went the first time.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/rewind.h"
#include "common/settings_record.h"
#include "fixture/workout.h"
#include "runner/console_host.h"
#include "vantle/machine.h"

namespace {

struct Machine {
    t_config config;
    gb_machine* m = nullptr;
    bool load(const std::vector<uint8_t>& image, int hardware)
    {
        config = EmulatorConfig;
        config.hardware_type = hardware;
        config.load_from_boot_rom = 0;
        console_set_quiet(true);
        m = GB_MachineCreate(&config);
        u8* buffer = (u8*)malloc(image.size());
        memcpy(buffer, image.data(), image.size());
        if (GB_MachineLoad(m, buffer, (u32)image.size()) != GB_LOAD_OK)
            return false;
        GB_MachinePowerOn(m);
        return true;
    }
    ~Machine() { GB_MachineDestroy(m); }
};

int keys_at(int frame) { return (frame / 9) % 4 == 1 ? 0x09 | (1 << (4 + frame % 4)) : 0; }

TEST(Rewind, TenSecondsBackIsThatMachine)
{
    fx::Workout w = fx::workout(fx::WORKOUT_MBC1);
    Machine box;
    ASSERT_TRUE(box.load(w.image, w.hardware));
    rewind_ring ring;
    Rewind_Setup(&ring, 4, 60, 64u << 20);
    std::vector<u64> hash(1201);
    hash[0] = GB_MachineStateHash(box.m);
    for (int f = 0; f < 1200; f++) {
        GB_MachineSetKeys(box.m, 0, keys_at(f));
        GB_MachineRunFrame(box.m);
        Rewind_Push(&ring, box.m);
        hash[f + 1] = GB_MachineStateHash(box.m);
    }
    ASSERT_NE(hash[600], hash[1200]);
    ASSERT_EQ(Rewind_Count(&ring), 300u);
    // States after frames 1200, 1196, ...: the 151st is that after frame 600.
    for (int k = 1; k <= 151; k++) {
        ASSERT_EQ(Rewind_Step(&ring, box.m), 1);
        ASSERT_EQ(GB_MachineStateHash(box.m), hash[1200 - 4 * (k - 1)]) << "step " << k;
    }
    EXPECT_EQ(Rewind_Count(&ring), 149u);
    // Play goes on from there as it did.
    for (int f = 600; f < 610; f++) {
        GB_MachineSetKeys(box.m, 0, keys_at(f));
        GB_MachineRunFrame(box.m);
        Rewind_Push(&ring, box.m);
    }
    EXPECT_EQ(GB_MachineStateHash(box.m), hash[610]);
    // The kept states are those of the new run: back to after frame 608, then 604.
    ASSERT_EQ(Rewind_Step(&ring, box.m), 1);
    EXPECT_EQ(GB_MachineStateHash(box.m), hash[608]);
    ASSERT_EQ(Rewind_Step(&ring, box.m), 1);
    EXPECT_EQ(GB_MachineStateHash(box.m), hash[604]);
}

TEST(Rewind, BoundedAndEmptiesCleanly)
{
    fx::Workout w = fx::workout(fx::WORKOUT_COLOUR);
    Machine box;
    ASSERT_TRUE(box.load(w.image, w.hardware));
    rewind_ring ring;
    const size_t limit = 1u << 20;
    Rewind_Setup(&ring, 2, 60, limit);
    for (int f = 0; f < 400; f++) {
        GB_MachineSetKeys(box.m, 0, keys_at(f));
        GB_MachineRunFrame(box.m);
        Rewind_Push(&ring, box.m);
        ASSERT_LE(Rewind_Bytes(&ring), limit) << "frame " << f;
    }
    const size_t kept = Rewind_Count(&ring);
    ASSERT_GT(kept, 1u);
    ASSERT_LT(kept, 200u) << "the byte limit, not the count, holds it";
    for (size_t k = 0; k < kept; k++)
        ASSERT_EQ(Rewind_Step(&ring, box.m), 1);
    const u64 oldest = GB_MachineStateHash(box.m);
    EXPECT_EQ(Rewind_Step(&ring, box.m), 0);
    EXPECT_EQ(GB_MachineStateHash(box.m), oldest);
    EXPECT_EQ(Rewind_Count(&ring), 0u);
    EXPECT_EQ(Rewind_Bytes(&ring), 0u);
}

std::string testroms(void)
{
    struct stat st;
    return stat(VANTLE_TESTROMS, &st) == 0 && S_ISDIR(st.st_mode) ? VANTLE_TESTROMS : "";
}

// A minute and a half of two games, as the desktop keeps it: the bytes the ring needs for a minute.
TEST(Rewind, MinuteOfRealGames)
{
    if (testroms().empty())
        GTEST_SKIP() << "shared test ROM folder not found: " VANTLE_TESTROMS;
    struct Game {
        const char* path;
        int hardware;
    } games[] = {{"homebrew/tobutobugirldeluxe/tobudx.gb", HW_GB}, {"homebrew/tobutobugirldeluxe/tobudx.gb", HW_GBC}};
    for (const Game& g : games) {
        FILE* f = fopen((testroms() + "/" + g.path).c_str(), "rb");
        ASSERT_TRUE(f) << g.path;
        std::vector<uint8_t> image(8 << 20);
        image.resize(fread(image.data(), 1, image.size(), f));
        fclose(f);
        Machine box;
        ASSERT_TRUE(box.load(image, g.hardware));
        rewind_ring ring;
        Rewind_Setup(&ring, 4, 60, 64u << 20);
        size_t most = 0;
        for (int frame = 0; frame < 90 * 60; frame++) {
            GB_MachineSetKeys(box.m, 0, (frame / 23) % 5 == 4 ? 0x09 | (1 << (4 + frame % 4)) : 0);
            GB_MachineRunFrame(box.m);
            Rewind_Push(&ring, box.m);
            if (Rewind_Bytes(&ring) > most)
                most = Rewind_Bytes(&ring);
        }
        printf("%s on %s: %zu states (%d s), at most %.1f MiB\n", g.path, g.hardware == HW_GB ? "GB" : "GBC",
               Rewind_Count(&ring), (int)(Rewind_Count(&ring) * 4 / 60), most / 1048576.0);
        EXPECT_GE(Rewind_Count(&ring) * 4, 60u * 60u) << "a minute kept";
        EXPECT_LE(most, (size_t)64u << 20);
    }
}

}  // namespace
