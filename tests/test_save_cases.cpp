// Battery RAM saves wherever the file lives: read-only files and folders, links,
// planted temporary names, a cartridge named like its save, another emulator's
// trailer, a full disk, a kill in the middle of a save, and the save while playing.
// Cases where permissions matter run as an ordinary user (nobody under root).
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/settings_record.h"
#include "core/instance.h"
#include "core/memory.h"
#include "core/rom.h"
#include "testutil.h"
#include "vantle/files.h"
#include "vantle/state.h"

namespace {

// The mode is set with chmod after writing, so the umask has no say in it and a read-only file can
// still be filled. A failed ASSERT leaves only this helper, not the calling test.
void write_file(const std::string& path, const std::vector<uint8_t>& data, mode_t mode = 0644)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    ASSERT_EQ(fwrite(data.data(), 1, data.size(), f), data.size());
    fclose(f);
    chmod(path.c_str(), mode);
}

// lstat looks at the link itself, so a link with a missing target counts as existing.
bool exists(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Follows links, so for a linked save it gives the mode of the target. The result is 0 if the file
// is missing.
mode_t mode_of(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

std::vector<uint8_t> pattern(size_t size, uint8_t seed)
{
    std::vector<uint8_t> out(size);
    // i * 7 alone repeats every 256 bytes, so each page is shifted by another 3: byte 0 is seed
    // and byte 256 is seed + 3. Two 8 KB banks next to each other differ by 96, which exposes
    // swapped or repeated banks.
    for (size_t i = 0; i < size; i++)
        out[i] = (uint8_t)(i * 7 + (i >> 8) * 3 + seed);
    return out;
}

std::vector<uint8_t> cart(uint8_t type, uint8_t ram_code, const char* title = "FIXTURE")
{
    fx::Options o;
    o.cart_type = type;
    o.ram_size_code = ram_code;
    o.title = title;
    return fx::Fixture(o).build();
}

// The name `file` (game.sav) of the image `rom` gets in the data folder: game-1a2b3c4d.sav.
std::string kept_name(const std::string& file, const std::vector<uint8_t>& rom)
{
    char hash[16];
    snprintf(hash, sizeof(hash), "-%08x", (unsigned)GB_Crc32(rom.data(), rom.size()));
    size_t dot = file.rfind('.');
    return file.substr(0, dot) + hash + file.substr(dot);
}

// A clock file as the program writes it (halted: the time away does not count).
std::vector<uint8_t> clock_file(u32 days)
{
    const u32 words[7] = {1, 2, 3, days, 0, 1, 0};
    std::vector<uint8_t> out;
    for (u32 w : words)
        for (int i = 0; i < 4; i++)
            out.push_back((uint8_t)(w >> (8 * i)));
    return out;
}

// Files in `folder` other than the ones named.
std::vector<std::string> others(const std::string& folder, const std::vector<std::string>& known)
{
    std::vector<std::string> out;
    // The tests use the result to find temporary files left by a save. A folder that cannot be
    // opened gives an empty list, just as one with nothing extra does.
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..")
                continue;
            bool listed = false;
            for (const std::string& k : known)
                listed = listed || k == n;
            if (!listed)
                out.push_back(n);
        }
        closedir(d);
    }
    return out;
}

class SaveCases : public ::testing::Test {
protected:
    std::string dir;       // the cartridge's folder
    std::string fallback;  // the data folder for saves
    void SetUp() override
    {
        // The ordinary user must reach the folders, whatever the umask.
        std::string root = tu_user_temp_dir("save-cases");
        dir = root + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        tu_remove_tree(dir);
        ASSERT_TRUE(GB_MakeFolder((dir + "/games").c_str()));
        ASSERT_TRUE(GB_MakeFolder((dir + "/data").c_str()));
        fallback = dir + "/data/saves/";
        console_set_save_folder(fallback.c_str());
        EmulatorConfig.load_from_boot_rom = 0;
    }
    void TearDown() override
    {
        tu_unload();
        console_set_save_folder(nullptr);
        umount((dir + "/games").c_str());  // the full-disk case, also when it failed half way
        tu_remove_tree(dir);
    }
    // The folder and the data folder belong to the ordinary user.
    void give_to_user(const std::string& path)
    {
        if (geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), tu_user_uid(), tu_user_gid()), 0) << path;
        }
    }
    // Loads a cartridge of the type as `image` (not written: only its name counts).
    void load_as(const std::string& image, uint8_t type = 0x03, uint8_t ram_code = 2, const char* title = "FIXTURE")
    {
        ASSERT_TRUE(tu_load(cart(type, ram_code, title)));
        std::string name = image;
        Cartridge_Set_Filename(gbm, &name[0]);
    }
    // Where the data folder keeps `file` of the cartridge load_as loads with these bytes.
    std::string kept(const std::string& file, uint8_t type = 0x03, uint8_t ram_code = 2,
                     const char* title = "FIXTURE") const
    {
        return fallback + kept_name(file, cart(type, ram_code, title));
    }
    std::vector<uint8_t> ram(void) const
    {
        std::vector<uint8_t> out;
        for (u32 b = 0; b < gbm->gb.Emulator.RAM_Banks; b++)
            out.insert(out.end(), gbm->gb.Memory.ExternRAM[b], gbm->gb.Memory.ExternRAM[b] + 0x2000);
        return out;
    }
    void set_ram(const std::vector<uint8_t>& bytes)
    {
        for (u32 b = 0; b < gbm->gb.Emulator.RAM_Banks; b++)
            memcpy(gbm->gb.Memory.ExternRAM[b], &bytes[b * 0x2000], 0x2000);
    }
    std::string load_saves(void)
    {
        console_capture_begin();
        SRAM_Load(gbm);
        RTC_Load(gbm);
        return console_capture_end();
    }
};

}  // namespace

TEST_F(SaveCases, ReadOnlySavIsNeverReplaced)
{
    std::string sav = dir + "/games/game.sav";
    std::vector<uint8_t> old = pattern(0x2000, 1);
    write_file(sav, old, 0444);
    give_to_user(dir + "/games");
    give_to_user(sav);
    EXPECT_TRUE(tu_as_user([&] {
        load_as(dir + "/games/game.gb");
        int errors = console_error_count();
        std::string said = load_saves();
        EXPECT_NE(said.find("[!]game.sav is read-only: the game's progress will not be kept.\n"), std::string::npos)
            << said;
        EXPECT_EQ(ram(), old);  // it is still read
        set_ram(pattern(0x2000, 2));
        SRAM_Save(gbm);
        EXPECT_EQ(tu_read_bytes(sav), old);
        EXPECT_EQ(mode_of(sav), 0444u);
        EXPECT_EQ(console_error_count(), errors) << "said at load, not at every save";
        EXPECT_TRUE(others(dir + "/games", {"game.sav"}).empty());
        EXPECT_FALSE(exists(fallback + "game.sav"));
    }));
}

TEST_F(SaveCases, SymlinkedSavIsSavedThroughToItsTarget)
{
    struct Case {
        const char* link_target;  // relative to games/
        bool target_exists;
    } cases[] = {{"../store/game.sav", true}, {"../store/new.sav", false}};
    ASSERT_TRUE(GB_MakeFolder((dir + "/store").c_str()));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link_target);
        std::string link = dir + "/games/game.sav";
        std::string target = dir + "/games/" + c.link_target;
        unlink(link.c_str());
        unlink(target.c_str());
        if (c.target_exists)
            write_file(target, pattern(0x2000, 3), 0600);
        ASSERT_EQ(symlink(c.link_target, link.c_str()), 0);
        load_as(dir + "/games/game.gb");
        load_saves();
        std::vector<uint8_t> now = pattern(0x2000, 4);
        set_ram(now);
        SRAM_Save(gbm);
        char buffer[256] = {};
        ASSERT_GT(readlink(link.c_str(), buffer, sizeof(buffer) - 1), 0) << "the link became a plain file";
        EXPECT_STREQ(buffer, c.link_target);
        EXPECT_EQ(tu_read_bytes(target), now);
        EXPECT_EQ(mode_of(target), c.target_exists ? 0600u : mode_of(target));
        EXPECT_TRUE(others(dir + "/store", {"game.sav", "new.sav"}).empty());
        EXPECT_TRUE(others(dir + "/games", {"game.sav"}).empty());
        tu_unload();
    }
}

TEST_F(SaveCases, PlantedTemporaryNamesAreNotFollowed)
{
    std::string victim = dir + "/victim";
    write_file(victim, {'m', 'i', 'n', 'e'});
    for (const char* planted : {"game.sav.tmp", "game.sav.tmp-000000", "game.sav.XXXXXX"})
        ASSERT_EQ(symlink(victim.c_str(), (dir + "/games/" + planted).c_str()), 0);
    give_to_user(dir + "/games");
    EXPECT_TRUE(tu_as_user([&] {
        load_as(dir + "/games/game.gb");
        load_saves();
        std::vector<uint8_t> now = pattern(0x2000, 5);
        set_ram(now);
        SRAM_Save(gbm);
        SRAM_Save(gbm);
        EXPECT_EQ(tu_read_bytes(dir + "/games/game.sav"), now);
    }));
    EXPECT_EQ(tu_read_file(victim), "mine");
    EXPECT_EQ(others(dir + "/games", {"game.sav"}).size(), 3u);
}

TEST_F(SaveCases, ReadOnlyFolderWithWritableSavIsWrittenInPlace)
{
    std::string sav = dir + "/games/game.sav";
    std::vector<uint8_t> old = pattern(0x2000 + 48, 6);  // with a clock trailer
    write_file(sav, old, 0640);
    give_to_user(sav);
    give_to_user(dir + "/data");
    chmod((dir + "/games").c_str(), 0555);
    struct stat before;
    ASSERT_EQ(stat(sav.c_str(), &before), 0);
    EXPECT_TRUE(tu_as_user([&] {
        load_as(dir + "/games/game.gb");
        std::string said = load_saves();
        EXPECT_EQ(said, "Loading SRAM... Done!\n");
        std::vector<uint8_t> now = pattern(0x2000, 7);
        set_ram(now);
        int errors = console_error_count();
        SRAM_Save(gbm);
        EXPECT_EQ(console_error_count(), errors);
        std::vector<uint8_t> file = tu_read_bytes(sav);
        now.insert(now.end(), old.begin() + 0x2000, old.end());
        EXPECT_EQ(file, now);
    }));
    struct stat after;
    ASSERT_EQ(stat(sav.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0640u);
    EXPECT_FALSE(exists(fallback + "game.sav"));
}

TEST_F(SaveCases, ReadOnlyFolderWithoutSavSavesInTheDataFolder)
{
    give_to_user(dir + "/data");
    chmod((dir + "/games").c_str(), 0555);
    std::vector<uint8_t> now = pattern(0x2000, 8);
    EXPECT_TRUE(tu_as_user([&] {
        load_as(dir + "/games/game.gb");
        std::string said = load_saves();
        std::string own = kept_name("game.sav", cart(0x03, 2));
        EXPECT_EQ(said, "[!]game.sav can't be written (its folder is read-only): it is kept in " +
                            fallback.substr(0, fallback.size() - 1) + " as " + own + ".\n");
        set_ram(now);
        SRAM_Save(gbm);
        EXPECT_EQ(tu_read_bytes(fallback + own), now);
        tu_unload();

        // The next load reads it there.
        load_as(dir + "/games/game.gb");
        set_ram(pattern(0x2000, 9));
        said = load_saves();
        EXPECT_EQ(said, "game.sav is kept in " + fallback.substr(0, fallback.size() - 1) + " as " + own +
                            ".\nLoading SRAM... Done!\n");
        EXPECT_EQ(ram(), now);
        tu_unload();

        // Without a data folder the progress is not kept, and the console says so at load.
        console_set_save_folder(nullptr);
        load_as(dir + "/games/other.gb");
        said = load_saves();
        EXPECT_EQ(said,
                  "[!]other.sav can't be written (its folder is read-only): the game's progress will not be kept.\n");
        int errors = console_error_count();
        SRAM_Save(gbm);
        EXPECT_EQ(console_error_count(), errors);
    }));
    EXPECT_TRUE(others(dir + "/games", {}).empty());
}

TEST_F(SaveCases, AFolderThatBecameWritableTakesTheSave)
{
    give_to_user(dir + "/data");
    give_to_user(dir + "/games");
    chmod((dir + "/games").c_str(), 0555);
    std::string own = kept("game.sav");
    std::vector<uint8_t> away = pattern(0x2000, 40), now = pattern(0x2000, 41);
    EXPECT_TRUE(tu_as_user([&] {
        load_as(dir + "/games/game.gb");
        load_saves();
        set_ram(away);
        SRAM_Save(gbm);
        tu_unload();
        ASSERT_EQ(chmod((dir + "/games").c_str(), 0755), 0);
        load_as(dir + "/games/game.gb");
        std::string said = load_saves();
        EXPECT_EQ(said, "[!]There is no game.sav beside the image: a new one is started there (" +
                            own.substr(fallback.size()) + " in " + fallback.substr(0, fallback.size() - 1) +
                            " is not read).\n");
        set_ram(now);
        SRAM_Save(gbm);
        tu_unload();
        // From then on it is the one beside the image, without a word.
        load_as(dir + "/games/game.gb");
        said = load_saves();
        EXPECT_EQ(said, "Loading SRAM... Done!\n");
        EXPECT_EQ(ram(), now);
    }));
    EXPECT_EQ(tu_read_bytes(dir + "/games/game.sav"), now);
    EXPECT_EQ(tu_read_bytes(own), away);
}

TEST_F(SaveCases, ACartridgeNamedLikeItsSaveIsNeverOverwritten)
{
    struct Case {
        const char* name;
        uint8_t type, ram_code;
        const char* kept;
    } cases[] = {{"X.sav", 0x03, 2, "X.sav"}, {"Y.rtc", 0x10, 2, "Y.rtc"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string image = dir + "/games/" + c.name;
        std::vector<uint8_t> rom = cart(c.type, c.ram_code);
        write_file(image, rom);
        load_as(image, c.type, c.ram_code);
        std::vector<uint8_t> fill = pattern(0x2000, 10);
        set_ram(fill);
        std::string said = load_saves();
        EXPECT_NE(said.find(std::string("[!]") + c.kept +
                            " can't be written (it is the cartridge itself): it is kept in"),
                  std::string::npos)
            << said;
        EXPECT_EQ(ram(), fill) << "the cartridge was read as a save";
        SRAM_Save(gbm);
        RTC_Save(gbm);
        EXPECT_EQ(tu_read_bytes(image), rom);
        EXPECT_TRUE(exists(kept(c.kept, c.type, c.ram_code)));
        tu_unload();
    }
    // No data folder: not kept, and still never over the cartridge.
    console_set_save_folder(nullptr);
    std::string image = dir + "/games/X.sav";
    std::vector<uint8_t> rom = tu_read_bytes(image);
    load_as(image);
    std::string said = load_saves();
    EXPECT_NE(said.find("the game's progress will not be kept"), std::string::npos) << said;
    SRAM_Save(gbm);
    EXPECT_EQ(tu_read_bytes(image), rom);
}

TEST_F(SaveCases, SameNamedCartridgesKeepTheirOwnSaves)
{
    struct Case {
        const char* what;
        bool read_only[2];  // the two cartridges' folders
    } cases[] = {
        {"a read-only folder, then a writable one", {true, false}},
        {"two read-only folders", {true, true}},
        {"a writable folder, then a read-only one", {false, true}},
    };
    const char* titles[2] = {"CART A", "CART B"};
    const uint8_t seeds[2] = {21, 22};
    const u32 days[2] = {100, 200};
    give_to_user(dir + "/data");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tu_remove_tree(dir + "/data/saves");
        std::string folders[2];
        for (int i = 0; i < 2; i++) {
            folders[i] = dir + "/" + std::to_string(&c - cases) + (i ? "b" : "a");
            ASSERT_TRUE(GB_MakeFolder(folders[i].c_str()));
            give_to_user(folders[i]);
            if (c.read_only[i])
                chmod(folders[i].c_str(), 0555);
        }
        EXPECT_TRUE(tu_as_user([&] {
            // Each plays and saves in turn; the second never starts from the first one's save.
            for (int i = 0; i < 2; i++) {
                load_as(folders[i] + "/game.gb", 0x10, 2, titles[i]);
                load_saves();
                EXPECT_NE(ram(), pattern(0x2000, seeds[0])) << "cartridge " << i << " read the other's save";
                set_ram(pattern(0x2000, seeds[i]));
                gbm->gb.Emulator.Timer = {1, 2, 3, days[i], 0, 1};
                SRAM_Save(gbm);
                RTC_Save(gbm);
                tu_unload();
            }
            // Each finds its own progress again, whichever came last.
            for (int i : {1, 0}) {
                load_as(folders[i] + "/game.gb", 0x10, 2, titles[i]);
                gbm->gb.Emulator.Timer = {};
                load_saves();
                EXPECT_EQ(ram(), pattern(0x2000, seeds[i])) << "cartridge " << i;
                EXPECT_EQ(gbm->gb.Emulator.Timer.days, days[i]) << "cartridge " << i;
                tu_unload();
            }
        }));
        for (int i = 0; i < 2; i++) {
            for (const char* file : {"game.sav", "game.rtc"}) {
                std::string own = kept(file, 0x10, 2, titles[i]);
                EXPECT_EQ(exists(own), c.read_only[i]) << own;
                EXPECT_EQ(exists(folders[i] + "/" + file), !c.read_only[i]) << folders[i] << "/" << file;
            }
        }
        EXPECT_FALSE(exists(fallback + "game.sav"));
    }
}

TEST_F(SaveCases, AnOldPlainSaveInTheDataFolderIsAdoptedOnceByACartridgeItFits)
{
    // As an older version left them for a cartridge in a read-only folder.
    ASSERT_TRUE(GB_MakeFolder(fallback.c_str()));
    std::vector<uint8_t> old = pattern(0x2000, 30), old_clock = clock_file(300);
    write_file(fallback + "game.sav", old);
    write_file(fallback + "game.rtc", old_clock);
    for (const char* path : {"/data", "/data/saves", "/data/saves/game.sav", "/data/saves/game.rtc"})
        give_to_user(dir + path);
    std::string where = fallback.substr(0, fallback.size() - 1);

    enum { BESIDE, MISFIT, CLOCK_MISFIT, ADOPTS, OWN };
    struct Case {
        const char* what;
        const char* folder;
        bool read_only;
        const char* title;
        uint8_t type, ram_code;
        int result;
    } cases[] = {
        {"a cartridge with a writable folder saves beside it", "w", false, "CART W", 0x10, 2, BESIDE},
        {"another RAM size does not fit", "x", true, "CART X", 0x10, 3, MISFIT},
        {"a cartridge without a clock does not fit a clock file", "n", true, "CART N", 0x03, 2, CLOCK_MISFIT},
        {"the first cartridge it fits takes it", "y", true, "CART Y", 0x10, 2, ADOPTS},
        {"then no other one does", "z", true, "CART Z", 0x10, 2, OWN},
    };
    for (const Case& c : cases) {
        std::string folder = dir + "/" + c.folder;
        ASSERT_TRUE(GB_MakeFolder(folder.c_str()));
        give_to_user(folder);
        if (c.read_only)
            chmod(folder.c_str(), 0555);
    }
    EXPECT_TRUE(tu_as_user([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            bool taken_before = !exists(fallback + "game.sav");
            load_as(dir + "/" + c.folder + "/game.gb", c.type, c.ram_code, c.title);
            gbm->gb.Emulator.Timer = {};
            std::string said = load_saves();
            std::string own = kept_name("game.sav", cart(c.type, c.ram_code, c.title));
            std::string own_clock = kept_name("game.rtc", cart(c.type, c.ram_code, c.title));
            std::vector<uint8_t> all = ram();
            std::vector<uint8_t> first(all.begin(), all.begin() + 0x2000);
            EXPECT_EQ(first == old, c.result == ADOPTS) << said;
            switch (c.result) {
            case BESIDE:
                EXPECT_EQ(said, "");
                break;
            case MISFIT:
                EXPECT_NE(said.find("[!]game.sav in " + where + " is left as it is: it does not fit this cartridge.\n"),
                          std::string::npos)
                    << said;
                EXPECT_NE(said.find("[!]game.rtc in " + where +
                                    " is left as it is: game.sav beside it does not fit this cartridge.\n"),
                          std::string::npos)
                    << said;
                break;
            case CLOCK_MISFIT:
                EXPECT_NE(said.find("[!]game.sav in " + where +
                                    " is left as it is: game.rtc beside it does not fit this cartridge.\n"),
                          std::string::npos)
                    << said;
                break;
            case ADOPTS:
                EXPECT_EQ(said, "game.sav in " + where + " is adopted as this cartridge's save, renamed " + own +
                                    ".\nLoading SRAM... Done!\ngame.rtc in " + where +
                                    " is adopted as this cartridge's save, renamed " + own_clock +
                                    ".\nLoading rtc data... ");
                EXPECT_EQ(gbm->gb.Emulator.Timer.days, 300u);
                EXPECT_EQ(tu_read_bytes(fallback + own), old);
                EXPECT_EQ(tu_read_bytes(fallback + own_clock), old_clock);
                break;
            case OWN:
                EXPECT_EQ(said, "[!]game.sav can't be written (its folder is read-only): it is kept in " + where +
                                    " as " + own +
                                    ".\n[!]game.rtc can't be written (its folder is read-only): it is kept in " +
                                    where + " as " + own_clock + ".\n");
                break;
            }
            // The plain files are there until taken, and are never written by another cartridge.
            EXPECT_EQ(!exists(fallback + "game.sav"), taken_before || c.result == ADOPTS);
            EXPECT_EQ(!exists(fallback + "game.rtc"), taken_before || c.result == ADOPTS);
            if (c.result != ADOPTS) {
                set_ram(std::vector<uint8_t>(ram().size(), 0x77));
                SRAM_Save(gbm);
                RTC_Save(gbm);
            }
            if (exists(fallback + "game.sav")) {
                EXPECT_EQ(tu_read_bytes(fallback + "game.sav"), old);
                EXPECT_EQ(tu_read_bytes(fallback + "game.rtc"), old_clock);
            }
            tu_unload();
        }

        // A cartridge with a save of its own there does not look at a plain one again.
        std::vector<uint8_t> another = pattern(0x2000, 31);
        write_file(fallback + "game.sav", another);
        load_as(dir + "/y/game.gb", 0x10, 2, "CART Y");
        std::string said = load_saves();
        EXPECT_EQ(said.find("adopted"), std::string::npos) << said;
        EXPECT_EQ(ram(), old);
        EXPECT_EQ(tu_read_bytes(fallback + "game.sav"), another);
        tu_unload();
    }));
    EXPECT_TRUE(exists(dir + "/w/game.sav"));
}

TEST_F(SaveCases, BytesAfterTheRamImageAreKept)
{
    struct Case {
        uint8_t type, ram_code;
        size_t image, trailer;
    } cases[] = {{0x10, 2, 0x2000, 48}, {0x10, 3, 0x8000, 44}, {0x06, 0, 512, 16}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trailer);
        std::string sav = dir + "/games/game.sav";
        std::vector<uint8_t> old = pattern(c.image + c.trailer, 11);
        write_file(sav, old);
        load_as(dir + "/games/game.gb", c.type, c.ram_code);
        load_saves();
        for (u32 b = 0; b < gbm->gb.Emulator.RAM_Banks; b++)
            memset(gbm->gb.Memory.ExternRAM[b], 0x5A, c.image < 0x2000 ? c.image : 0x2000);
        SRAM_Save(gbm);
        std::vector<uint8_t> file = tu_read_bytes(sav);
        ASSERT_EQ(file.size(), old.size());
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.begin() + c.image), std::vector<uint8_t>(c.image, 0x5A));
        EXPECT_EQ(std::vector<uint8_t>(file.begin() + c.image, file.end()),
                  std::vector<uint8_t>(old.begin() + c.image, old.end()));
        tu_unload();
    }
}

TEST_F(SaveCases, FullDiskKeepsTheOldSave)
{
    std::string disk = dir + "/games";
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
        GTEST_SKIP() << "a small tmpfs cannot be mounted here (needs root): " << strerror(errno);
    std::string sav = disk + "/game.sav";
    std::vector<uint8_t> old = pattern(0x2000, 12);
    write_file(sav, old);
    // Fill what is left.
    int fd = open((disk + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    std::vector<uint8_t> block(4096, 0xEE);
    while (fd >= 0 && write(fd, block.data(), block.size()) > 0) {
    }
    if (fd >= 0)
        close(fd);
    load_as(disk + "/game.gb");
    load_saves();
    set_ram(pattern(0x2000, 13));
    int errors = console_error_count();
    SRAM_Save(gbm);
    SRAM_Save(gbm);
    EXPECT_EQ(console_error_count(), errors + 1);
    EXPECT_EQ(console_last_error(), "Couldn't save SRAM to " + sav + ": No space left on device.");
    EXPECT_EQ(tu_read_bytes(sav), old);
    EXPECT_TRUE(others(disk, {"game.sav", "filler"}).empty());
}

TEST_F(SaveCases, KillDuringASaveLeavesTheOldOrTheNewFile)
{
    std::string sav = dir + "/games/game.sav";
    load_as(dir + "/games/game.gb", 0x03, 4);  // 16 banks: 128 KiB
    const size_t size = 16 * 0x2000;
    set_ram(std::vector<uint8_t>(size, 0));
    SRAM_Save(gbm);
    srand(12345);
    for (int round = 0; round < 20; round++) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (uint8_t v = 1;; v++) {
                set_ram(std::vector<uint8_t>(size, v));
                SRAM_Save(gbm);
            }
        }
        usleep(1000 + rand() % 20000);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        std::vector<uint8_t> file = tu_read_bytes(sav);
        ASSERT_EQ(file.size(), size) << "round " << round;
        EXPECT_EQ(file, std::vector<uint8_t>(size, file[0])) << "a mixed file after round " << round;
        // What a killed save left behind goes with the next save.
        SRAM_Save(gbm);
        std::vector<std::string> left = others(dir + "/games", {"game.sav"});
        EXPECT_TRUE(left.empty()) << "round " << round << ": " << (left.empty() ? "" : left[0]);
    }
}

TEST_F(SaveCases, TheGameIsSavedAFewSecondsAfterItLastChangedItsRam)
{
    std::string image = dir + "/games/game.gb";
    write_file(image, cart(0x10, 2));  // MBC3 with clock and battery RAM
    std::string sav = dir + "/games/game.sav", rtc = dir + "/games/game.rtc";
    ASSERT_EQ(GB_MachineLoadFile(gbm, image.c_str(), 1), GB_LOAD_OK);
    GB_MachinePowerOn(gbm);
    u32 t = 100000;
    gbm->gb.Memory.ExternRAM[0][6] = 0;
    GB_MachineAutoSave(gbm, t);
    gbm->gb.Memory.ExternRAM[0][5] = 0x42;
    for (u32 ms = 500; ms < GB_AUTOSAVE_QUIET_MS; ms += 500)
        GB_MachineAutoSave(gbm, t + ms);
    EXPECT_FALSE(exists(sav)) << "saved before the game was quiet for a while";
    GB_MachineAutoSave(gbm, t + 500 + GB_AUTOSAVE_QUIET_MS);
    ASSERT_TRUE(exists(sav));
    EXPECT_EQ(tu_read_bytes(sav)[5], 0x42);
    EXPECT_TRUE(exists(rtc));

    // A game that never stops writing is saved all the same.
    t += 10000;
    u32 ms = 0;
    for (; ms <= GB_AUTOSAVE_LONGEST_MS + 1000 && tu_read_bytes(sav)[6] == 0; ms += 500) {
        gbm->gb.Memory.ExternRAM[0][6] = (uint8_t)(1 + ms / 500);
        GB_MachineAutoSave(gbm, t + ms);
    }
    EXPECT_NE(tu_read_bytes(sav)[6], 0);
    EXPECT_GE(ms, (u32)GB_AUTOSAVE_LONGEST_MS - 1000);

    // The program setting its clock counts as a change.
    unlink(rtc.c_str());
    t += 100000;
    GB_MachineAutoSave(gbm, t);
    GB_MemWrite8(gbm, 0x0000, 0x0A);  // RAM and clock on
    GB_MemWrite8(gbm, 0x4000, 0x09);  // minutes
    GB_MemWrite8(gbm, 0xA000, 33);
    GB_MachineAutoSave(gbm, t + 500);
    GB_MachineAutoSave(gbm, t + 1000 + GB_AUTOSAVE_QUIET_MS);
    std::vector<uint8_t> clock = tu_read_bytes(rtc);
    ASSERT_EQ(clock.size(), 28u);
    EXPECT_EQ(clock[4], 33);

    // Nothing changed: nothing written.
    unlink(sav.c_str());
    for (u32 later = 0; later < 2 * GB_AUTOSAVE_LONGEST_MS; later += 500)
        GB_MachineAutoSave(gbm, t + 20000 + later);
    EXPECT_FALSE(exists(sav));
    GB_MachineStop(gbm, 0);
}
