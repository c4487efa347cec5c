// Two machines in one process: 2048 on monochrome hardware and Tobu Tobu Girl Deluxe on
// colour hardware, one frame each in turn, each frame's state, picture and sound equal to
// those of the same machine run alone. Only the public interface is used.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/settings_record.h"
#include "vantle/machine.h"

namespace {

const int kFrames = 3000;

// The shared test ROM folder, or "" when it is not there.
std::string testroms(void)
{
    struct stat st;
    return stat(VANTLE_TESTROMS, &st) == 0 && S_ISDIR(st.st_mode) ? VANTLE_TESTROMS : "";
}

struct Frame {
    u64 state, picture, sound;
    bool operator==(const Frame& o) const { return state == o.state && picture == o.picture && sound == o.sound; }
};

u64 fnv(u64 h, const void* data, size_t n)
{
    const u8* b = (const u8*)data;
    for (size_t i = 0; i < n; i++)
        h = (h ^ b[i]) * 0x100000001B3ull;
    return h;
}

struct Game {
    const char* path;  // under the test ROM folder
    int hardware;
    int keys_every;  // frames between key changes, so that the games play and differ
};

struct Player {
    t_config config;
    gb_machine* m = nullptr;
    Game game;
    std::vector<Frame> frames;

    bool start(const Game& g)
    {
        game = g;
        config = EmulatorConfig;
        config.hardware_type = g.hardware;
        config.load_from_boot_rom = 0;
        m = GB_MachineCreate(&config);
        const std::string path = testroms() + "/" + g.path;
        if (GB_MachineLoadFile(m, path.c_str(), 0) != GB_LOAD_OK)
            return false;
        GB_MachinePowerOn(m);
        return true;
    }
    void frame(int f)
    {
        GB_MachineSetKeys(m, 0, (f / game.keys_every) % 5 == 4 ? 0x08 | (1 << (4 + f % 4)) : 0);
        GB_MachineRunFrame(m);
        Frame out;
        out.state = GB_MachineStateHash(m);
        int w = 0, h = 0;
        GB_MachinePictureSize(m, &w, &h);
        const u16* pixels = GB_MachineFrame(m);
        out.picture = 0xCBF29CE484222325ull;
        for (int y = 0; y < h; y++)
            out.picture = fnv(out.picture, pixels + y * FB_WIDTH, (size_t)w * 2);
        out.sound = 0xCBF29CE484222325ull;
        s16 samples[2 * 2048];
        while (u32 n = GB_MachineSoundRead(m, samples, 2048))
            out.sound = fnv(out.sound, samples, n * 4);
        frames.push_back(out);
    }
    ~Player() { GB_MachineDestroy(m); }
};

const Game kGames[2] = {{"homebrew/2048gb/2048.gb", HW_GB, 37}, {"homebrew/tobutobugirldeluxe/tobudx.gb", HW_GBC, 23}};

TEST(TwoMachines, TakingTurnsEachRunsAsAlone)
{
    if (testroms().empty())
        GTEST_SKIP() << "shared test ROM folder not found: " VANTLE_TESTROMS;
    std::vector<Frame> alone[2];
    for (int g = 0; g < 2; g++) {
        Player p;
        ASSERT_TRUE(p.start(kGames[g])) << kGames[g].path;
        for (int f = 0; f < kFrames; f++)
            p.frame(f);
        alone[g] = p.frames;
    }
    Player a, b;
    ASSERT_TRUE(a.start(kGames[0]));
    ASSERT_TRUE(b.start(kGames[1]));
    for (int f = 0; f < kFrames; f++) {
        a.frame(f);
        b.frame(f);
    }
    ASSERT_NE(alone[0][kFrames - 1].state, alone[1][kFrames - 1].state);
    for (int g = 0; g < 2; g++) {
        const std::vector<Frame>& together = g ? b.frames : a.frames;
        ASSERT_EQ(together.size(), alone[g].size());
        for (int f = 0; f < kFrames; f++)
            ASSERT_TRUE(together[f] == alone[g][f]) << kGames[g].path << ": frame " << f << " differs";
    }
    // The games moved: their pictures changed along the way.
    for (int g = 0; g < 2; g++)
        EXPECT_NE(alone[g][100].picture, alone[g][kFrames - 1].picture) << kGames[g].path;
}

}  // namespace
