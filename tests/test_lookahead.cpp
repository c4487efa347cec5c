// Look-ahead: the picture shown is that of a few frames on, the machine itself runs as
// without it (state, sound and serial bytes), and a key press shows that many frames earlier.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "fixture/workout.h"
#include "testutil.h"
#include "vantle/machine.h"
#include "vantle/state.h"

namespace {

u64 fnv(u64 h, const void* data, size_t n)
{
    const u8* b = (const u8*)data;
    for (size_t i = 0; i < n; i++)
        h = (h ^ b[i]) * 0x100000001B3ull;
    return h;
}

u64 picture_hash(gb_machine* m)
{
    int w = 0, h = 0;
    GB_MachinePictureSize(m, &w, &h);
    const u16* pixels = GB_MachineFrame(m);
    u64 out = 0xCBF29CE484222325ull;
    for (int y = 0; y < h; y++)
        out = fnv(out, pixels + y * FB_WIDTH, (size_t)w * 2);
    return out;
}

// A machine of its own for each run (nothing left over from another), the image loaded and powered on.
struct Machine {
    t_config config;
    gb_machine* m = nullptr;
    Machine(const std::vector<uint8_t>& image, int hardware = -1)
    {
        config = EmulatorConfig;
        config.hardware_type = hardware;
        config.load_from_boot_rom = 0;
        console_set_quiet(true);
        m = GB_MachineCreate(&config);
        u8* buffer = (u8*)malloc(image.size());
        memcpy(buffer, image.data(), image.size());
        EXPECT_EQ(GB_MachineLoad(m, buffer, (u32)image.size()), GB_LOAD_OK);
        GB_MachinePowerOn(m);
    }
    ~Machine() { GB_MachineDestroy(m); }
};

// The top-left pixel of the finished frame.
u16 corner(gb_machine* m) { return GB_MachineFrame(m)[0]; }

struct Shown {
    u16 pixel = 0;
    int calls = 0;
};

void show_corner(gb_machine* m, void* data)
{
    Shown* s = (Shown*)data;
    s->pixel = corner(m);
    s->calls++;
}

// Answers a press of A three vertical blanks after it sees it: BGP goes from 0x00 (all
// white) to 0xFF (all black). The lag gives look-ahead frames to take away.
std::vector<uint8_t> slow_button(void)
{
    fx::Fixture f = tu_fixture_with_stack(0xFFFE);
    f.db({0xAF, 0xE0, 0x47});        // xor a; ldh (BGP),a
    f.db({0x06, 0x00, 0x0E, 0x00});  // ld b,0 (press seen); ld c,0 (countdown)
    f.label("loop");
    f.db({0xF0, 0x44, 0xFE, 0x90}).jr(fx::NZ, "loop");  // wait for LY 144
    f.db({0x79, 0xB7}).jr(fx::Z, "detect");             // countdown running?
    f.db({0x0D}).jr(fx::NZ, "detect");                  // dec c: not yet
    f.db({0x3E, 0xFF, 0xE0, 0x47});                     // BGP = 0xFF
    f.label("detect");
    f.db({0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0xF0, 0x00});  // the action buttons
    f.db({0xCB, 0x47}).jr(fx::NZ, "out");                    // A not pressed
    f.db({0x78, 0xB7}).jr(fx::NZ, "out");                    // seen before
    f.db({0x06, 0x01, 0x0E, 0x03});                          // b = 1, c = 3
    f.label("out");
    f.db({0xF0, 0x44, 0xFE, 0x90}).jr(fx::Z, "out");  // wait for LY to leave 144
    f.jr("loop");
    return f.build();
}

struct PressRun {
    int first_black = -1;  // the first frame, counted from the press, whose shown picture is black
    u64 hash = 0;          // the machine after all frames
    u64 last_picture = 0;  // GB_MachineFrame after the last frame (the real machine's)
};

PressRun run_press(int ahead, int press_at, int frames)
{
    PressRun r;
    Machine box(slow_button());
    gb_machine* m = box.m;
    const u16 white = 0x7FFF;
    for (int f = 0; f < frames; f++) {
        GB_MachineSetKeys(m, 0, f >= press_at ? 0x01 : 0);
        GB_MachineRunFrame(m);
        u16 shown = corner(m);
        if (ahead > 0) {
            Shown s;
            EXPECT_EQ(GB_MachineLookAhead(m, ahead, show_corner, &s), 1);
            EXPECT_EQ(s.calls, 1);
            shown = s.pixel;
        }
        if (f < press_at) {
            EXPECT_EQ(shown, white) << "frame " << f << " look-ahead " << ahead;
        }
        if (r.first_black < 0 && shown != white)
            r.first_black = f - press_at;
    }
    r.hash = GB_MachineStateHash(m);
    r.last_picture = picture_hash(m);
    return r;
}

TEST(LookAhead, PressShowsThatManyFramesEarlier)
{
    const int press_at = 30, frames = 60;
    PressRun plain = run_press(0, press_at, frames);
    ASSERT_GE(plain.first_black, 3) << "the program answers a press three frames late";
    for (int n = 1; n <= 3; n++) {
        PressRun ahead = run_press(n, press_at, frames);
        EXPECT_EQ(ahead.first_black, plain.first_black - n) << "look-ahead " << n;
        EXPECT_EQ(ahead.hash, plain.hash) << "look-ahead " << n;
        EXPECT_EQ(ahead.last_picture, plain.last_picture) << "look-ahead " << n;
    }
}

int serial_bytes;
void count_serial(u32) { serial_bytes++; }

struct Trace {
    std::vector<u64> hashes, sounds;
    int serial = 0;
    std::vector<u8> state;  // the whole state at the end (the clock included)
};

// A workout cartridge (serial, sound, clock writes, banks, DMA), keys changing, run with or
// without look-ahead; a second of the host clock comes in at frame 40, during the
// look-ahead when there is one.
Trace run_workout(int ahead, int frames)
{
    fx::Workout w = fx::workout(fx::WORKOUT_MBC3);
    Trace t;
    Machine box(w.image, w.hardware);
    gb_machine* m = box.m;
    serial_bytes = 0;
    GB_MachineSerialMonitor(m, count_serial);
    for (int f = 0; f < frames; f++) {
        GB_MachineSetKeys(m, 0, (f / 7) % 3 == 1 ? 0x81 : 0);
        GB_MachineRunFrame(m);
        if (ahead > 0) {
            auto tick = [](gb_machine* m, void* data) {
                if (*(int*)data == 40)
                    GB_MachineClockSecond(m);
            };
            EXPECT_EQ(GB_MachineLookAhead(m, ahead, tick, &f), 1);
        } else if (f == 40) {
            GB_MachineClockSecond(m);
        }
        t.hashes.push_back(GB_MachineStateHash(m));
        s16 samples[2 * 1024];
        u64 h = 0xCBF29CE484222325ull;
        while (u32 n = GB_MachineSoundRead(m, samples, 1024))
            h = fnv(h, samples, n * 4);
        t.sounds.push_back(h);
    }
    t.serial = serial_bytes;
    GB_StateSave(m, &t.state);
    return t;
}

TEST(LookAhead, MachineRunsAsWithout)
{
    const int frames = 200;
    Trace plain = run_workout(0, frames);
    ASSERT_GT(plain.serial, 0) << "the workout sends serial bytes";
    ASSERT_NE(plain.hashes[10], plain.hashes[frames - 1]);
    ASSERT_NE(plain.sounds[frames - 1], 0xCBF29CE484222325ull) << "the workout makes sound";
    for (int n = 1; n <= 3; n++) {
        Trace ahead = run_workout(n, frames);
        EXPECT_EQ(ahead.serial, plain.serial) << "look-ahead " << n << ": serial bytes seen once";
        for (int f = 0; f < frames; f++) {
            ASSERT_EQ(ahead.hashes[f], plain.hashes[f]) << "look-ahead " << n << ", frame " << f;
            ASSERT_EQ(ahead.sounds[f], plain.sounds[f]) << "look-ahead " << n << ", sound of frame " << f;
        }
        EXPECT_TRUE(ahead.state == plain.state) << "look-ahead " << n << ": the whole state, the clock included";
    }
}

// A cartridge with a clock and a program that only waits: seconds from the host timer that
// come in during a look-ahead reach the clock all the same.
std::vector<u8> clock_state(int ahead, int seconds)
{
    fx::Options o;
    o.cart_type = 0x10;  // MBC3 + clock + RAM + battery
    o.ram_size_code = 0x02;
    fx::Fixture f(o);
    f.label("spin").jr("spin");
    Machine box(f.build());
    for (int frame = 0; frame < 30; frame++) {
        GB_MachineRunFrame(box.m);
        const bool tick = frame % 10 == 5 && frame / 10 < seconds;
        if (ahead > 0) {
            auto second = [](gb_machine* m, void* data) {
                if (*(bool*)data)
                    GB_MachineClockSecond(m);
            };
            bool t = tick;
            EXPECT_EQ(GB_MachineLookAhead(box.m, ahead, second, &t), 1);
        } else if (tick) {
            GB_MachineClockSecond(box.m);
        }
    }
    std::vector<u8> state;
    GB_StateSave(box.m, &state);
    return state;
}

TEST(LookAhead, ClockSecondsDuringItAreKept)
{
    const std::vector<u8> none = clock_state(0, 0), three = clock_state(0, 3);
    ASSERT_FALSE(none == three) << "the seconds show in the state";
    EXPECT_TRUE(clock_state(2, 3) == three);
}

TEST(LookAhead, NothingToDoWhenPausedOrZero)
{
    Machine box(slow_button());
    gb_machine* m = box.m;
    for (int f = 0; f < 5; f++)
        GB_MachineRunFrame(m);
    int calls = 0;
    auto count = [](gb_machine*, void* data) { (*(int*)data)++; };
    EXPECT_EQ(GB_MachineLookAhead(m, 0, count, &calls), 0);
    GB_MachineSetPaused(m, 1);
    const u64 before = GB_MachineStateHash(m);
    EXPECT_EQ(GB_MachineLookAhead(m, 2, count, &calls), 0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(GB_MachineStateHash(m), before);
    GB_MachineSetPaused(m, 0);
    EXPECT_EQ(GB_MachineLookAhead(m, 2, count, &calls), 1);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(GB_MachineStateHash(m), before);
}

}  // namespace

namespace {

// The runner's --lookahead: the same run, state and sound, as without it.
TEST(LookAhead, RunnerOptionChangesNothing)
{
    const std::string dir = tu_temp_dir("lookahead");
    const std::string rom = dir + "/workout.gb";
    ASSERT_TRUE(fx::write_image(rom, fx::workout(fx::WORKOUT_MBC5).image));
    std::string err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "240", "--save-state", dir + "/plain.st", "--wav",
                               dir + "/plain.wav", rom},
                              nullptr, &err),
              0)
        << err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "240", "--lookahead", "3", "--save-state", dir + "/ahead.st",
                               "--wav", dir + "/ahead.wav", rom},
                              nullptr, &err),
              0)
        << err;
    bool a = false, b = false;
    const std::string plain = tu_read_file(dir + "/plain.st", &a), ahead = tu_read_file(dir + "/ahead.st", &b);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(plain == ahead) << "the states differ";
    const std::string plain_wav = tu_read_file(dir + "/plain.wav"), ahead_wav = tu_read_file(dir + "/ahead.wav");
    EXPECT_GT(plain_wav.size(), 10000u);
    EXPECT_TRUE(plain_wav == ahead_wav) << "the sound differs";
    EXPECT_EQ(tu_run_headless({"--lookahead", "0", rom}, nullptr, &err), 2);
    EXPECT_NE(err.find("--lookahead needs a number of frames 1-3"), std::string::npos) << err;
    tu_remove_tree(dir);
}

}  // namespace
