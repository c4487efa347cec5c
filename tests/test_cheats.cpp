// Cheat codes (GameShark, Game Genie), their .cht file, and input scripts recorded and replayed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/input_script.h"
#include "testutil.h"
#include "vantle/debugger.h"
#include "vantle/files.h"
#include "vantle/machine.h"
#include "vantle/state.h"

namespace {

// A Game Genie code for value, address and (>= 0) the old byte, by the adapter's scheme.
std::string genie(int value, int address, int compare = -1)
{
    int a = address ^ 0xF000;
    char text[16];
    if (compare < 0) {
        snprintf(text, sizeof(text), "%02X%X-%02X%X", value, (a >> 8) & 0xF, a & 0xFF, (a >> 12) & 0xF);
        return text;
    }
    int x = (compare ^ 0xBA) & 0xFF;
    int enc = ((x << 2) | (x >> 6)) & 0xFF;
    snprintf(text, sizeof(text), "%02X%X-%02X%X-%X0%X", value, (a >> 8) & 0xF, a & 0xFF, (a >> 12) & 0xF, enc >> 4,
             enc & 0xF);
    return text;
}

u8 peek(u32 address) { return GB_Debug_ReadMemory(gbm, address); }

// MBC1, four banks. Each pass reads 0x0200 (bank 0), 0x4100 in banks 1 and 2, runs the
// routines at 0x4200 (bank 2) and 0x0300 (bank 0), and stores what it got at 0xC000-0xC004.
std::vector<uint8_t> genie_cartridge()
{
    fx::Options o;
    o.cart_type = 0x01;
    o.rom_size_code = 0x01;
    fx::Fixture f(o);
    f.db({0x31, 0xF0, 0xDF});  // ld sp,0xDFF0
    f.label("loop");
    f.db({0xFA, 0x00, 0x02, 0xEA, 0x00, 0xC0});  // ld a,(0x0200); ld (0xC000),a
    f.db({0x3E, 0x01, 0xEA, 0x00, 0x20});        // bank 1
    f.db({0xFA, 0x00, 0x41, 0xEA, 0x01, 0xC0});  // ld a,(0x4100); ld (0xC001),a
    f.db({0x3E, 0x02, 0xEA, 0x00, 0x20});        // bank 2
    f.db({0xFA, 0x00, 0x41, 0xEA, 0x02, 0xC0});  // ld a,(0x4100); ld (0xC002),a
    f.db({0xCD, 0x00, 0x42, 0xEA, 0x03, 0xC0});  // call 0x4200; ld (0xC003),a
    f.db({0xCD, 0x00, 0x03, 0xEA, 0x04, 0xC0});  // call 0x0300; ld (0xC004),a
    f.jp("loop");
    f.org(0x0200).db({0x12});
    f.org(0x0300).db({0x3E, 0x21, 0xC9});  // ld a,0x21; ret
    f.org(0x4100).db({0x34});
    f.org(0x8100).db({0x56});
    f.org(0x8200).db({0x3E, 0x11, 0xC9});  // ld a,0x11; ret
    return f.build();
}

// MBC1 with four RAM banks. Each pass copies 0xC100, when it is not 0, to 0xC101 and clears 0xC100; it maps
// work RAM bank 3 (colour hardware) and copies 0xD000 to 0xC200.
std::vector<uint8_t> shark_cartridge()
{
    fx::Options o;
    o.cart_type = 0x03;
    o.ram_size_code = 0x03;
    o.cgb_flag = 0x80;
    fx::Fixture f(o);
    f.db({0x31, 0xF0, 0xDF});        // ld sp,0xDFF0
    f.db({0x3E, 0x03, 0xE0, 0x70});  // SVBK = 3
    f.label("loop");
    f.db({0xFA, 0x00, 0xC1, 0xB7});  // ld a,(0xC100); or a
    f.jr(fx::Z, "seen");
    f.db({0xEA, 0x01, 0xC1});        // ld (0xC101),a
    f.db({0xAF, 0xEA, 0x00, 0xC1});  // xor a; ld (0xC100),a
    f.label("seen");
    f.db({0xFA, 0x00, 0xD0, 0xEA, 0x00, 0xC2});  // ld a,(0xD000); ld (0xC200),a
    f.jp("loop");
    return f.build();
}

void run_steps(u32 steps)
{
    gb_run_limits l = GB_RunLimitsNone();
    l.steps = steps;
    GB_MachineRun(gbm, &l);
}

class Cheats : public ::testing::Test {
protected:
    void TearDown() override
    {
        GB_CheatsClear(gbm);
        tu_unload();
    }
};

}  // namespace

TEST(CheatCodes, GameGenieSchemeDecodes)
{
    // 00A-17B-C49: new byte 00, address 0xBA17 ^ 0xF000, old byte ror2(0xC9) ^ 0xBA.
    std::string normal, why;
    ASSERT_TRUE(GB_CheatCheck("00a-17b-c49", &normal, &why)) << why;
    EXPECT_EQ(normal, "00A-17B-C49");
    ASSERT_TRUE(GB_CheatCheck("00A17BC49", &normal, &why)) << why;
    EXPECT_EQ(normal, "00A-17B-C49");
    ASSERT_TRUE(GB_CheatCheck(" 010238cd ", &normal, &why)) << why;
    EXPECT_EQ(normal, "010238CD");
    EXPECT_EQ(genie(0x00, 0x4A17, 0xC8), "00A-17B-C09");  // the same fields, H written as 0
}

TEST(CheatCodes, MalformedCodesAreRefusedWithTheReason)
{
    struct Case {
        const char* code;
        const char* reason;
    };
    const Case cases[] = {
        {"", "empty"},
        {"   ", "empty"},
        {"G10238CD", "character 1 ('G') is not a hexadecimal digit"},
        {"0102 38CD", "character 5 (a blank) is not a hexadecimal digit"},
        {"010238C\x01", "character 8 (byte 0x01) is not a hexadecimal digit"},
        {"0102", "this one has 4"},
        {"01-0238CD", "this one has 8"},
        {"00A17-BC49", "dashes go after the 3rd and the 6th digit"},
        {"00A-17BC49", "dashes go after the 3rd and the 6th digit"},
        {"00A--17B", "dashes go after the 3rd and the 6th digit"},
        {"020238CD", "the type 02 (digits 1-2) is not a GameShark type"},
        {"A00238CD", "the type A0"},
        {"01023812", "the address 0x1238"},
        {"010200FF", "the address 0xFF00"},
        {"010200E0", "the address 0xE000"},
        {"810200C1", "not cartridge RAM"},
        {"920200C1", "not in the switched work RAM"},
        {"00A-173", "digit 6 ('3') makes the address 0xCA17"},
        {"0123456789ABC", "too long"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(GB_CheatCheck(c.code, nullptr, &why)) << c.code;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.code << ": " << why;
    }
    // A refused code is not added.
    std::string why;
    EXPECT_EQ(GB_CheatAdd(gbm, "XYZ", "bad", 1, &why), -1);
    EXPECT_EQ(GB_CheatCount(gbm), 0);
}

TEST_F(Cheats, GameGeniePatchesReadsOfEveryBank)
{
    ASSERT_TRUE(tu_load(genie_cartridge(), HW_GB));
    tu_run_frames(2);
    EXPECT_EQ(peek(0xC000), 0x12);
    EXPECT_EQ(peek(0xC001), 0x34);
    EXPECT_EQ(peek(0xC002), 0x56);
    EXPECT_EQ(peek(0xC003), 0x11);
    EXPECT_EQ(peek(0xC004), 0x21);

    std::string why;
    ASSERT_GE(GB_CheatAdd(gbm, genie(0x99, 0x4100).c_str(), "both banks", 1, &why), 0) << why;
    ASSERT_GE(GB_CheatAdd(gbm, genie(0x77, 0x4201).c_str(), "code in bank 2", 1, &why), 0) << why;
    ASSERT_GE(GB_CheatAdd(gbm, genie(0xAB, 0x0200).c_str(), "bank 0", 1, &why), 0) << why;
    ASSERT_GE(GB_CheatAdd(gbm, genie(0x3C, 0x0301).c_str(), "code in bank 0", 1, &why), 0) << why;
    tu_run_frames(2);
    EXPECT_EQ(peek(0xC000), 0xAB);
    EXPECT_EQ(peek(0xC001), 0x99);  // six digits: every bank at 0x4100
    EXPECT_EQ(peek(0xC002), 0x99);
    EXPECT_EQ(peek(0xC003), 0x77);  // an instruction's operand fetched from ROM
    EXPECT_EQ(peek(0xC004), 0x3C);
    // The debugger reads what the CPU reads.
    EXPECT_EQ(peek(0x0200), 0xAB);

    // Switched off, the ROM reads as it is again.
    for (int i = 0; i < GB_CheatCount(gbm); i++)
        GB_CheatSwitch(gbm, i, 0);
    tu_run_frames(2);
    EXPECT_EQ(peek(0xC000), 0x12);
    EXPECT_EQ(peek(0xC001), 0x34);
    EXPECT_EQ(peek(0xC002), 0x56);
    EXPECT_EQ(peek(0xC003), 0x11);
    EXPECT_EQ(peek(0xC004), 0x21);
}

TEST_F(Cheats, GameGenieOldByteChoosesTheBank)
{
    ASSERT_TRUE(tu_load(genie_cartridge(), HW_GB));
    std::string why;
    // Bank 2 holds 0x56 at 0x4100, bank 1 0x34: only bank 2 matches.
    ASSERT_GE(GB_CheatAdd(gbm, genie(0x99, 0x4100, 0x56).c_str(), "", 1, &why), 0) << why;
    tu_run_frames(2);
    EXPECT_EQ(peek(0xC001), 0x34);
    EXPECT_EQ(peek(0xC002), 0x99);
    // An old byte that no bank holds patches nothing.
    GB_CheatsClear(gbm);
    ASSERT_GE(GB_CheatAdd(gbm, genie(0x99, 0x4100, 0x57).c_str(), "", 1, &why), 0) << why;
    tu_run_frames(2);
    EXPECT_EQ(peek(0xC001), 0x34);
    EXPECT_EQ(peek(0xC002), 0x56);
}

TEST_F(Cheats, GameSharkWritesEachFrame)
{
    ASSERT_TRUE(tu_load(shark_cartridge(), HW_GBC));
    tu_run_frames(2);
    const u8* bank0 = GB_MachineCartRAM(gbm, 0);
    const u8* bank1 = GB_MachineCartRAM(gbm, 1);
    ASSERT_TRUE(bank0 && bank1);
    const u8 bank0_before = bank0[5];
    std::string why;
    ASSERT_GE(GB_CheatAdd(gbm, "014200C1", "work RAM", 1, &why), 0) << why;
    ASSERT_GE(GB_CheatAdd(gbm, "817705A0", "cartridge RAM bank 1", 1, &why), 0) << why;
    ASSERT_GE(GB_CheatAdd(gbm, "935500D0", "work RAM bank 3", 1, &why), 0) << why;
    ASSERT_GE(GB_CheatAdd(gbm, "016680FF", "high RAM", 1, &why), 0) << why;
    for (int frame = 0; frame < 3; frame++) {
        GB_Debug_WriteMemory(gbm, 0xC101, 0x00);
        GB_MachineRunFrame(gbm);
        EXPECT_EQ(peek(0xC100), 0x42) << frame;  // written at the frame's end
        EXPECT_EQ(peek(0xFF80), 0x66) << frame;
        EXPECT_EQ(bank1[5], 0x77) << frame;
        EXPECT_EQ(bank0[5], bank0_before) << frame;
        run_steps(20);
        EXPECT_EQ(peek(0xC100), 0x00) << frame;  // the game cleared it
        EXPECT_EQ(peek(0xC101), 0x42) << frame;  // after seeing the written value
        EXPECT_EQ(peek(0xC200), 0x55) << frame;
        GB_Debug_WriteMemory(gbm, 0xFF80, 0x00);
    }
    GB_CheatSwitch(gbm, 0, 0);
    GB_Debug_WriteMemory(gbm, 0xC101, 0x00);
    GB_MachineRunFrame(gbm);
    EXPECT_EQ(peek(0xC100), 0x00);
    run_steps(20);
    EXPECT_EQ(peek(0xC101), 0x00);
}

TEST_F(Cheats, ListKeepsNamesAndSwitches)
{
    ASSERT_TRUE(tu_load(shark_cartridge(), HW_GBC));
    std::string why;
    EXPECT_EQ(GB_CheatAdd(gbm, "014200c1", "lives\x1b[31m", 1, &why), 0);
    EXPECT_EQ(GB_CheatAdd(gbm, "01a-17b", std::string(200, 'x').c_str(), 0, &why), 1);
    std::string code, name;
    int on = -1;
    ASSERT_TRUE(GB_CheatGet(gbm, 0, &code, &name, &on));
    EXPECT_EQ(code, "014200C1");
    EXPECT_EQ(name, "lives.[31m");  // printable only
    EXPECT_EQ(on, 1);
    ASSERT_TRUE(GB_CheatGet(gbm, 1, &code, &name, &on));
    EXPECT_EQ(code, "01A-17B");
    EXPECT_EQ(name.size(), (size_t)GB_CHEAT_NAME_MAX);
    EXPECT_EQ(on, 0);
    GB_CheatRename(gbm, 1, "jump");
    GB_CheatRemove(gbm, 0);
    ASSERT_EQ(GB_CheatCount(gbm), 1);
    EXPECT_EQ(GB_CheatsToText(gbm), "# Vantle cheats: on or off, the code, its name\noff 01A-17B jump\n");
    EXPECT_FALSE(GB_CheatGet(gbm, 1, &code, &name, &on));
    GB_CheatRemove(gbm, 5);  // no such code: nothing happens
    EXPECT_EQ(GB_CheatCount(gbm), 1);
}

TEST_F(Cheats, ChtTextIsCheckedLineByLine)
{
    ASSERT_TRUE(tu_load(shark_cartridge(), HW_GBC));
    std::string text =
        "\xEF\xBB\xBF# comment\r\n"
        "on 014200C1 Infinite lives\r\n"
        "\n"
        "off 01A-17B-C49   Jump   high  \n"
        "maybe 014200C1 what\n"
        "on\n"
        "on 01ZZ00C1 bad digit\n"
        "on 014200C1 " +
        std::string(300, 'n') +
        "\n"
        "on 014200C1 ok\n";
    text += std::string("on 014200C1 nul\0here\n", 21);
    text += std::string("on 014200C1\0x", 13);  // the last line, without its end, has one too
    std::string report;
    EXPECT_EQ(GB_CheatsFromText(gbm, text.data(), text.size(), &report), 3);
    std::string code, name;
    int on;
    ASSERT_TRUE(GB_CheatGet(gbm, 0, &code, &name, &on));
    EXPECT_EQ(name, "Infinite lives");
    EXPECT_EQ(on, 1);
    ASSERT_TRUE(GB_CheatGet(gbm, 1, &code, &name, &on));
    EXPECT_EQ(code, "01A-17B-C49");
    EXPECT_EQ(name, "Jump   high");
    EXPECT_EQ(on, 0);
    EXPECT_NE(report.find("line 5: 'maybe' is neither on nor off"), std::string::npos) << report;
    EXPECT_NE(report.find("line 6: no code after on"), std::string::npos) << report;
    EXPECT_NE(report.find("line 7: character 3 ('Z')"), std::string::npos) << report;
    EXPECT_NE(report.find("line 8: longer than 256 bytes"), std::string::npos) << report;
    EXPECT_NE(report.find("line 11: a NUL byte"), std::string::npos) << report;
    EXPECT_NE(report.find("line 10: a NUL byte"), std::string::npos) << report;

    // At most GB_CHEAT_MAX codes; a text larger than the file limit is refused whole.
    std::string many;
    for (int i = 0; i < GB_CHEAT_MAX + 5; i++)
        many += "on 014200C1\n";
    EXPECT_EQ(GB_CheatsFromText(gbm, many.data(), many.size(), &report), GB_CHEAT_MAX);
    EXPECT_NE(report.find("the rest are left out"), std::string::npos);
    std::string huge(GB_CHEAT_FILE_MAX + 1, '\n');
    EXPECT_EQ(GB_CheatsFromText(gbm, huge.data(), huge.size(), &report), 0);
    EXPECT_NE(report.find("larger than"), std::string::npos);
}

TEST_F(Cheats, ChtFileBesideTheSave)
{
    std::string dir = tu_temp_dir("cheats_file");
    std::string rom = dir + "/game.gbc";
    std::vector<uint8_t> image = shark_cartridge();
    FILE* f = fopen(rom.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    f = fopen((dir + "/game.cht").c_str(), "wb");
    ASSERT_TRUE(f);
    fputs("on 014200C1 lives\nbroken line\n", f);
    fclose(f);

    console_set_quiet(true);
    console_capture_begin();
    ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 1), GB_LOAD_OK);
    std::string said = console_capture_end();
    GB_MachinePowerOn(gbm);
    EXPECT_EQ(GB_CheatsPath(gbm), dir + "/game.cht");
    ASSERT_EQ(GB_CheatCount(gbm), 1);
    EXPECT_NE(said.find("game.cht, line 2: 'broken' is neither on nor off: the line is left out"), std::string::npos)
        << said;
    GB_MachineRunFrame(gbm);
    EXPECT_EQ(peek(0xC100), 0x42);  // in force from the start

    std::string why;
    ASSERT_GE(GB_CheatAdd(gbm, "00A-17B", "patch", 0, &why), 0);
    ASSERT_TRUE(GB_CheatsSave(gbm, &why)) << why;
    EXPECT_EQ(tu_read_file(dir + "/game.cht"),
              "# Vantle cheats: on or off, the code, its name\non 014200C1 lives\noff 00A-17B patch\n");
    GB_MachineStop(gbm, 0);
    EXPECT_EQ(GB_CheatCount(gbm), 0);  // forgotten with the cartridge

    // Loaded without saves (the runner): no file is read.
    ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 0), GB_LOAD_OK);
    EXPECT_EQ(GB_CheatCount(gbm), 0);
    EXPECT_EQ(GB_CheatsPath(gbm), "");
    EXPECT_FALSE(GB_CheatsSave(gbm, &why));
    tu_remove_tree(dir);
}

TEST(CheatRunner, CheatOptionTakesCodesAndRefusesBadOnes)
{
    std::string dir = tu_temp_dir("cheats_runner");
    std::string rom = dir + "/shark.gbc";
    fx::Options o;
    std::vector<uint8_t> image = shark_cartridge();
    FILE* f = fopen(rom.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "1", "--cheat", "01ZZ00C1", rom}, &out, &err), 2);
    EXPECT_NE(err.find("--cheat 01ZZ00C1: character 3 ('Z') is not a hexadecimal digit"), std::string::npos) << err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "1", "--cheat", rom}, &out, &err), 2);

    // With the code the state after the run holds the written byte (the run ends at a VBlank).
    std::string state = dir + "/after.state";
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "3", "--cheat", "014200C1", "--cheat", "00A-17B", "--save-state",
                               state, rom},
                              &out, &err),
              0)
        << err;
    ASSERT_TRUE(tu_load(image, -1));
    std::string why;
    ASSERT_EQ(GB_StateLoadFile(gbm, state.c_str(), &why), GB_STATE_OK) << why;
    EXPECT_EQ(peek(0xC100), 0x42);
    tu_unload();
    tu_remove_tree(dir);
}

namespace {

// Reads both joypad rows each pass and adds them into 0xC300 and 0xC301: the state
// depends on every key at every moment.
std::vector<uint8_t> joypad_cartridge()
{
    fx::Fixture f;
    f.db({0x31, 0xF0, 0xDF});  // ld sp,0xDFF0
    f.label("loop");
    f.db({0x3E, 0x10, 0xE0, 0x00, 0xF0, 0x00, 0x47});  // P1 = 0x10; ld a,(P1); ld b,a
    f.db({0xFA, 0x00, 0xC3, 0x80, 0xEA, 0x00, 0xC3});  // (0xC300) += b
    f.db({0x3E, 0x20, 0xE0, 0x00, 0xF0, 0x00, 0x47});  // P1 = 0x20; ld a,(P1); ld b,a
    f.db({0xFA, 0x01, 0xC3, 0x80, 0xEA, 0x01, 0xC3});  // (0xC301) += b
    f.jp("loop");
    return f.build();
}

// Keys of a session: taps, holds and several buttons at once.
int session_keys(int frame)
{
    int keys = 0;
    if (frame % 7 < 2)
        keys |= 0x01;  // a
    if (frame >= 10 && frame < 40)
        keys |= 0x10 | 0x80;  // up, left
    if (frame % 13 == 5)
        keys |= 0x08;  // start
    if (frame > 50)
        keys |= 0x22;  // right, b
    return keys;
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

}  // namespace

TEST(InputRecording, RecorderWritesEventsAtTheFrameTheMachineSeesThem)
{
    InputRecorder r;
    input_recorder_begin(&r, "start.state");
    input_recorder_frame(&r, 0x00);
    input_recorder_frame(&r, 0x01);
    input_recorder_frame(&r, 0x01 | 0x400);  // the speed-up key is the host's, not a button
    input_recorder_frame(&r, 0x90);
    input_recorder_frame(&r, 0x00);
    EXPECT_EQ(r.text,
              "# recorded by Vantle: FRAME press|release BUTTON...\n"
              "state start.state\n"
              "1 press a\n"
              "3 release a\n"
              "3 press up left\n"
              "4 release up left\n");
    InputScript script;
    std::string error;
    ASSERT_TRUE(input_script_parse("/some/dir/rec.txt", r.text.data(), r.text.size(), &script, &error)) << error;
    EXPECT_EQ(script.state, "/some/dir/start.state");
    InputPlayer player;
    player.script = &script;
    const int expect[] = {0x00, 0x01, 0x01, 0x90, 0x00, 0x00};
    for (int frame = 0; frame < 6; frame++)
        EXPECT_EQ(input_player_keys(&player, frame), expect[frame]) << frame;
    EXPECT_TRUE(input_player_done(&player));
}

TEST(InputRecording, StateLineIsCheckedAsTheOtherLines)
{
    InputScript script;
    std::string error;
    std::string text = "# start\nstate  my states/a b.state  # where\n0 press a\n";
    ASSERT_TRUE(input_script_parse("rec.txt", text.data(), text.size(), &script, &error)) << error;
    EXPECT_EQ(script.state, "my states/a b.state");
    text = "0 press a\nstate x.state\n";
    EXPECT_FALSE(input_script_parse("rec.txt", text.data(), text.size(), &script, &error));
    EXPECT_EQ(error, "rec.txt:2: the state line must come before the first event");
    text = "state   \n";
    EXPECT_FALSE(input_script_parse("rec.txt", text.data(), text.size(), &script, &error));
    EXPECT_EQ(error, "rec.txt:1: state needs the path of a save state");
}

TEST(InputRecording, RunnerReplaysARecordedSessionExactly)
{
    std::string dir = tu_temp_dir("input_recording");
    std::string rom = dir + "/pad.gb";
    std::vector<uint8_t> image = joypad_cartridge();
    ASSERT_TRUE(write_bytes(rom, image));
    ASSERT_TRUE(tu_load(image, -1));
    tu_run_frames(17);  // a session that starts from a state, not from power-on
    std::string why;
    ASSERT_EQ(GB_StateSaveFile(gbm, (dir + "/rec.state").c_str(), &why), GB_STATE_OK) << why;

    InputRecorder r;
    input_recorder_begin(&r, "rec.state");
    const int frames = 80;
    for (int frame = 0; frame < frames; frame++) {
        GB_MachineSetKeys(gbm, 0, session_keys(frame));
        input_recorder_frame(&r, GB_Input_Get(gbm, 0));
        GB_MachineRunFrame(gbm);
    }
    const u64 recorded = GB_MachineStateHash(gbm);
    const u8 sum0 = peek(0xC300), sum1 = peek(0xC301);
    std::string script = dir + "/rec.txt";
    ASSERT_TRUE(input_recorder_write(&r, script.c_str(), &why)) << why;

    std::string after = dir + "/after.state", out, err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--input", script, "--frames", std::to_string(frames), "--save-state", after,
                               rom},
                              &out, &err),
              0)
        << err;
    ASSERT_TRUE(tu_load(image, -1));
    ASSERT_EQ(GB_StateLoadFile(gbm, after.c_str(), &why), GB_STATE_OK) << why;
    EXPECT_EQ(GB_MachineStateHash(gbm), recorded);
    EXPECT_EQ(peek(0xC300), sum0);
    EXPECT_EQ(peek(0xC301), sum1);

    // One frame off and the replay is not the session.
    std::string shifted = r.text;
    size_t at = shifted.find("\n7 press a\n");
    ASSERT_NE(at, std::string::npos);
    shifted.replace(at, 10, "\n8 press a");
    FILE* f = fopen(script.c_str(), "wb");
    ASSERT_TRUE(f);
    fputs(shifted.c_str(), f);
    fclose(f);
    ASSERT_EQ(tu_run_headless({"--quiet", "--input", script, "--frames", std::to_string(frames), "--save-state", after,
                               rom},
                              &out, &err),
              0)
        << err;
    ASSERT_TRUE(tu_load(image, -1));
    ASSERT_EQ(GB_StateLoadFile(gbm, after.c_str(), &why), GB_STATE_OK) << why;
    EXPECT_NE(GB_MachineStateHash(gbm), recorded);

    // The state line and --load-state do not go together.
    EXPECT_EQ(tu_run_headless({"--quiet", "--input", script, "--load-state", after, rom}, &out, &err), 2);
    EXPECT_NE(err.find("--load-state is not taken with it"), std::string::npos) << err;
    tu_unload();
    tu_remove_tree(dir);
}

TEST(CheatFiles, KeptInTheFallbackFolderWhenTheGamesFolderIsReadOnly)
{
    std::string root = tu_user_temp_dir("cheats-fallback");
    tu_remove_tree(root + "/games");
    tu_remove_tree(root + "/data");
    ASSERT_TRUE(GB_MakeFolder((root + "/games").c_str()));
    ASSERT_TRUE(GB_MakeFolder((root + "/data").c_str()));
    ASSERT_EQ(chown((root + "/data").c_str(), tu_user_uid(), tu_user_gid()), 0);
    std::string rom = root + "/games/game.gbc";
    ASSERT_TRUE(write_bytes(rom, shark_cartridge()));
    ASSERT_EQ(chmod((root + "/games").c_str(), 0555), 0);
    std::string fallback = root + "/data/saves/";
    EXPECT_TRUE(tu_as_user([&] {
        console_set_quiet(true);
        console_set_save_folder(fallback.c_str());
        ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 1), GB_LOAD_OK);
        std::string path = GB_CheatsPath(gbm);
        EXPECT_EQ(path.compare(0, fallback.size() + 5, fallback + "game-"), 0) << path;
        EXPECT_EQ(path.substr(path.size() - 4), ".cht") << path;
        std::string why;
        ASSERT_GE(GB_CheatAdd(gbm, "014200C1", "lives", 1, &why), 0);
        ASSERT_TRUE(GB_CheatsSave(gbm, &why)) << why;
        GB_MachineStop(gbm, 0);
        ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 1), GB_LOAD_OK);
        EXPECT_EQ(GB_CheatCount(gbm), 1);
        EXPECT_EQ(GB_CheatsPath(gbm), path);
        GB_MachineStop(gbm, 0);
    }));
    chmod((root + "/games").c_str(), 0755);
    tu_remove_tree(root + "/games");
    tu_remove_tree(root + "/data");
}
