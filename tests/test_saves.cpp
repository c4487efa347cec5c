// Battery RAM (.sav) and clock (.rtc) files beside the image, and the save file base name.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "core/instance.h"
#include "core/rom.h"
#include "testutil.h"
#include "vantle/files.h"
#include "vantle/state.h"

namespace {

// The gtest ASSERT macros return from the function they stand in, so this helper has to return
// void. A failure ends only the helper and is recorded; the calling test carries on. Mode "wb"
// truncates, so writing to an existing path replaces the whole file.
void write_file(const std::string& path, const std::vector<uint8_t>& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    fclose(f);
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Only the cartridge type and the RAM size code vary between tests; every other option keeps the
// fixture's default.
std::vector<uint8_t> cart(uint8_t type, uint8_t ram_code)
{
    fx::Options o;
    o.cart_type = type;
    o.ram_size_code = ram_code;
    return fx::Fixture(o).build();
}

// The fields stand in the order of the first six words of a .rtc file, so one Clock can describe
// both what is written and what is expected after loading.
struct Clock {
    u32 sec, min, hour, days, carry, halt;
};

// Lays out seven 32-bit words, lowest byte first, 28 bytes in all with the stamp last. A day count
// of 0x1AB becomes AB 01 00 00. The byte order is built by shifting, so it does not depend on the
// host.
std::vector<uint8_t> rtc_file(const Clock& c, u32 stamp)
{
    const u32 words[7] = {c.sec, c.min, c.hour, c.days, c.carry, c.halt, stamp};
    std::vector<uint8_t> out;
    for (u32 w : words)
        for (int i = 0; i < 4; i++)
            out.push_back((uint8_t)(w >> (8 * i)));
    return out;
}

// The top byte is widened to u32 before its shift, because a byte promoted to int and shifted by
// 24 would reach the sign bit. Nothing checks the range: four bytes must exist from `at`, so
// callers assert the file size first.
u32 le32(const std::vector<uint8_t>& d, size_t at)
{
    return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | ((u32)d[at + 3] << 24);
}

class Saves : public ::testing::Test {
protected:
    std::string dir, base;
    void SetUp() override
    {
        dir = tu_temp_dir("saves");
        base = dir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (const char* ext : {".sav", ".rtc"})
            remove((base + ext).c_str());
    }
    void TearDown() override { tu_unload(); }
    void load(uint8_t type, uint8_t ram_code)
    {
        ASSERT_TRUE(tu_load(cart(type, ram_code)));
        std::string image = base + ".gb";
        Cartridge_Set_Filename(gbm, &image[0]);
        ASSERT_STREQ(gbm->gb.Emulator.save_filename, base.c_str());
    }
    void fill_ram(u32 seed)
    {
        for (u32 b = 0; b < gbm->gb.Emulator.RAM_Banks; b++)
            for (u32 i = 0; i < 0x2000; i++)
                gbm->gb.Memory.ExternRAM[b][i] = (uint8_t)(i * 7 + b * 31 + seed);
    }
    // Loads the clock file with a stamp `ago` seconds old; repeats if the second changed meanwhile.
    std::string load_clock(const Clock& c, long ago)
    {
        for (int attempt = 0; attempt < 5; attempt++) {
            time_t now = time(nullptr);
            write_file(base + ".rtc", rtc_file(c, (u32)(now - ago)));
            console_capture_begin();
            RTC_Load(gbm);
            std::string text = console_capture_end();
            if (time(nullptr) == now)
                return text;
        }
        ADD_FAILURE() << "the host clock would not hold still";
        return "";
    }
    void expect_clock(const Clock& c)
    {
        const gb_mbc3_timer& t = gbm->gb.Emulator.Timer;
        EXPECT_EQ(t.days, c.days);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.min, c.min);
        EXPECT_EQ(t.sec, c.sec);
        EXPECT_EQ(t.carry, c.carry);
        EXPECT_EQ(t.halt, c.halt);
    }
};

}  // namespace

TEST(SaveName, DerivedFromTheImagePath)
{
    struct Case {
        const char* image;
        const char* base;
    } cases[] = {
        {"/g/tetris.gb", "/g/tetris"},
        {"tetris.gbc", "tetris"},
        {"a.b.gb", "a.b"},
        {"game.", "game"},
        {"noext", "noext"},
        {"roms.v2/a", "roms.v2/a"},
        {"roms.v2/b", "roms.v2/b"},
        {"/a/b.c/d.gbc", "/a/b.c/d"},
        {"/home/u/.roms/tetris", "/home/u/.roms/tetris"},
        {".hidden", ".hidden"},
        {"/x/.hidden", "/x/.hidden"},
        {"/x/.hidden.gb", "/x/.hidden"},
        {"x/..gb", "x/."},
        {".", "."},
        {"", ""},
    };
    for (const Case& c : cases) {
        std::string path = c.image;
        std::vector<char> buffer(path.begin(), path.end());
        buffer.push_back('\0');
        Cartridge_Set_Filename(gbm, buffer.data());
        ASSERT_NE(gbm->gb.Emulator.save_filename, nullptr);
        EXPECT_STREQ(gbm->gb.Emulator.save_filename, c.base) << c.image;
        EXPECT_STREQ(buffer.data(), c.image);  // the caller's text is left alone
    }
    Cartridge_Set_Filename(gbm, nullptr);
    EXPECT_EQ(gbm->gb.Emulator.save_filename, nullptr);
    SRAM_Save(gbm);  // no name: nothing to write, nothing to report
    RTC_Save(gbm);
}

TEST_F(Saves, FourBankRamRoundTrip)
{
    load(0x03, 3);
    fill_ram(5);
    int errors = console_error_count();
    SRAM_Save(gbm);
    EXPECT_EQ(console_error_count(), errors);
    std::vector<uint8_t> file = tu_read_bytes(base + ".sav");
    ASSERT_EQ(file.size(), 32768u);
    for (u32 b = 0; b < 4; b++)
        ASSERT_EQ(memcmp(&file[b * 0x2000], gbm->gb.Memory.ExternRAM[b], 0x2000), 0) << b;
    EXPECT_FALSE(exists(base + ".sav.tmp"));

    fill_ram(99);
    console_capture_begin();
    SRAM_Load(gbm);
    EXPECT_EQ(console_capture_end(), "Loading SRAM... Done!\n");
    for (u32 b = 0; b < 4; b++)
        EXPECT_EQ(memcmp(&file[b * 0x2000], gbm->gb.Memory.ExternRAM[b], 0x2000), 0) << b;
}

TEST_F(Saves, ShortRamFileFillsOnlyWhatItHolds)
{
    load(0x03, 3);
    fill_ram(1);
    std::vector<uint8_t> before[4];
    for (u32 b = 0; b < 4; b++)
        before[b].assign(gbm->gb.Memory.ExternRAM[b], gbm->gb.Memory.ExternRAM[b] + 0x2000);
    std::vector<uint8_t> partial(10000);
    for (size_t i = 0; i < partial.size(); i++)
        partial[i] = (uint8_t)(i * 13 + 200);
    write_file(base + ".sav", partial);
    SRAM_Load(gbm);
    EXPECT_EQ(memcmp(gbm->gb.Memory.ExternRAM[0], partial.data(), 0x2000), 0);
    EXPECT_EQ(memcmp(gbm->gb.Memory.ExternRAM[1], partial.data() + 0x2000, 10000 - 0x2000), 0);
    EXPECT_EQ(memcmp(gbm->gb.Memory.ExternRAM[1] + (10000 - 0x2000), before[1].data() + (10000 - 0x2000),
                     0x2000 - (10000 - 0x2000)),
              0);
    EXPECT_EQ(memcmp(gbm->gb.Memory.ExternRAM[2], before[2].data(), 0x2000), 0);
    EXPECT_EQ(memcmp(gbm->gb.Memory.ExternRAM[3], before[3].data(), 0x2000), 0);
}

TEST_F(Saves, Mbc2SavesItsFirst512Cells)
{
    load(0x06, 0);
    fill_ram(3);
    SRAM_Save(gbm);
    std::vector<uint8_t> file = tu_read_bytes(base + ".sav");
    ASSERT_EQ(file.size(), 512u);
    EXPECT_EQ(memcmp(file.data(), gbm->gb.Memory.ExternRAM[0], 512), 0);

    fill_ram(77);
    std::vector<uint8_t> tail(gbm->gb.Memory.ExternRAM[0] + 512, gbm->gb.Memory.ExternRAM[0] + 0x2000);
    std::vector<uint8_t> big(0x2000, 0x0C);  // a longer file still gives only 512 cells
    write_file(base + ".sav", big);
    SRAM_Load(gbm);
    for (int i = 0; i < 512; i++)
        ASSERT_EQ(gbm->gb.Memory.ExternRAM[0][i], 0x0C) << i;
    EXPECT_EQ(memcmp(gbm->gb.Memory.ExternRAM[0] + 512, tail.data(), tail.size()), 0);
}

TEST_F(Saves, NothingIsSavedWithoutBatteryOrRam)
{
    struct Case {
        uint8_t type, ram_code;
    } cases[] = {{0x02, 3}, {0x09, 2}, {0x03, 0}, {0x1A, 3}, {0x1B, 0}};
    for (const Case& c : cases) {
        load(c.type, c.ram_code);
        SRAM_Save(gbm);
        EXPECT_FALSE(exists(base + ".sav")) << int(c.type);
        write_file(base + ".sav", std::vector<uint8_t>(0x8000, 0x11));
        console_capture_begin();
        SRAM_Load(gbm);
        EXPECT_EQ(console_capture_end(), "") << int(c.type);
        remove((base + ".sav").c_str());
        tu_unload();
    }
}

TEST_F(Saves, MissingFilesAreSilent)
{
    load(0x10, 3);
    console_capture_begin();
    SRAM_Load(gbm);
    RTC_Load(gbm);
    EXPECT_EQ(console_capture_end(), "");
}

TEST_F(Saves, FailedRamWriteKeepsTheOldSave)
{
    load(0x03, 2);
    std::vector<uint8_t> old(0x2000, 0xA5);
    write_file(base + ".sav", old);

    std::string name = base.substr(dir.size() + 1);
    int errors = console_error_count();
    // The temporary file cannot be created; then the disk is full: the write itself fails.
    // Each failure is told once, with the file and the reason, however often it repeats.
    ASSERT_TRUE(tu_with_limit(RLIMIT_NOFILE, 0, [] {
        SRAM_Save(gbm);
        SRAM_Save(gbm);
    }));
    EXPECT_EQ(console_error_count(), errors + 1);
    EXPECT_EQ(console_last_error(), "Couldn't save SRAM to " + base + ".sav: Too many open files.");
    EXPECT_EQ(tu_read_bytes(base + ".sav"), old);
    ASSERT_TRUE(tu_with_limit(RLIMIT_FSIZE, 4096, [] {
        SRAM_Save(gbm);
        SRAM_Save(gbm);
    }));
    EXPECT_EQ(console_error_count(), errors + 2);
    EXPECT_EQ(console_last_error(), "Couldn't save SRAM to " + base + ".sav: File too large.");
    EXPECT_EQ(tu_read_bytes(base + ".sav"), old);
    // A save that works again ends the failure: the next one is told again.
    SRAM_Save(gbm);
    EXPECT_NE(tu_read_bytes(base + ".sav"), old);
    ASSERT_TRUE(tu_with_limit(RLIMIT_NOFILE, 0, [] { SRAM_Save(gbm); }));
    EXPECT_EQ(console_error_count(), errors + 3);
    EXPECT_EQ(tu_files_starting(dir, name + ".sav"), 1) << "a temporary file was left behind";
}

TEST_F(Saves, ClockFileLayout)
{
    load(0x10, 3);
    gb_mbc3_timer& t = gbm->gb.Emulator.Timer;
    t = {12, 34, 5, 0x1AB, 1, 0};
    gbm->gb.Emulator.LatchedTime = {1, 2, 3, 4, 0, 0};
    u32 before = (u32)time(nullptr);
    RTC_Save(gbm);
    u32 after = (u32)time(nullptr);
    std::vector<uint8_t> file = tu_read_bytes(base + ".rtc");
    ASSERT_EQ(file.size(), 28u);
    EXPECT_EQ(le32(file, 0), 12u);
    EXPECT_EQ(le32(file, 4), 34u);
    EXPECT_EQ(le32(file, 8), 5u);
    EXPECT_EQ(le32(file, 12), 0x1ABu);
    EXPECT_EQ(le32(file, 16), 1u);
    EXPECT_EQ(le32(file, 20), 0u);
    EXPECT_GE(le32(file, 24), before);
    EXPECT_LE(le32(file, 24), after);
}

TEST_F(Saves, ClockAdvancesByTheTimeAway)
{
    load(0x10, 3);
    // In the first case 30 + 40 seconds gives 10 and a minute; minute 59, hour 23 and day 511 then
    // all roll over to 0, and the carry is set. In the second, 10 + 55 seconds gives 5 seconds and
    // one minute, beside the 3 days and 1 hour.
    struct Case {
        const char* what;
        Clock saved;
        long ago;
        Clock expected;
    } cases[] = {
        {"wraps days with carry", {30, 59, 23, 511, 0, 0}, 40, {10, 0, 0, 0, 1, 0}},
        {"days, hours and seconds", {10, 0, 0, 0, 0, 0}, 3 * 86400 + 3600 + 55, {5, 1, 1, 3, 0, 0}},
        {"seconds carry into minutes", {50, 10, 2, 7, 0, 0}, 15, {5, 11, 2, 7, 0, 0}},
        {"a stamp from the future advances nothing", {1, 2, 3, 4, 0, 0}, -500, {1, 2, 3, 4, 0, 0}},
    };
    for (const Case& c : cases) {
        std::string text = load_clock(c.saved, c.ago);
        EXPECT_EQ(text, "Loading rtc data... Done!\n") << c.what;
        SCOPED_TRACE(c.what);
        expect_clock(c.expected);
    }
}

TEST_F(Saves, HaltedClockLoadsUnchanged)
{
    load(0x0F, 0);
    Clock halted = {20, 30, 4, 100, 0, 1};
    std::string text = load_clock(halted, 5000);
    // For a halted clock the text ends before "Done!", although the saved values are taken over.
    EXPECT_EQ(text, "Loading rtc data... ");
    expect_clock(halted);
}

TEST_F(Saves, ShortClockFileIsIgnored)
{
    load(0x10, 3);
    gbm->gb.Emulator.Timer = {9, 8, 7, 6, 0, 0};
    std::vector<uint8_t> cut = rtc_file({1, 1, 1, 1, 0, 0}, (u32)time(nullptr));
    cut.resize(20);
    write_file(base + ".rtc", cut);
    console_capture_begin();
    RTC_Load(gbm);
    EXPECT_EQ(console_capture_end(), "Loading rtc data... \n[!]Clock file is too short, ignored.\n");
    expect_clock({9, 8, 7, 6, 0, 0});
}

TEST_F(Saves, ClockRoundTripAndFailure)
{
    load(0x10, 3);
    gbm->gb.Emulator.Timer = {0, 45, 13, 200, 0, 1};  // halted: the time away does not count
    RTC_Save(gbm);
    gbm->gb.Emulator.Timer = {0, 0, 0, 0, 0, 0};
    RTC_Load(gbm);
    expect_clock({0, 45, 13, 200, 0, 1});

    std::vector<uint8_t> old = tu_read_bytes(base + ".rtc");
    int errors = console_error_count();
    ASSERT_TRUE(tu_with_limit(RLIMIT_NOFILE, 0, [] { RTC_Save(gbm); }));
    EXPECT_EQ(console_error_count(), errors + 1);
    EXPECT_EQ(console_last_error(), "Couldn't save rtc data to " + base + ".rtc: Too many open files.");
    EXPECT_EQ(tu_read_bytes(base + ".rtc"), old);
    EXPECT_EQ(tu_files_starting(dir, base.substr(dir.size() + 1) + ".rtc"), 1) << "a temporary file was left behind";
}

TEST_F(Saves, ClockFilesOnlyForClockCartridges)
{
    load(0x13, 3);  // MBC3 without the clock
    RTC_Save(gbm);
    EXPECT_FALSE(exists(base + ".rtc"));
    tu_unload();
    load(0x0F, 0);  // clock without RAM: a clock file and no RAM file
    SRAM_Save(gbm);
    RTC_Save(gbm);
    EXPECT_FALSE(exists(base + ".sav"));
    EXPECT_TRUE(exists(base + ".rtc"));
}

TEST_F(Saves, Mbc7KeepsItsEepromInTheRamFile)
{
    load(0x22, 0);
    fill_ram(4);
    SRAM_Save(gbm);
    std::vector<uint8_t> file = tu_read_bytes(base + ".sav");
    ASSERT_EQ(file.size(), 8192u);
    EXPECT_EQ(memcmp(file.data(), gbm->gb.Memory.ExternRAM[0], 8192), 0);
}

// ---- save states and the fallback folder

namespace {

// A cartridge written into `folder` as game.gb, loaded from there with its saves.
void load_state_cartridge(const std::string& folder)
{
    std::string rom = folder + "/game.gb";
    EmulatorConfig.hardware_type = HW_GB;
    EmulatorConfig.load_from_boot_rom = 0;
    ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 1), GB_LOAD_OK);
    GB_MachinePowerOn(gbm);
}

std::string crc_name(const std::vector<uint8_t>& image, const char* tail)
{
    char hash[16];
    snprintf(hash, sizeof(hash), "-%08x", (unsigned)GB_Crc32(image.data(), image.size()));
    return std::string("game") + hash + tail;
}

}  // namespace

// In a folder that takes no file, F2's state goes to the fallback folder under the battery
// save's name there, and F3 finds it; a slot with no file in either place is said empty.
TEST(StateFallback, ReadOnlyFolderUsesTheFallbackFolder)
{
    std::string root = tu_user_temp_dir("state-fallback");
    tu_remove_tree(root + "/games");
    tu_remove_tree(root + "/data");
    ASSERT_TRUE(GB_MakeFolder((root + "/games").c_str()));
    ASSERT_TRUE(GB_MakeFolder((root + "/data").c_str()));
    if (geteuid() == 0) {
        ASSERT_EQ(chown((root + "/data").c_str(), tu_user_uid(), tu_user_gid()), 0);
    }
    std::vector<uint8_t> image = cart(0x03, 2);
    write_file(root + "/games/game.gb", image);
    chmod((root + "/games/game.gb").c_str(), 0644);
    chmod((root + "/games").c_str(), 0555);
    std::string fallback = root + "/data/saves/";
    console_set_save_folder(fallback.c_str());
    console_set_quiet(true);
    EXPECT_TRUE(tu_as_user([&] {
        load_state_cartridge(root + "/games");
        tu_run_frames(2);
        std::string path, why;
        EXPECT_EQ(GB_StateFallbackPath(gbm, 1), fallback + crc_name(image, ".st1"));
        ASSERT_EQ(GB_StateSaveSlot(gbm, 1, &path, &why), GB_STATE_OK) << why;
        EXPECT_EQ(path, fallback + crc_name(image, ".st1"));
        EXPECT_FALSE(exists(root + "/games/game.st1"));
        u64 at_save = GB_StateHash(gbm);
        tu_run_frames(3);
        ASSERT_NE(GB_StateHash(gbm), at_save);
        path.clear();
        ASSERT_EQ(GB_StateLoadSlot(gbm, 1, &path, &why), GB_STATE_OK) << why;
        EXPECT_EQ(path, fallback + crc_name(image, ".st1"));
        EXPECT_EQ(GB_StateHash(gbm), at_save);
        EXPECT_EQ(GB_StateLoadSlot(gbm, 2, &path, &why), GB_STATE_EMPTY_SLOT);
        EXPECT_EQ(why, "Slot 2 is empty.");
        GB_MachineUnload(gbm);
    }));
    console_set_save_folder(nullptr);
    chmod((root + "/games").c_str(), 0755);
    tu_remove_tree(root);
}

// With a state in both places, the newer one is loaded; the image's folder on a tie.
TEST(StateFallback, NewerOfTheTwoIsLoaded)
{
    std::string root = tu_temp_dir("state-newer");
    std::vector<uint8_t> image = cart(0x03, 2);
    write_file(root + "/game.gb", image);
    std::string fallback = root + "/data/";
    tu_remove_tree(fallback);
    ASSERT_TRUE(GB_MakeFolder(fallback.c_str()));
    console_set_save_folder(fallback.c_str());
    console_set_quiet(true);
    load_state_cartridge(root);
    std::string beside = GB_StatePath(gbm, 4), kept = GB_StateFallbackPath(gbm, 4), path, why;
    EXPECT_EQ(kept, fallback + crc_name(image, ".st4"));
    unlink(beside.c_str());
    // A writable folder takes the state beside the image.
    tu_run_frames(2);
    ASSERT_EQ(GB_StateSaveSlot(gbm, 4, &path, &why), GB_STATE_OK) << why;
    EXPECT_EQ(path, beside);
    u64 first = GB_StateHash(gbm);
    tu_run_frames(3);
    ASSERT_EQ(GB_StateSaveFile(gbm, kept.c_str(), &why), GB_STATE_OK) << why;
    u64 second = GB_StateHash(gbm);
    ASSERT_NE(first, second);
    struct timespec older[2] = {{1000, 0}, {1000, 0}}, newer[2] = {{2000, 0}, {2000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, beside.c_str(), older, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, kept.c_str(), newer, 0), 0);
    ASSERT_EQ(GB_StateLoadSlot(gbm, 4, &path, &why), GB_STATE_OK) << why;
    EXPECT_EQ(path, kept);
    EXPECT_EQ(GB_StateHash(gbm), second);
    ASSERT_EQ(utimensat(AT_FDCWD, beside.c_str(), newer, 0), 0);
    ASSERT_EQ(GB_StateLoadSlot(gbm, 4, &path, &why), GB_STATE_OK) << why;
    EXPECT_EQ(path, beside);
    EXPECT_EQ(GB_StateHash(gbm), first);
    // Only in the fallback folder: found there.
    unlink(beside.c_str());
    ASSERT_EQ(GB_StateLoadSlot(gbm, 4, &path, &why), GB_STATE_OK) << why;
    EXPECT_EQ(path, kept);
    EXPECT_EQ(GB_StateHash(gbm), second);
    GB_MachineUnload(gbm);
    console_set_save_folder(nullptr);
}
