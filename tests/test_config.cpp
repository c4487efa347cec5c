// Settings file: exact bytes, the reading rules, round trips and damaged files.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>

#include "common/config.h"
#include "common/input_keys.h"
#include "common/screen_filters.h"
#include "common/settings_record.h"
#include "testutil.h"
#include "vantle/files.h"
#include "vantle/host.h"

static const char start_file[] =
    "[General]\r\n"
    "debug_msg_enable=false\r\n"
    "debugger_font_size=10\r\n"
    "debugger_io_window_font_size=5\r\n"
    "screen_size=2\r\n"
    "\r\n"
    "[GameBoy]\r\n"
    "hardware_type=Auto\r\n"
    "serial_device=None\r\n"
    "load_boot_rom=true\r\n"
    "enable_blur=true\r\n"
    "real_colors=false\r\n"
    "gb_palette=#FFFFFFFFFFFF\r\n"
    "\r\n"
    "[Sound]\r\n"
    "channels_enabled=#F\r\n"
    "volume=#40\r\n"
    "mute_sound=false\r\n"
    "\r\n"
    "[Controls]\r\n"
    "P1_A=x\r\n"
    "P1_B=z\r\n"
    "P1_Start=return\r\n"
    "P1_Select=right shift\r\n"
    "P1_Right=right\r\n"
    "P1_Left=left\r\n"
    "P1_Up=up\r\n"
    "P1_Down=down\r\n"
    "SpeedUp=space\r\n"
    "\r\n";

// Everything Config_Load can change, back to its start value.
static void reset_settings(void)
{
    EmulatorConfig = t_host_config{{0, -1, 0, 1, 64.0f, 15, 0xFFFFFF}, {10, 5, 2, 1, 0, 0, 4, 0, 1}};
    GB_MachineSoundOptionsSet(gbm, 64, 15);
    static const int player1[P_NUM_KEYS] = {
        'x', 'z', HOST_KEY_RETURN, HOST_KEY_RSHIFT, HOST_KEY_RIGHT, HOST_KEY_LEFT, HOST_KEY_UP, HOST_KEY_DOWN};
    for (int p = 0; p < 4; p++)
        for (int c = 0; c < P_NUM_KEYS; c++)
            Config_Controls_Set_Key(p, (_key_control_enum_)c, p == 0 ? player1[c] : HOST_KEY_NONE);
    Config_Controls_Set_Key(0, P_KEY_SPEEDUP, HOST_KEY_SPACE);
    menu_set_gb_palette(0xFFFF, 0xFFFF, 0xFFFF);
    Video_EnableBlur(false);
    Video_EnableRealColors(false);
    for (t_window_place& place : WindowPlaces)
        place = t_window_place{0, 0, 0, 0, false};
}

static std::string temp_path(const std::string& name)
{
    // The process ID keeps two runs at the same time off each other's files, and the name does the
    // same for the tests within one run.
    return tu_temp_dir("config") + "/" + name + "_" + std::to_string(getpid()) + ".ini";
}

static void write_file(const std::string& path, const std::string& bytes)
{
    // Binary mode keeps \r\n and zero bytes as given, and truncation drops what an earlier case
    // wrote. The stream closes when the function returns, so the bytes are in the file before the
    // caller loads it.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), (std::streamsize)bytes.size());
}

static bool file_exists(const std::string& path)
{
    struct stat st;
    // stat follows symbolic links, so a link counts as existing only if its target does. Any other
    // stat failure also reads as absent.
    return stat(path.c_str(), &st) == 0;
}

// Names in a folder that start with `prefix`.
static int sound_volume(void)
{
    int volume = -1, channels = -1;
    GB_MachineSoundOptionsGet(gbm, &volume, &channels);
    return volume;
}

static int sound_channels(void)
{
    int volume = -1, channels = -1;
    GB_MachineSoundOptionsGet(gbm, &volume, &channels);
    return channels;
}

class Config : public ::testing::Test {
protected:
    void SetUp() override
    {
        console_set_quiet(true);
        reset_settings();
    }
    // The reset is repeated after the test so that changed globals don't reach other tests in the
    // same program.
    void TearDown() override { reset_settings(); }
};

TEST_F(Config, StartValuesSaveByteForByte)
{
    std::string path = temp_path("start");
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    EXPECT_EQ(tu_read_file(path), std::string(start_file));
    unlink(path.c_str());
}

TEST_F(Config, LoadRules)
{
    struct Case {
        const char* what;
        const char* text;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"screen size above 8", "screen_size=9\r\n", [] { EXPECT_EQ(EmulatorConfig.screen_size, 8); }},
        {"screen size 8", "screen_size=8\r\n", [] { EXPECT_EQ(EmulatorConfig.screen_size, 8); }},
        {"screen size 0", "screen_size=0\r\n", [] { EXPECT_EQ(EmulatorConfig.screen_size, 1); }},
        {"screen size not a number", "screen_size=big\r\n", [] { EXPECT_EQ(EmulatorConfig.screen_size, 1); }},
        {"screen size in range", "screen_size=3\r\n", [] { EXPECT_EQ(EmulatorConfig.screen_size, 3); }},
        {"the = is not checked", "screen_size:3\r\n", [] { EXPECT_EQ(EmulatorConfig.screen_size, 3); }},
        {"first occurrence wins, even inside a word", "xscreen_size=1\r\nscreen_size=3\r\n",
         [] { EXPECT_EQ(EmulatorConfig.screen_size, 1); }},
        {"font size 4", "debugger_font_size=4\r\n", [] { EXPECT_EQ(EmulatorConfig.debugger_font_size, 5); }},
        {"font size 16", "debugger_font_size=16\r\n", [] { EXPECT_EQ(EmulatorConfig.debugger_font_size, 15); }},
        {"io font size with leading blanks", "debugger_io_window_font_size=  12\r\n",
         [] { EXPECT_EQ(EmulatorConfig.debugger_io_win_font_size, 12); }},
        {"huge number does not overflow", "debugger_font_size=99999999999999999999\r\n",
         [] { EXPECT_EQ(EmulatorConfig.debugger_font_size, 15); }},
        {"hardware GB", "hardware_type=GB\r\n", [] { EXPECT_EQ(EmulatorConfig.hardware_type, 0); }},
        {"hardware GBP", "hardware_type=GBP\r\n", [] { EXPECT_EQ(EmulatorConfig.hardware_type, 1); }},
        {"hardware SGB", "hardware_type=SGB\r\n", [] { EXPECT_EQ(EmulatorConfig.hardware_type, 2); }},
        {"hardware SGB2 beats SGB", "hardware_type=SGB2\r\n", [] { EXPECT_EQ(EmulatorConfig.hardware_type, 3); }},
        {"hardware GBC beats GB", "hardware_type=GBC\r\n", [] { EXPECT_EQ(EmulatorConfig.hardware_type, 4); }},
        {"hardware GBA", "hardware_type=GBA\r\n", [] { EXPECT_EQ(EmulatorConfig.hardware_type, 5); }},
        {"hardware wrong case", "hardware_type=gbc\r\n", [] { EXPECT_EQ(EmulatorConfig.hardware_type, -1); }},
        {"serial printer", "serial_device=GBPrinter\r\n", [] { EXPECT_EQ(EmulatorConfig.serial_device, 1); }},
        {"serial unknown", "serial_device=Modem\r\n", [] { EXPECT_EQ(EmulatorConfig.serial_device, 0); }},
        {"true by its first four letters", "debug_msg_enable=truely\r\n",
         [] { EXPECT_EQ(EmulatorConfig.debug_msg_enable, 1); }},
        {"TRUE is false", "debug_msg_enable=TRUE\r\n", [] { EXPECT_EQ(EmulatorConfig.debug_msg_enable, 0); }},
        {"boot ROM off", "load_boot_rom=false\r\n", [] { EXPECT_EQ(EmulatorConfig.load_from_boot_rom, 0); }},
        {"blur off reaches the display", "enable_blur=false\r\n",
         [] {
             EXPECT_EQ(EmulatorConfig.enableblur, 0);
             EXPECT_EQ(blur, 0u);
         }},
        {"real colours on reach the display", "real_colors=true\r\n",
         [] {
             EXPECT_EQ(EmulatorConfig.realcolors, 1);
             EXPECT_NE(realcolors, 0u);
         }},
        {"no enable_blur: the wish stays, the display keeps its own", "screen_size=2\r\n",
         [] {
             EXPECT_EQ(EmulatorConfig.enableblur, 1);
             EXPECT_EQ(blur, 0u);
         }},
        {"palette", "gb_palette=#12345678ABCD\r\n",
         [] {
             u16 r, g, b;
             menu_get_gb_palette(&r, &g, &b);
             EXPECT_EQ(r, 0x1234);
             EXPECT_EQ(g, 0x5678);
             EXPECT_EQ(b, 0xABCD);
         }},
        {"palette without # stays white", "gb_palette=123456789ABC\r\n",
         [] {
             u16 r, g, b;
             menu_get_gb_palette(&r, &g, &b);
             EXPECT_EQ(r, 0xFFFF);
             EXPECT_EQ(g, 0xFFFF);
             EXPECT_EQ(b, 0xFFFF);
         }},
        {"volume without #", "volume=80\r\n", [] { EXPECT_EQ(sound_volume(), 64); }},
        {"volume with #", "volume=#80\r\n", [] { EXPECT_EQ(sound_volume(), 128); }},
        {"channels with #", "channels_enabled=#5\r\n", [] { EXPECT_EQ(sound_channels(), 5); }},
        {"channels without #", "channels_enabled=5\r\nvolume=#20\r\n",
         [] {
             EXPECT_EQ(sound_channels(), 15);
             EXPECT_EQ(sound_volume(), 32);
         }},
        {"longest key name wins", "P1_Select=right shift\r\n",
         [] { EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_SELECT), HOST_KEY_RSHIFT); }},
        {"keypad and function keys", "P3_A=[0]\r\nP4_Down=f1\r\n",
         [] {
             EXPECT_EQ(Config_Controls_Get_Key(2, P_KEY_A), HOST_KEY_KP0);
             EXPECT_EQ(Config_Controls_Get_Key(3, P_KEY_DOWN), HOST_KEY_F1);
         }},
        {"semicolon has its SDL 1.2 name", "P2_B=;\r\n", [] { EXPECT_EQ(Config_Controls_Get_Key(1, P_KEY_B), ';'); }},
        {"value after the next =", "P1_Up = w\r\n",
         [] { EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_UP), HOST_KEY_UP); }},
        {"value right after the next =", "P1_Up =w\r\n", [] { EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_UP), 'w'); }},
        {"unknown key name keeps the key", "P1_A=%\r\n", [] { EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_A), 'x'); }},
        {"empty speed-up removes it", "SpeedUp=\r\n",
         [] { EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_SPEEDUP), HOST_KEY_NONE); }},
        {"no speed-up line keeps space", "P1_A=a\r\n",
         [] { EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_SPEEDUP), HOST_KEY_SPACE); }},
        {"speed-up on tab", "SpeedUp=tab\r\n",
         [] { EXPECT_EQ(Config_Controls_Get_Key(3, P_KEY_SPEEDUP), HOST_KEY_TAB); }},
    };
    std::string path = temp_path("rules");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_settings();
        write_file(path, c.text);
        ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
        c.check();
    }
    unlink(path.c_str());
}

TEST_F(Config, MissingKeysKeepCurrentValues)
{
    EmulatorConfig.screen_size = 3;
    EmulatorConfig.hardware_type = 4;
    EmulatorConfig.load_from_boot_rom = 0;
    Config_Controls_Set_Key(1, P_KEY_START, 'a');
    menu_set_gb_palette(0x1000, 0x2000, 0x3000);
    std::string path = temp_path("missing");
    write_file(path, "[General]\r\n");
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    EXPECT_EQ(EmulatorConfig.screen_size, 3);
    EXPECT_EQ(EmulatorConfig.hardware_type, 4);
    EXPECT_EQ(EmulatorConfig.load_from_boot_rom, 0);
    EXPECT_EQ(Config_Controls_Get_Key(1, P_KEY_START), 'a');
    // The colour is reset to white before the file is read.
    u16 r, g, b;
    menu_get_gb_palette(&r, &g, &b);
    EXPECT_EQ(r, 0xFFFF);
    EXPECT_EQ(g, 0xFFFF);
    EXPECT_EQ(b, 0xFFFF);
    unlink(path.c_str());
}

TEST_F(Config, NoFileOrEmptyFileKeepsEverything)
{
    EmulatorConfig.screen_size = 3;
    std::string path = temp_path("absent");
    unlink(path.c_str());
    // The first start: no error, the console says the defaults are used.
    int errors = console_error_count();
    console_capture_begin();
    EXPECT_EQ(Config_LoadFrom(gbm, path.c_str()), 0);
    EXPECT_EQ(console_capture_end(), path + " not found: the default settings are used.\n");
    EXPECT_EQ(console_error_count(), errors);
    EXPECT_EQ(EmulatorConfig.screen_size, 3);

    write_file(path, "");
    EXPECT_EQ(Config_LoadFrom(gbm, path.c_str()), 0);
    EXPECT_EQ(console_last_error(), "Size of " + path + " is 0!");
    EXPECT_EQ(EmulatorConfig.screen_size, 3);
    unlink(path.c_str());
}

TEST_F(Config, SaveThenLoadReproducesEverySetting)
{
    EmulatorConfig.debug_msg_enable = 1;
    EmulatorConfig.debugger_font_size = 13;
    EmulatorConfig.debugger_io_win_font_size = 7;
    EmulatorConfig.screen_size = 3;
    EmulatorConfig.hardware_type = 3;
    EmulatorConfig.serial_device = 1;
    EmulatorConfig.load_from_boot_rom = 0;
    EmulatorConfig.enableblur = 0;
    EmulatorConfig.realcolors = 1;
    GB_MachineSoundOptionsSet(gbm, 128, 0x9);
    menu_set_gb_palette(0x0102, 0xA0B0, 0xFFFE);
    // Player 1 on other keys, player 2 unassigned, players 3 and 4 partly assigned.
    const int keys[4][P_NUM_KEYS] = {
        {'a', 's', HOST_KEY_KP_ENTER, HOST_KEY_LSHIFT, 'd', HOST_KEY_PAGEDOWN, HOST_KEY_F5, ';'},
        {HOST_KEY_NONE, HOST_KEY_NONE, HOST_KEY_NONE, HOST_KEY_NONE, HOST_KEY_NONE, HOST_KEY_NONE, HOST_KEY_NONE,
         HOST_KEY_NONE},
        {HOST_KEY_KP1, HOST_KEY_NONE, '\\', '"', HOST_KEY_WORLD_95, HOST_KEY_NONE, HOST_KEY_RALT, HOST_KEY_UNDO},
        {HOST_KEY_NONE, '1', HOST_KEY_NONE, HOST_KEY_NONE, HOST_KEY_NONE, HOST_KEY_NONE, HOST_KEY_NONE, '='},
    };
    for (int p = 0; p < 4; p++)
        for (int c = 0; c < P_NUM_KEYS; c++)
            Config_Controls_Set_Key(p, (_key_control_enum_)c, keys[p][c]);
    Config_Controls_Set_Key(0, P_KEY_SPEEDUP, HOST_KEY_NONE);

    std::string path = temp_path("roundtrip");
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    std::string first = tu_read_file(path);
    EXPECT_NE(first.find("SpeedUp=\r\n"), std::string::npos);
    EXPECT_EQ(first.find("P2_"), std::string::npos);

    reset_settings();
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    EXPECT_EQ(EmulatorConfig.debug_msg_enable, 1);
    EXPECT_EQ(EmulatorConfig.debugger_font_size, 13);
    EXPECT_EQ(EmulatorConfig.debugger_io_win_font_size, 7);
    EXPECT_EQ(EmulatorConfig.screen_size, 3);
    EXPECT_EQ(EmulatorConfig.hardware_type, 3);
    EXPECT_EQ(EmulatorConfig.serial_device, 1);
    EXPECT_EQ(EmulatorConfig.load_from_boot_rom, 0);
    EXPECT_EQ(EmulatorConfig.enableblur, 0);
    EXPECT_EQ(EmulatorConfig.realcolors, 1);
    EXPECT_EQ(sound_volume(), 128);
    EXPECT_EQ(sound_channels(), 0x9);
    u16 r, g, b;
    menu_get_gb_palette(&r, &g, &b);
    EXPECT_EQ(r, 0x0102);
    EXPECT_EQ(g, 0xA0B0);
    EXPECT_EQ(b, 0xFFFE);
    for (int p = 0; p < 4; p++)
        for (int c = 0; c < P_NUM_KEYS; c++)
            EXPECT_EQ(Config_Controls_Get_Key(p, (_key_control_enum_)c), keys[p][c])
                << "player " << p + 1 << " control " << c;
    EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_SPEEDUP), HOST_KEY_NONE);

    // And the second save is the same file.
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    EXPECT_EQ(tu_read_file(path), first);
    unlink(path.c_str());
}

// Every setting away from its start value: the whole file, byte for byte, from the
// machine's record and the desktop's alike.
TEST_F(Config, ChangedSettingsSaveByteForByte)
{
    EmulatorConfig.debug_msg_enable = 1;
    EmulatorConfig.debugger_font_size = 14;
    EmulatorConfig.debugger_io_win_font_size = 6;
    EmulatorConfig.screen_size = 1;
    EmulatorConfig.hardware_type = 4;
    EmulatorConfig.serial_device = 1;
    EmulatorConfig.load_from_boot_rom = 0;
    EmulatorConfig.enableblur = 0;
    EmulatorConfig.realcolors = 1;
    EmulatorConfig.mute_sound = 1;
    GB_MachineSoundOptionsSet(gbm, 100, 0x5);
    menu_set_gb_palette(0x0A0B, 0xC0D0, 0x00FF);
    Config_Controls_Set_Key(0, P_KEY_A, 'q');
    Config_Controls_Set_Key(0, P_KEY_DOWN, 'w');
    Config_Controls_Set_Key(1, P_KEY_START, HOST_KEY_SPACE);
    Config_Controls_Set_Key(0, P_KEY_SPEEDUP, HOST_KEY_RETURN);

    static const char expected[] =
        "[General]\r\n"
        "debug_msg_enable=true\r\n"
        "debugger_font_size=14\r\n"
        "debugger_io_window_font_size=6\r\n"
        "screen_size=1\r\n"
        "\r\n"
        "[GameBoy]\r\n"
        "hardware_type=GBC\r\n"
        "serial_device=GBPrinter\r\n"
        "load_boot_rom=false\r\n"
        "enable_blur=false\r\n"
        "real_colors=true\r\n"
        "gb_palette=#0A0BC0D000FF\r\n"
        "\r\n"
        "[Sound]\r\n"
        "channels_enabled=#5\r\n"
        "volume=#64\r\n"
        "mute_sound=true\r\n"
        "\r\n"
        "[Controls]\r\n"
        "P1_A=q\r\n"
        "P1_B=z\r\n"
        "P1_Start=return\r\n"
        "P1_Select=right shift\r\n"
        "P1_Right=right\r\n"
        "P1_Left=left\r\n"
        "P1_Up=up\r\n"
        "P1_Down=w\r\n"
        "P2_Start=space\r\n"
        "SpeedUp=return\r\n"
        "\r\n";
    std::string path = temp_path("changed");
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    EXPECT_EQ(tu_read_file(path), std::string(expected));

    // Loaded again, the file gives the same settings, the palette colour in the machine's record too.
    reset_settings();
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    EXPECT_EQ(EmulatorConfig.mono_colour, 0x0AC000u);
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    EXPECT_EQ(tu_read_file(path), std::string(expected));
    unlink(path.c_str());

    // A file without a palette line leaves the machine's colour white.
    write_file(path, "[GameBoy]\r\n");
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    EXPECT_EQ(EmulatorConfig.mono_colour, 0xFFFFFFu);
    unlink(path.c_str());
}

TEST_F(Config, EveryHardwareAndSerialNameRoundTrips)
{
    std::string path = temp_path("names");
    for (int hw = -1; hw <= 5; hw++) {
        for (int serial = 0; serial <= 1; serial++) {
            EmulatorConfig.hardware_type = hw;
            EmulatorConfig.serial_device = serial;
            ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
            EmulatorConfig.hardware_type = 99;
            EmulatorConfig.serial_device = 99;
            ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
            EXPECT_EQ(EmulatorConfig.hardware_type, hw);
            EXPECT_EQ(EmulatorConfig.serial_device, serial);
        }
    }
    unlink(path.c_str());
}

TEST_F(Config, TruncatedFilesLoadWithinTheirBytes)
{
    // Every prefix of a full file: values cut anywhere, keys at the very end.
    const std::string full = start_file;
    std::string path = temp_path("truncated");
    for (size_t len = 1; len <= full.size(); len++) {
        reset_settings();
        write_file(path, full.substr(0, len));
        ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1) << len;
        EXPECT_GE(EmulatorConfig.screen_size, 1);
        EXPECT_LE(EmulatorConfig.screen_size, 8);
        EXPECT_GE(EmulatorConfig.hardware_type, -1);
        EXPECT_LE(EmulatorConfig.hardware_type, 5);
    }
    // A key with nothing after it, and the palette, sound and key values cut short.
    const char* const cut[] = {
        "screen_size", "gb_palette=#", "gb_palette=#FFFF00", "volume=#", "channels_enabled=#", "SpeedUp",
        "P1_A",        "P1_A="};
    for (const char* text : cut) {
        SCOPED_TRACE(text);
        reset_settings();
        write_file(path, text);
        ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    }
    reset_settings();
    write_file(path, "screen_size");
    Config_LoadFrom(gbm, path.c_str());
    EXPECT_EQ(EmulatorConfig.screen_size, 1);
    write_file(path, "gb_palette=#12345");
    Config_LoadFrom(gbm, path.c_str());
    u16 r, g, b;
    menu_get_gb_palette(&r, &g, &b);
    EXPECT_EQ(r, 0x1234);
    EXPECT_EQ(g, 0x5);
    EXPECT_EQ(b, 0);
    write_file(path, "SpeedUp");
    Config_LoadFrom(gbm, path.c_str());
    EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_SPEEDUP), HOST_KEY_NONE);
    unlink(path.c_str());
}

TEST_F(Config, GarbageLoadsIntoRange)
{
    std::string path = temp_path("garbage");
    srand(1234);
    for (int round = 0; round < 200; round++) {
        std::string bytes;
        int len = 1 + rand() % 400;
        for (int i = 0; i < len; i++) {
            // Mostly text of the file's own words, some raw bytes including zeros.
            static const char* const words[] = {
                "screen_size=", "hardware_type=", "gb_palette=#", "volume=#",    "channels_enabled=#",
                "P1_A=",        "P2_Select=",     "SpeedUp=",     "right shift", "world 9",
                "\r\n",         "true",           "99",           "#FFFF"};
            if (rand() % 3 == 0)
                bytes += words[rand() % (sizeof(words) / sizeof(words[0]))];
            else
                bytes += (char)(rand() & 0xFF);
        }
        reset_settings();
        write_file(path, bytes);
        ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
        ASSERT_GE(EmulatorConfig.screen_size, 1);
        ASSERT_LE(EmulatorConfig.screen_size, 8);
        ASSERT_GE(EmulatorConfig.debugger_font_size, 5);
        ASSERT_LE(EmulatorConfig.debugger_font_size, 15);
        ASSERT_GE(EmulatorConfig.hardware_type, -1);
        ASSERT_LE(EmulatorConfig.hardware_type, 5);
        ASSERT_GE(EmulatorConfig.serial_device, 0);
        ASSERT_LE(EmulatorConfig.serial_device, 1);
        for (int p = 0; p < 4; p++)
            for (int c = 0; c < P_NUM_KEYS; c++) {
                int key = Config_Controls_Get_Key(p, (_key_control_enum_)c);
                ASSERT_GE(key, 0);
                ASSERT_LT(key, HOST_KEY_CODES);
            }
    }
    unlink(path.c_str());
}

TEST_F(Config, FailedSaveLeavesTheOldFile)
{
    std::string path = temp_path("keep");
    std::string folder = tu_temp_dir("config");
    std::string base = path.substr(folder.size() + 1);
    write_file(path, "old settings\r\n");

    // The file size limit makes the write fail part way, as a full disk would.
    int result = -1;
    console_capture_begin();
    ASSERT_TRUE(tu_with_limit(RLIMIT_FSIZE, 64, [&] { result = Config_SaveTo(gbm, path.c_str()); }));
    EXPECT_EQ(console_capture_end(), "Couldn't save the settings to " + path + ": File too large.\n");

    EXPECT_EQ(result, 0);
    EXPECT_EQ(tu_read_file(path), "old settings\r\n");
    EXPECT_EQ(tu_files_starting(folder, base), 1) << "a temporary file was left behind";

    // Without the limit the same save replaces it.
    EXPECT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    EXPECT_EQ(tu_read_file(path), std::string(start_file));
    EXPECT_EQ(tu_files_starting(folder, base), 1);
    unlink(path.c_str());
}

TEST_F(Config, SaveIntoMissingFolderFails)
{
    std::string path = tu_temp_dir("config") + "/no-such-folder/Vantle.ini";
    EXPECT_EQ(Config_SaveTo(gbm, path.c_str()), 0);
    EXPECT_FALSE(file_exists(path));
}

TEST_F(Config, FileBesideTheProgram)
{
    // The test program's folder is writable, so the file lives there.
    const char* folder = GetRunningFolder();
    // Must stop the test here, since building a std::string from a null pointer is undefined.
    ASSERT_NE(folder, nullptr);
    // The name is appended without a slash, so the running folder has to end with one already.
    EXPECT_EQ(Config_FilePath(), std::string(folder) + "Vantle.ini");
    EXPECT_EQ(Config_DataFolder(), std::string(folder));
}

TEST_F(Config, MakeFolderCreatesParents)
{
    std::string base = tu_temp_dir("config") + "/mk" + std::to_string(getpid());
    std::string deep = base + "/a/b/c/";
    // Creates four levels in one call, base included, and accepts the slash at the end.
    EXPECT_TRUE(GB_MakeFolder(deep.c_str()));
    EXPECT_TRUE(file_exists(base + "/a/b/c"));
    EXPECT_TRUE(GB_MakeFolder(deep.c_str()));  // already there
    std::string plain = base + "/file";
    write_file(plain, "x");
    // An existing folder counts as success, but a plain file of that name does not, and nothing
    // can be created below it.
    EXPECT_FALSE(GB_MakeFolder(plain.c_str()));
    EXPECT_FALSE(GB_MakeFolder((plain + "/below").c_str()));
    unlink(plain.c_str());
    // rmdir removes only empty folders, so the file goes first and then the folders from the
    // deepest upwards.
    rmdir((base + "/a/b/c").c_str());
    rmdir((base + "/a/b").c_str());
    rmdir((base + "/a").c_str());
    rmdir(base.c_str());
}

TEST_F(Config, KeyNamesAreSdl12Names)
{
    std::string table = std::string(VANTLE_TESTROMS) + "/../sdl12-keynames.tsv";
    std::ifstream f(table);
    // The table is optional: without it the test is skipped, not failed.
    if (!f)
        GTEST_SKIP() << "SDL 1.2 key name table not found: " << table;
    std::string line;
    int rows = 0;
    while (std::getline(f, line)) {
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        // Each row is a decimal key code, a tab and the name. The name is the whole rest of the
        // line, so blanks in it are kept.
        int code = std::stoi(line.substr(0, tab));
        EXPECT_EQ(std::string(Config_KeyName(code)), line.substr(tab + 1)) << "key " << code;
        rows++;
    }
    // Guards against a shortened table, which would otherwise pass with fewer keys compared.
    EXPECT_EQ(rows, HOST_KEY_CODES);
    // One below and one above the valid codes: both must give the fallback text.
    EXPECT_STREQ(Config_KeyName(-1), "unknown key");
    EXPECT_STREQ(Config_KeyName(HOST_KEY_CODES), "unknown key");
}

TEST_F(Config, SavedThroughALinkAndNeverOverAReadOnlyFile)
{
    std::string folder = tu_user_temp_dir("config") + "/links_" + std::to_string(getpid());
    tu_remove_tree(folder);
    ASSERT_TRUE(GB_MakeFolder((folder + "/real").c_str()));
    std::string real = folder + "/real/Vantle.ini", link = folder + "/Vantle.ini";
    write_file(real, "old\r\n");
    chmod(real.c_str(), 0600);
    ASSERT_EQ(symlink("real/Vantle.ini", link.c_str()), 0);
    ASSERT_EQ(Config_SaveTo(gbm, link.c_str()), 1);
    struct stat st;
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link became a plain file";
    EXPECT_EQ(tu_read_file(real), std::string(start_file));
    EXPECT_EQ(stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // A read-only file stays as it is, and the failure says where and why.
    write_file(real, "mine\r\n");
    chmod(real.c_str(), 0444);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), tu_user_uid(), tu_user_gid()), 0);
        ASSERT_EQ(chown((folder + "/real").c_str(), tu_user_uid(), tu_user_gid()), 0);
    }
    EXPECT_TRUE(tu_as_user([&] {
        console_capture_begin();
        EXPECT_EQ(Config_SaveTo(gbm, link.c_str()), 0);
        EXPECT_EQ(console_capture_end(), "Couldn't save the settings to " + link + ": it is read-only.\n");
    }));
    EXPECT_EQ(tu_read_file(real), "mine\r\n");
    EXPECT_EQ(tu_files_starting(folder + "/real", "Vantle.ini"), 1);
    tu_remove_tree(folder);
}

TEST_F(Config, TemporaryFilesOfAKilledSaveGo)
{
    std::string folder = tu_temp_dir("config") + "/stale_" + std::to_string(getpid());
    tu_remove_tree(folder);
    ASSERT_TRUE(GB_MakeFolder(folder.c_str()));
    std::string path = folder + "/Vantle.ini";
    // A save killed half way: its writer is gone.
    pid_t gone = fork();
    if (gone == 0)
        _exit(0);
    waitpid(gone, nullptr, 0);
    std::string left = path + ".tmp-" + std::to_string((long)gone) + "-AbC123";
    write_file(left, "half");
    // Another program's file with a similar name is not ours to remove.
    std::string other = path + ".tmp-notes";
    write_file(other, "keep");
    // A save of this very process in progress elsewhere is left alone too.
    std::string busy = path + ".tmp-" + std::to_string((long)getppid()) + "-XyZ789";
    write_file(busy, "busy");
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    EXPECT_FALSE(file_exists(left));
    EXPECT_TRUE(file_exists(other));
    EXPECT_TRUE(file_exists(busy));
    tu_remove_tree(folder);
}

// What is at a path, to tell that nothing changed: its kind, its bytes, where a link points.
static std::string snapshot(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    char target[4096];
    ssize_t n = S_ISLNK(st.st_mode) ? readlink(path.c_str(), target, sizeof(target)) : 0;
    if (S_ISLNK(st.st_mode))
        return "link to " + std::string(target, n > 0 ? (size_t)n : 0);
    if (S_ISFIFO(st.st_mode))
        return "pipe";
    return "mode " + std::to_string(st.st_mode & 07777) + ": " + tu_read_file(path);
}

TEST_F(Config, AFileThatCannotBeReadIsKeptAsItIs)
{
    std::string folder = tu_user_temp_dir("config") + "/unreadable_" + std::to_string(getpid());
    tu_remove_tree(folder);
    ASSERT_TRUE(GB_MakeFolder(folder.c_str()));
    if (geteuid() == 0) {
        ASSERT_EQ(chown(folder.c_str(), tu_user_uid(), tu_user_gid()), 0);
    }
    std::string path = folder + "/Vantle.ini";
    // The user's settings, grown past the limit by a long comment.
    std::string big = std::string(start_file) + "screen_size=3\r\n;" + std::string(2 << 20, 'x') + "\r\n";
    // Files of the user who runs the program, which it could replace.
    auto users = [&](mode_t mode) {
        chmod(path.c_str(), mode);
        if (geteuid() == 0) {
            ASSERT_EQ(chown(path.c_str(), tu_user_uid(), tu_user_gid()), 0);
        }
    };
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* reason;
    } cases[] = {
        {"a 2 MiB file",
         [&] {
             write_file(path, big);
             users(0644);
         },
         "it is larger than 1 MiB"},
        {"a pipe", [&] { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); }, "it is not a regular file"},
        {"a loop of links", [&] { ASSERT_EQ(symlink("Vantle.ini", path.c_str()), 0); },
         "Too many levels of symbolic links"},
        {"a file its user may write but not read",
         [&] {
             write_file(path, "[General]\r\nscreen_size=3\r\n");
             users(0200);
         },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tu_remove_tree(path);
        c.make();
        std::string before = snapshot(path);
        // As an ordinary user: root may read any file.
        EXPECT_TRUE(tu_as_user([&] {
            EXPECT_EQ(Config_LoadFrom(gbm, path.c_str()), 0);
            EXPECT_EQ(console_last_error(), path + " couldn't be opened: " + c.reason +
                                                ". The default settings are used, and the settings file will not "
                                                "be overwritten.");
            EXPECT_EQ(EmulatorConfig.screen_size, 2);
            console_capture_begin();
            EXPECT_EQ(Config_SaveTo(gbm, path.c_str()), 0);
            EXPECT_EQ(console_capture_end(), "The settings file " + path +
                                                 " could not be read, so it is not overwritten: the settings of "
                                                 "this session are not saved.\n");
        }));
        EXPECT_EQ(snapshot(path), before);
        EXPECT_EQ(tu_files_starting(folder, "Vantle.ini"), 1) << "a temporary file was left behind";
    }
    // A missing file still gets the settings at the end, as at a first start.
    tu_remove_tree(path);
    EXPECT_EQ(Config_LoadFrom(gbm, path.c_str()), 0);
    EXPECT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    EXPECT_EQ(tu_read_file(path), std::string(start_file));
    // So does one that is readable again.
    write_file(path, big.substr(0, 1000));
    chmod(path.c_str(), 0644);
    EXPECT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    EXPECT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    tu_remove_tree(folder);
}

// ---- time control settings ----

TEST_F(Config, TimeSettingsWrittenWhenChangedAndRead)
{
    std::string path = temp_path("time");
    EmulatorConfig.fast_forward = 8;
    EmulatorConfig.lookahead = 2;
    EmulatorConfig.rewind = 0;
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    std::string text = tu_read_file(path);
    const std::string section = "[Time]\r\nfast_forward_speed=8\r\nlookahead_frames=2\r\nrewind_enabled=false\r\n\r\n";
    ASSERT_GE(text.size(), section.size());
    EXPECT_EQ(text.substr(text.size() - section.size()), section) << "the last section";
    reset_settings();
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    EXPECT_EQ(EmulatorConfig.fast_forward, 8);
    EXPECT_EQ(EmulatorConfig.lookahead, 2);
    EXPECT_EQ(EmulatorConfig.rewind, 0);
    // Out of range: the nearest look-ahead, unlimited for a speed not offered.
    write_file(path, "[Time]\r\nfast_forward_speed=5\r\nlookahead_frames=99\r\nrewind_enabled=true\r\n");
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    EXPECT_EQ(EmulatorConfig.fast_forward, 0);
    EXPECT_EQ(EmulatorConfig.lookahead, 3);
    EXPECT_EQ(EmulatorConfig.rewind, 1);
    write_file(path, "lookahead_frames=-4\r\nfast_forward_speed=2\r\n");
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    EXPECT_EQ(EmulatorConfig.lookahead, 0);
    EXPECT_EQ(EmulatorConfig.fast_forward, 2);
    // Back at the start values the section is not written.
    reset_settings();
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    EXPECT_EQ(tu_read_file(path).find("[Time]"), std::string::npos);
    unlink(path.c_str());
}

// Window places: an older file (none) saves as before, byte for byte; the places read
// come back after every older section, and a damaged value is not taken.
TEST_F(Config, WindowPlacesAfterTheOlderSections)
{
    std::string path = temp_path("places");
    write_file(path, start_file);
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    for (const t_window_place& place : WindowPlaces)
        EXPECT_FALSE(place.known);
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    EXPECT_EQ(tu_read_file(path), std::string(start_file));

    write_file(path, std::string(start_file) +
                         "[Windows]\r\nscreen_x=700\r\nscreen_y=-20\r\ndebugger_x=5\r\ndebugger_y=6\r\n"
                         "console_x=20\r\nconsole_y=600\r\nconsole_w=520\r\nconsole_h=300\r\n\r\n");
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    t_window_place s = Config_WindowPlace(WINDOW_SCREEN, 320, 288);
    EXPECT_TRUE(s.known);
    EXPECT_EQ(s.x, 700);
    EXPECT_EQ(s.y, -20);
    t_window_place c = Config_WindowPlace(WINDOW_CONSOLE, 320, 288);
    EXPECT_EQ(c.x, 20);
    EXPECT_EQ(c.w, 520);
    EXPECT_EQ(c.h, 300);
    ASSERT_EQ(Config_SaveTo(gbm, path.c_str()), 1);
    std::string saved = tu_read_file(path);
    EXPECT_EQ(saved.substr(0, strlen(start_file)), std::string(start_file));
    EXPECT_EQ(saved.substr(strlen(start_file)),
              "[Windows]\r\nscreen_x=700\r\nscreen_y=-20\r\ndebugger_x=5\r\ndebugger_y=6\r\n"
              "console_x=20\r\nconsole_y=600\r\nconsole_w=520\r\nconsole_h=300\r\n\r\n");

    // Only one coordinate, or one far off every screen: the default place.
    write_file(path, std::string(start_file) + "[Windows]\r\nscreen_x=700\r\ndebugger_x=5\r\ndebugger_y=99999999\r\n");
    ASSERT_EQ(Config_LoadFrom(gbm, path.c_str()), 1);
    EXPECT_FALSE(Config_WindowPlace(WINDOW_SCREEN, 320, 288).known);
    EXPECT_FALSE(Config_WindowPlace(WINDOW_DEBUGGER, 320, 288).known);
    unlink(path.c_str());
}

// The first places keep the debugger, the screen (at any scale) and the console apart
// within 1280x1024 (the debugger about 600x820 with its frame, the console 350x320).
TEST_F(Config, DefaultWindowPlacesDoNotOverlap)
{
    for (int scale = 1; scale <= 3; scale++) {
        int sw = 160 * scale, sh = 144 * scale;
        t_window_place d = Config_WindowPlace(WINDOW_DEBUGGER, sw, sh);
        t_window_place s = Config_WindowPlace(WINDOW_SCREEN, sw, sh);
        t_window_place c = Config_WindowPlace(WINDOW_CONSOLE, sw, sh);
        struct Box {
            int x, y, w, h;
        } boxes[3] = {{d.x, d.y, 600, 820}, {s.x, s.y, sw, sh}, {c.x, c.y, 350, 320}};
        for (int i = 0; i < 3; i++) {
            EXPECT_LE(boxes[i].x + boxes[i].w, 1280) << scale;
            EXPECT_LE(boxes[i].y + boxes[i].h, 1024) << scale;
            for (int j = i + 1; j < 3; j++) {
                bool apart = boxes[i].x + boxes[i].w <= boxes[j].x || boxes[j].x + boxes[j].w <= boxes[i].x ||
                             boxes[i].y + boxes[i].h <= boxes[j].y || boxes[j].y + boxes[j].h <= boxes[i].y;
                EXPECT_TRUE(apart) << "windows " << i << " and " << j << " at scale " << scale;
            }
        }
    }
}

// A screen window too wide to stand beside the debugger stays on a 1280-wide screen.
TEST_F(Config, WideScreenWindowStaysOnTheScreen)
{
    t_window_place s = Config_WindowPlace(WINDOW_SCREEN, 256 * 3, 224 * 3);
    EXPECT_LE(s.x + 256 * 3, 1280);
    EXPECT_GE(s.x, 0);
    t_window_place c = Config_WindowPlace(WINDOW_CONSOLE, 256 * 3, 224 * 3);
    EXPECT_LE(c.y + 320, 1024);
}

// The same key for two controls: the other one takes the old key, and the editor is told.
TEST_F(Config, ATakenKeyIsSwapped)
{
    ASSERT_EQ(Config_Controls_Get_Key(0, P_KEY_A), 'x');
    ASSERT_EQ(Config_Controls_Get_Key(0, P_KEY_B), 'z');
    EXPECT_EQ(Config_AssignKey(0, P_KEY_A, 'z'), "z is already used for B: B now takes x.");
    EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_A), 'z');
    EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_B), 'x');
    // A free key: nothing to tell, nothing else changes.
    EXPECT_EQ(Config_AssignKey(0, P_KEY_A, 'q'), "");
    EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_B), 'x');
    // Another player's key, from a control that had none: that one is left without.
    ASSERT_EQ(Config_Controls_Get_Key(1, P_KEY_START), HOST_KEY_NONE);
    EXPECT_EQ(Config_AssignKey(1, P_KEY_START, HOST_KEY_RETURN),
              "return is already used for player 1's Start: "
              "player 1's Start now has no key.");
    EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_START), HOST_KEY_NONE);
    EXPECT_EQ(Config_Controls_Get_Key(1, P_KEY_START), HOST_KEY_RETURN);
    // The speed-up key counts too.
    EXPECT_EQ(Config_AssignKey(0, P_KEY_UP, HOST_KEY_SPACE),
              "space is already used for Speed up: Speed up now takes up.");
    EXPECT_EQ(Config_Controls_Get_Key(0, P_KEY_SPEEDUP), 273);
    // No key is never a clash.
    EXPECT_EQ(Config_AssignKey(2, P_KEY_A, HOST_KEY_NONE), "");
}
