// What is read as a cartridge, boot ROM, save, settings, symbol file, input script or
// picture: only regular files of a sensible size; a pipe, a folder, a device or an
// oversized file is refused at once with the reason, never waited on. The whole
// program is under an alarm: a read that blocks ends it.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/config.h"
#include "common/png.h"
#include "common/screen_filters.h"
#include "common/settings_record.h"
#include "common/zip_load.h"
#include "core/debug.h"
#include "core/instance.h"
#include "core/rom.h"
#include "core/util.h"
#include "testutil.h"

namespace {

enum Kind { FIFO, FOLDER, DEVICE, OVERSIZED, MISSING, EMPTY };

struct KindInfo {
    Kind kind;
    const char* name;
    const char* reason;  // what the message says
};

const KindInfo kinds[] = {
    {FIFO, "a pipe", "it is not a regular file"},
    {FOLDER, "a folder", "it is a folder"},
    {DEVICE, "a device", "it is not a regular file"},
    {OVERSIZED, "an oversized file", "it is larger than"},
    {MISSING, "a missing file", "No such file or directory"},
};

// Puts something of the kind at path; `big` is the size an oversized file gets.
void make(Kind kind, const std::string& path, off_t big)
{
    tu_remove_tree(path);
    switch (kind) {
    case FIFO:
        ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
        break;
    case FOLDER:
        ASSERT_TRUE(GB_MakeFolder(path.c_str()));
        break;
    case DEVICE:
        ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0);
        break;
    case OVERSIZED: {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, big), 0);  // sparse: nothing is written
        close(fd);
        break;
    }
    case MISSING:
        break;
    case EMPTY:
        fclose(fopen(path.c_str(), "wb"));
        break;
    }
}

class Files : public ::testing::Test {
protected:
    std::string dir;
    void SetUp() override
    {
        alarm(120);  // a read that blocks fails the whole program instead of hanging it
        dir = tu_user_temp_dir("files") + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        tu_remove_tree(dir);
        ASSERT_TRUE(GB_MakeFolder(dir.c_str()));
        EmulatorConfig.load_from_boot_rom = 0;
        EmulatorConfig.hardware_type = -1;
    }
    void TearDown() override
    {
        alarm(0);
        tu_unload();
        console_set_boot_folder(nullptr);
        tu_remove_tree(dir);
    }
};

}  // namespace

TEST_F(Files, CartridgeMustBeARegularFileOfCartridgeSize)
{
    for (const KindInfo& k : kinds) {
        SCOPED_TRACE(k.name);
        std::string path = dir + "/game.gb";
        make(k.kind, path, (off_t)GB_MAX_CARTRIDGE_SIZE + 1);
        EXPECT_EQ(GB_MachineLoadFile(gbm, path.c_str(), 1), GB_LOAD_UNREADABLE);
        EXPECT_NE(std::string(GB_MachineLoadError(gbm)).find(k.reason), std::string::npos) << GB_MachineLoadError(gbm);
        EXPECT_EQ(GB_MachineIsLoaded(gbm), 0);
    }
    // The largest real cartridge still loads.
    fx::Options o;
    o.cart_type = 0x19;
    o.rom_size_code = 8;  // 512 banks: 8 MiB
    std::vector<uint8_t> big = fx::Fixture(o).build();
    ASSERT_EQ(big.size(), (size_t)GB_MAX_CARTRIDGE_SIZE);
    std::string path = dir + "/big.gb";
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(big.data(), 1, big.size(), f);
    fclose(f);
    EXPECT_EQ(GB_MachineLoadFile(gbm, path.c_str(), 0), GB_LOAD_OK);
    GB_MachineUnload(gbm);
}

TEST_F(Files, RunnerRefusesAPipeAsCartridgeAtOnce)
{
    std::string path = dir + "/pipe.gb";
    make(FIFO, path, 0);
    std::string err;
    EXPECT_EQ(tu_run_headless_within(60, {"--quiet", path}, nullptr, &err), 2);
    EXPECT_NE(err.find("Couldn't load data from " + path + ": it is not a regular file."), std::string::npos) << err;
}

TEST_F(Files, RunnerRefusesAnInputScriptThatIsNoFileAtOnce)
{
    std::string rom = dir + "/game.gb";
    ASSERT_TRUE(fx::write_image(rom, fx::Fixture().build()));
    // /dev/zero itself: a device that never ends.
    std::string err;
    EXPECT_EQ(tu_run_headless_within(60, {"--quiet", "--input", "/dev/zero", rom}, nullptr, &err), 2);
    EXPECT_NE(err.find("vantle-headless: cannot read the input script /dev/zero: it is not a regular file.\n"),
              std::string::npos)
        << err;
    for (const KindInfo& k : kinds) {
        SCOPED_TRACE(k.name);
        std::string path = dir + "/keys.txt";
        make(k.kind, path, (1 << 20) + 1);
        EXPECT_EQ(tu_run_headless_within(60, {"--quiet", "--input", path, rom}, nullptr, &err), 2);
        EXPECT_NE(err.find("cannot read the input script " + path + ": " + k.reason), std::string::npos) << err;
        if (k.kind == OVERSIZED) {
            EXPECT_NE(err.find("it is larger than 1 MiB."), std::string::npos) << err;
        }
    }
}

TEST_F(Files, RunnerRefusesAPictureThatIsNoFileAtOnce)
{
    std::string rom = dir + "/game.gb";
    ASSERT_TRUE(fx::write_image(rom, fx::Fixture().build()));
    struct Option {
        const char* option;
        const char* says;
    } options[] = {
        {"--camera-image", "cannot use "},
        {"--expect-screen", "cannot read the picture "},
    };
    for (const Option& o : options) {
        for (const KindInfo& k : kinds) {
            SCOPED_TRACE(std::string(o.option) + " " + k.name);
            std::string path = dir + "/picture.png";
            make(k.kind, path, (off_t)PNG_MAX_FILE + 1);
            std::string err;
            EXPECT_EQ(tu_run_headless_within(60, {"--quiet", "--frames", "1", o.option, path, rom}, nullptr, &err), 2);
            EXPECT_NE(err.find(o.says + path + ": " + k.reason), std::string::npos) << err;
        }
    }
}

TEST_F(Files, SymbolFileMustBeARegularFile)
{
    std::string rom = dir + "/game.gb";
    ASSERT_TRUE(fx::write_image(rom, fx::Fixture().build()));
    for (const KindInfo& k : kinds) {
        SCOPED_TRACE(k.name);
        std::string path = dir + "/game.sym";
        make(k.kind, path, (off_t)GB_SYM_MAX_FILE + 1);
        console_capture_begin();
        ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 0), GB_LOAD_OK);
        std::string said = console_capture_end();
        if (k.kind == MISSING) {
            EXPECT_EQ(said.find("Symbol"), std::string::npos) << said;  // the usual case: nothing to say
        } else {
            EXPECT_NE(said.find("Symbol file " + path + " ignored: " + k.reason), std::string::npos) << said;
        }
        EXPECT_EQ(GB_Debug_SymbolsCount(gbm), 0);
        GB_MachineUnload(gbm);
    }
}

TEST_F(Files, ScreenshotNamesPassOverWhateverIsInTheWay)
{
    // Names taken by a pipe (never opened), a dangling link (never written through)
    // and a file that cannot be read.
    std::string folder = dir + "/shots/";
    ASSERT_TRUE(GB_MakeFolder(folder.c_str()));
    ASSERT_EQ(mkfifo((folder + "screenshot0.png").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/nonexistent-folder/elsewhere.png", (folder + "screenshot1.png").c_str()), 0);
    make(EMPTY, folder + "screenshot2.png", 0);
    chmod((folder + "screenshot2.png").c_str(), 0);
    int number = 0;
    EXPECT_EQ(gb_screenshot_next_name(folder, &number), folder + "screenshot3.png");
    EXPECT_EQ(number, 3);
}

TEST_F(Files, BootRomMustBeARegularFile)
{
    std::string boot = dir + "/boot";
    ASSERT_TRUE(GB_MakeFolder(boot.c_str()));
    console_set_boot_folder(boot.c_str());
    EmulatorConfig.load_from_boot_rom = 1;
    for (const KindInfo& k : kinds) {
        if (k.kind == MISSING)
            continue;  // a missing boot ROM is silent
        SCOPED_TRACE(k.name);
        make(k.kind, boot + "/dmg_rom.bin", 1 << 20);
        int errors = console_error_count();
        std::vector<uint8_t> image = fx::Fixture().build();
        u8* buffer = (u8*)malloc(image.size());
        memcpy(buffer, image.data(), image.size());
        EmulatorConfig.hardware_type = HW_GB;
        ASSERT_EQ(GB_MachineLoad(gbm, buffer, (u32)image.size()), GB_LOAD_OK);
        EXPECT_EQ(gbm->gb.Emulator.boot_rom_loaded, 0u);
        EXPECT_EQ(console_error_count(), errors + 1);
        EXPECT_NE(console_last_error().find(boot + "/dmg_rom.bin couldn't be opened: " + k.reason), std::string::npos)
            << console_last_error();
        GB_MachineUnload(gbm);
    }
}

TEST_F(Files, SaveFileMustBeARegularFile)
{
    std::string fallback = dir + "/data/";
    console_set_save_folder(fallback.c_str());
    for (const KindInfo& k : kinds) {
        if (k.kind == MISSING)
            continue;  // the normal first run
        SCOPED_TRACE(k.name);
        std::string sav = dir + "/game.sav";
        make(k.kind, sav, 2 << 20);
        fx::Options o;
        o.cart_type = 0x03;
        o.ram_size_code = 2;
        ASSERT_TRUE(tu_load(fx::Fixture(o).build()));
        std::string image = dir + "/game.gb";
        Cartridge_Set_Filename(gbm, &image[0]);
        console_capture_begin();
        SRAM_Load(gbm);
        std::string said = console_capture_end();
        EXPECT_EQ(said.find("Loading SRAM"), std::string::npos) << said;
        EXPECT_NE(said.find(k.reason), std::string::npos) << said;
        // Whatever it is, it is left alone.
        std::vector<uint8_t> before = k.kind == OVERSIZED ? tu_read_bytes(sav) : std::vector<uint8_t>();
        SRAM_Save(gbm);
        EXPECT_EQ(k.kind == OVERSIZED ? tu_read_bytes(sav) : before, before);
        struct stat st;
        EXPECT_EQ(lstat(sav.c_str(), &st), 0);
        if (k.kind == FIFO) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        } else if (k.kind == FOLDER) {
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        } else if (k.kind == DEVICE) {
            EXPECT_TRUE(S_ISLNK(st.st_mode));
        }
        tu_unload();
        tu_remove_tree(fallback);
    }
    console_set_save_folder(nullptr);
}

TEST_F(Files, SettingsFileMustBeARegularFile)
{
    for (const KindInfo& k : kinds) {
        if (k.kind == MISSING)
            continue;  // the first start, tested with the settings
        SCOPED_TRACE(k.name);
        std::string path = dir + "/Vantle.ini";
        make(k.kind, path, 2 << 20);
        int errors = console_error_count();
        EXPECT_EQ(Config_LoadFrom(gbm, path.c_str()), 0);
        EXPECT_EQ(console_error_count(), errors + 1);
        EXPECT_EQ(console_last_error().find(path + " couldn't be opened: " + k.reason), 0u) << console_last_error();
        // Saving says why it does not, with the path, and leaves it as it is.
        console_capture_begin();
        int saved = Config_SaveTo(gbm, path.c_str());
        std::string said = console_capture_end();
        EXPECT_EQ(saved, 0);
        EXPECT_EQ(said.find("The settings file " + path + " could not be read, so it is not overwritten"), 0u) << said;
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        if (k.kind == OVERSIZED) {
            EXPECT_EQ(st.st_size, 2 << 20);
        } else if (k.kind == FIFO) {
            EXPECT_TRUE(S_ISFIFO(st.st_mode));
        }
    }
}

TEST_F(Files, UnreadableCartridgeSaysPermissionDenied)
{
    std::string path = dir + "/locked.gb";
    std::vector<uint8_t> image = fx::Fixture().build();
    FILE* f = fopen(path.c_str(), "wb");
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    chmod(path.c_str(), 0600);
    chmod(dir.c_str(), 0755);
    if (geteuid() != 0)
        chmod(path.c_str(), 0);  // the owner itself may not read it
    EXPECT_TRUE(tu_as_user([&] {
        EXPECT_EQ(GB_MachineLoadFile(gbm, path.c_str(), 0), GB_LOAD_UNREADABLE);
        EXPECT_STREQ(GB_MachineLoadError(gbm), "Permission denied");
    }));
}

// ---- zipped cartridges

namespace {

struct ZipEntry {
    std::string name;
    std::vector<uint8_t> bytes;
    bool stored;  // else deflated
};

// A zip archive written by libzip, returned as bytes (and left at `path`).
std::vector<uint8_t> make_zip(const std::string& path, const std::vector<ZipEntry>& entries)
{
    unlink(path.c_str());
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return {};
    for (const ZipEntry& e : entries) {
        if (!e.name.empty() && e.name.back() == '/') {
            zip_dir_add(z, e.name.c_str(), 0);
            continue;
        }
        zip_source_t* s = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
        zip_int64_t i = zip_file_add(z, e.name.c_str(), s, 0);
        zip_set_file_compression(z, (zip_uint64_t)i, e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    if (zip_close(z) != 0)
        return {};
    return tu_read_bytes(path);
}

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

}  // namespace

// The first cartridge by name is taken, whatever the order in the archive; the game's files
// are named after the zip, beside it.
TEST(ZipCartridge, FirstCartridgeByNameLoads)
{
    std::string dir = tu_temp_dir("zip_good");
    fx::Options o;
    o.cart_type = 0x03;
    o.ram_size_code = 2;
    o.title = "ZIPPED";
    std::vector<uint8_t> wanted = fx::Fixture(o).build();
    std::vector<uint8_t> other = fx::Fixture().build();
    std::string path = dir + "/game.zip";
    std::vector<uint8_t> zip = make_zip(path, {{"readme.txt", {'h', 'i'}, false},
                                               {"b.gb", other, false},
                                               {"x.gb/", {}, false},
                                               {"A.GBC", wanted, false},
                                               {"c.sgb", other, true}});
    ASSERT_FALSE(zip.empty());
    EXPECT_TRUE(Zip_LooksLikeZip(zip.data(), zip.size()));
    u8* image = nullptr;
    size_t size = 0;
    std::string inner, why;
    ASSERT_TRUE(Zip_ReadCartridge(zip.data(), zip.size(), 8u << 20, &image, &size, &inner, &why)) << why;
    EXPECT_EQ(inner, "A.GBC");
    EXPECT_EQ(std::vector<uint8_t>(image, image + size), wanted);
    free(image);

    console_set_quiet(true);
    EmulatorConfig.hardware_type = HW_GB;
    ASSERT_EQ(Zip_MachineLoadFile(gbm, path.c_str(), 1, &why), GB_LOAD_OK) << why;
    EXPECT_EQ(std::string(gbm->gb.Emulator.Title, 6), "ZIPPED");
    EXPECT_EQ(std::string(gbm->gb.Emulator.save_filename), dir + "/game");
    EXPECT_EQ(gbm->files.cartridge_path, path);
    GB_MachinePowerOn(gbm);
    tu_run_frames(2);
    GB_MachineStop(gbm, 1);
    EXPECT_TRUE(tu_read_bytes(dir + "/game.sav").size() == 0x2000u) << "no game.sav beside the zip";

    // A plain cartridge goes through the ordinary loader.
    write_bytes(dir + "/plain.gb", wanted);
    ASSERT_EQ(Zip_MachineLoadFile(gbm, (dir + "/plain.gb").c_str(), 0, &why), GB_LOAD_OK) << why;
    GB_MachineUnload(gbm);
}

TEST(ZipCartridge, NoCartridgeInside)
{
    std::string dir = tu_temp_dir("zip_none");
    std::string path = dir + "/notes.zip";
    std::vector<uint8_t> zip = make_zip(path, {{"readme.txt", {'h', 'i'}, false}, {"game.gb/", {}, false}});
    ASSERT_FALSE(zip.empty());
    u8* image = nullptr;
    size_t size = 0;
    std::string why;
    EXPECT_FALSE(Zip_ReadCartridge(zip.data(), zip.size(), 8u << 20, &image, &size, nullptr, &why));
    EXPECT_EQ(why, "the zip archive holds no .gb, .gbc or .sgb file");
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(Zip_MachineLoadFile(gbm, path.c_str(), 1, &why), GB_LOAD_UNREADABLE);
    EXPECT_EQ(why, "the zip archive holds no .gb, .gbc or .sgb file");
    EXPECT_FALSE(GB_MachineIsLoaded(gbm));
}

// An entry that inflates past the limit is refused: by its declared size, and, when the
// archive lies about it, as it inflates.
TEST(ZipCartridge, BombIsRefused)
{
    std::string dir = tu_temp_dir("zip_bomb");
    std::vector<uint8_t> zeros(9u << 20, 0);
    std::vector<uint8_t> zip = make_zip(dir + "/bomb.zip", {{"bomb.gb", zeros, false}});
    ASSERT_FALSE(zip.empty());
    ASSERT_LT(zip.size(), 64u << 10);  // deflated zeros: a small archive
    u8* image = nullptr;
    size_t size = 0;
    std::string why;
    EXPECT_FALSE(Zip_ReadCartridge(zip.data(), zip.size(), 8u << 20, &image, &size, nullptr, &why));
    EXPECT_EQ(why, "bomb.gb in the zip archive is larger than 8 MiB");
    EXPECT_EQ(image, nullptr);

    // The same archive claiming 32 KiB in both headers.
    std::vector<uint8_t> liar = zip;
    int patched = 0;
    for (size_t i = 0; i + 30 < liar.size(); i++) {
        bool local = liar[i] == 'P' && liar[i + 1] == 'K' && liar[i + 2] == 3 && liar[i + 3] == 4;
        bool central = liar[i] == 'P' && liar[i + 1] == 'K' && liar[i + 2] == 1 && liar[i + 3] == 2;
        if (!local && !central)
            continue;
        size_t at = i + (local ? 22 : 24);
        liar[at] = 0;
        liar[at + 1] = 0x80;
        liar[at + 2] = 0;
        liar[at + 3] = 0;
        patched++;
    }
    ASSERT_EQ(patched, 2);
    EXPECT_FALSE(Zip_ReadCartridge(liar.data(), liar.size(), 8u << 20, &image, &size, nullptr, &why));
    EXPECT_EQ(image, nullptr);
    EXPECT_NE(why.find("bomb.gb in the zip archive "), std::string::npos) << why;
}

TEST(ZipCartridge, DamagedArchives)
{
    std::string dir = tu_temp_dir("zip_damaged");
    std::vector<uint8_t> cart = fx::Fixture().build();
    std::vector<uint8_t> zip = make_zip(dir + "/game.zip", {{"game.gb", cart, true}});
    ASSERT_FALSE(zip.empty());
    u8* image = nullptr;
    size_t size = 0;
    std::string why;
    // A changed byte in the stored data: the CRC tells.
    std::vector<uint8_t> flipped = zip;
    flipped[30 + 7 + 0x200] ^= 0xFF;
    EXPECT_FALSE(Zip_ReadCartridge(flipped.data(), flipped.size(), 8u << 20, &image, &size, nullptr, &why));
    EXPECT_NE(why.find("game.gb in the zip archive is damaged"), std::string::npos) << why;
    EXPECT_EQ(image, nullptr);
    // Cut short: no central directory.
    std::vector<uint8_t> cut(zip.begin(), zip.begin() + zip.size() / 2);
    EXPECT_FALSE(Zip_ReadCartridge(cut.data(), cut.size(), 8u << 20, &image, &size, nullptr, &why));
    EXPECT_NE(why.find("it is a damaged zip archive"), std::string::npos) << why;
    write_bytes(dir + "/cut.zip", cut);
    EXPECT_EQ(Zip_MachineLoadFile(gbm, (dir + "/cut.zip").c_str(), 1, &why), GB_LOAD_UNREADABLE);
    EXPECT_NE(why.find("it is a damaged zip archive"), std::string::npos) << why;
    EXPECT_FALSE(GB_MachineIsLoaded(gbm));
}

// A file that is no cartridge gets a sentence that says why.
TEST(ZipCartridge, NotACartridgeIsSaidSo)
{
    std::string dir = tu_temp_dir("not_a_cartridge");
    console_set_quiet(true);
    std::string why;
    std::string text = dir + "/letter.gb";
    std::vector<uint8_t> words;
    for (int i = 0; i < 400; i++)
        words.push_back((uint8_t) "Dear friend, this is a letter. "[i % 31]);
    write_bytes(text, words);
    EXPECT_EQ(Zip_MachineLoadFile(gbm, text.c_str(), 1, &why), GB_LOAD_REFUSED);
    EXPECT_EQ(std::string(GB_MachineRefusal(gbm)),
              "This is not a Game Boy cartridge: it has no Nintendo logo, and its header checksum is wrong.");
    std::string tiny = dir + "/tiny.gb";
    write_bytes(tiny, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(Zip_MachineLoadFile(gbm, tiny.c_str(), 1, &why), GB_LOAD_REFUSED);
    EXPECT_EQ(std::string(GB_MachineRefusal(gbm)),
              "The file is too small to be a cartridge (10 bytes; the header alone takes 336).");
    // A real header on a file cut short: what is wrong with it.
    std::vector<uint8_t> cart = fx::Fixture().build();
    cart[0x148] = 1;  // 64 KiB
    u8 sum = 0;
    for (int i = 0x134; i <= 0x14C; i++)
        sum = (u8)(sum - cart[i] - 1);
    cart[0x14D] = sum;
    std::string cut = dir + "/cut.gb";
    write_bytes(cut, cart);
    EXPECT_EQ(Zip_MachineLoadFile(gbm, cut.c_str(), 1, &why), GB_LOAD_REFUSED);
    EXPECT_EQ(std::string(GB_MachineRefusal(gbm)), "The file is smaller (32 KiB) than its header says (64 KiB).");
    EXPECT_FALSE(GB_MachineIsLoaded(gbm));
}

// The runner loads a zipped cartridge, and says why it refuses a file that is none.
TEST(ZipCartridge, RunnerLoadsAZip)
{
    std::string dir = tu_temp_dir("zip_runner");
    std::vector<uint8_t> zip = make_zip(dir + "/game.zip", {{"game.gb", fx::Fixture().build(), false}});
    ASSERT_FALSE(zip.empty());
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "2", dir + "/game.zip"}, &out, &err), 0) << err;
    make_zip(dir + "/notes.zip", {{"notes.txt", {'a'}, false}});
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "2", dir + "/notes.zip"}, &out, &err), 2);
    EXPECT_NE(err.find("the zip archive holds no .gb, .gbc or .sgb file"), std::string::npos) << err;
    write_bytes(dir + "/letter.gb", std::vector<uint8_t>(1000, 'x'));
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "2", dir + "/letter.gb"}, &out, &err), 2);
    EXPECT_NE(err.find("This is not a Game Boy cartridge: it has no Nintendo logo"), std::string::npos) << err;
}
