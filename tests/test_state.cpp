// Save states: a loaded state is the machine at the save, and plays on the same way;
// states of another cartridge, model or format, and damaged ones, are refused and
// leave the running machine alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "common/settings_record.h"
#include "core/instance.h"
#include "core/memory.h"
#include "core/rom.h"
#include "core/sgb.h"
#include "core/sound.h"
#include "core/video.h"
#include "testutil.h"
#include "vantle/state.h"

namespace {

// The rom path is relative to the homebrew folder of the test ROMs. The hardware is both the model
// asked for at load and the one the test then expects to find running.
struct Game {
    const char* rom;
    int hardware;
};

// A monochrome, a colour and a Super Game Boy game.
const Game kGames[] = {
    {"2048gb/2048.gb", HW_GB},
    {"libbet/libbet.gb", HW_GBC},
    {"tobutobugirldeluxe/tobudx.gb", HW_SGB},
};

// Presses a few keys so that the game's state moves (menus, play).
void play(int frames, int seed)
{
    static const int keys[] = {0x08, 0x00, 0x01, 0x00, 0x20, 0x40, 0x00, 0x80, 0x10, 0x02};
    for (int i = 0; i < frames; i++) {
        GB_MachineSetKeys(gbm, 0, keys[(i / 7 + seed) % 10]);
        GB_MachineRunFrame(gbm);
    }
}

u64 frame_hash(void)
{
    u64 h = 0xCBF29CE484222325ull;
    const u16* fb = GB_MachineFrame(gbm);
    for (int i = 0; i < FB_WIDTH * FB_HEIGHT; i++)
        h = (h ^ fb[i]) * 0x100000001B3ull;
    return h;
}

class StateGame : public ::testing::TestWithParam<Game> {};

TEST_P(StateGame, LoadGivesTheMachineOfTheSaveAndPlaysOnAlike)
{
    TU_REQUIRE_TESTROMS();
    const Game& g = GetParam();
    std::vector<uint8_t> image = tu_read_bytes(tu_testroms() + "/homebrew/" + g.rom);
    ASSERT_FALSE(image.empty());
    ASSERT_TRUE(tu_load(image, g.hardware));
    ASSERT_EQ(gbm->gb.Emulator.HardwareType, (u32)g.hardware);
    play(240, 0);

    std::vector<u8> state;
    ASSERT_EQ(GB_StateSave(gbm, &state), GB_STATE_OK);
    // Two hashes: of the state's own contents, and the machine's own over its named parts.
    u64 at_save = GB_StateHash(gbm), machine_at_save = GB_MachineStateHash(gbm);
    // Playing on from the save: the reference.
    play(90, 3);
    u64 played = GB_StateHash(gbm), played_frame = frame_hash(), machine_played = GB_MachineStateHash(gbm);
    ASSERT_NE(played, at_save);
    ASSERT_NE(machine_played, machine_at_save);

    // Elsewhere, then back.
    play(150, 5);
    std::string why;
    ASSERT_EQ(GB_StateLoad(gbm, state.data(), state.size(), &why), GB_STATE_OK) << why;
    EXPECT_EQ(GB_StateHash(gbm), at_save);
    EXPECT_EQ(GB_MachineStateHash(gbm), machine_at_save);
    play(90, 3);
    EXPECT_EQ(GB_StateHash(gbm), played);
    EXPECT_EQ(GB_MachineStateHash(gbm), machine_played);
    EXPECT_EQ(frame_hash(), played_frame);

    // A new load of the cartridge (fresh blocks, random RAM) takes the state as well.
    ASSERT_TRUE(tu_load(image, g.hardware));
    ASSERT_EQ(GB_StateLoad(gbm, state.data(), state.size(), &why), GB_STATE_OK) << why;
    EXPECT_EQ(GB_StateHash(gbm), at_save);
    EXPECT_EQ(GB_MachineStateHash(gbm), machine_at_save);
    tu_unload();
}

INSTANTIATE_TEST_SUITE_P(Homebrew, StateGame, ::testing::ValuesIn(kGames), [](const ::testing::TestParamInfo<Game>& i) {
    return std::string(i.param.hardware == HW_GB ? "Mono" : i.param.hardware == HW_GBC ? "Colour" : "SuperGameBoy");
});

// A small MBC1 cartridge with RAM whose program counts in work RAM and cartridge RAM.
std::vector<uint8_t> counter_cart(uint8_t title_byte, bool colour)
{
    fx::Options o;
    o.cart_type = 0x03;  // MBC1 + RAM + battery
    o.ram_size_code = 0x02;
    if (colour)
        o.cgb_flag = 0x80;
    // Any byte other than 'A' gives COUNTB. The title is the only difference between the two
    // cartridges in the options set here; the program is the same.
    o.title = title_byte == 'A' ? "COUNTA" : "COUNTB";
    fx::Fixture f(o);
    // MBC1 ignores writes to cartridge RAM until 0x0A is written to the 0x0000-0x1FFF range, so
    // this must come before the loop or the counter at 0xA000 would stand still.
    f.db({0x3E, 0x0A, 0xEA, 0x00, 0x00});  // ld a,0x0A; ld (0x0000),a: RAM on
    f.label("loop");
    f.db({0x21, 0x00, 0xC0, 0x34});  // ld hl,0xC000; inc (hl)
    f.db({0x21, 0x00, 0xA0, 0x34});  // ld hl,0xA000; inc (hl)
    f.jr("loop");
    return f.build();
}

// Recomputes the checksum over everything behind the header and stores it in the header. A case
// that edits the payload calls this so that its damage gets past the checksum and reaches the
// check it is aimed at. The state must be at least a header long, since the size is an unsigned
// subtraction.
void set_crc(std::vector<u8>* s)
{
    u32 crc = GB_Crc32(s->data() + GB_STATE_HEADER_SIZE, s->size() - GB_STATE_HEADER_SIZE);
    memcpy(s->data() + GB_STATE_PAYLOAD_CRC_AT, &crc, 4);
}

// Offset of a chunk's bytes in a state.
size_t chunk_at(const std::vector<u8>& s, const char* tag)
{
    // Chunks follow one another behind the header: four bytes of tag, four of length, then the
    // bytes. A chunk at offset 100 with length 20 has its bytes at 108, and the next tag is at
    // 128. The loop stops when no complete tag and length are left.
    for (size_t at = GB_STATE_HEADER_SIZE; at + 8 <= s.size();) {
        u32 len;
        memcpy(&len, &s[at + 4], 4);
        if (memcmp(&s[at], tag, 4) == 0)
            return at + 8;
        at += 8 + len;
    }
    // Zero means the tag was not found; it cannot be a real result, because a chunk's bytes lie
    // behind the header.
    return 0;
}

// Edits the record of a chunk in place and sets the checksum right again.
template <typename R>
void edit(std::vector<u8>* s, const char* tag, void (*change)(R&))
{
    static R r;  // the records are large
    size_t at = chunk_at(*s, tag);
    memcpy(&r, &(*s)[at], sizeof(r));
    change(r);
    memcpy(&(*s)[at], &r, sizeof(r));
    set_crc(s);
}

// Word n of the "MAP " part: the banks behind the record's pointers (ROM 0, ROM 1, cartridge
// RAM, work RAM, video RAM) and the renderer.
void set_map(std::vector<u8>* s, int n, u32 value)
{
    memcpy(&(*s)[chunk_at(*s, "MAP ") + 4 * n], &value, 4);

    set_crc(s);
}

// One way to spoil a good state. The damage function edits the saved bytes in place, and being a
// plain function pointer it takes only lambdas without captures. The load must return the expected
// code and its message must contain the given words.
struct Refusal {
    const char* name;
    void (*damage)(std::vector<u8>*);
    int expected;
    const char* says;  // part of the message
};

const Refusal kRefusals[] = {
    {"magic", [](std::vector<u8>* s) { (*s)[0] = 'X'; }, GB_STATE_NOT_A_STATE, "not a Vantle save state"},
    {"empty", [](std::vector<u8>* s) { s->clear(); }, GB_STATE_NOT_A_STATE, "not a Vantle save state"},
    {"older version", [](std::vector<u8>* s) { (*s)[8] = 2; }, GB_STATE_OTHER_VERSION,
     "made by another version of Vantle (format 2, this one reads 3)"},
    {"model", [](std::vector<u8>* s) { (*s)[12] = HW_GBC; }, GB_STATE_OTHER_MACHINE, "Game Boy Color"},
    {"cartridge", [](std::vector<u8>* s) { (*s)[16] ^= 1; }, GB_STATE_OTHER_CARTRIDGE,
     "another cartridge (\"COUNTA\")"},
    {"header cut", [](std::vector<u8>* s) { s->resize(30); }, GB_STATE_DAMAGED, "damaged"},
    {"payload cut", [](std::vector<u8>* s) { s->resize(s->size() - 1); }, GB_STATE_DAMAGED, "damaged"},
    {"byte flipped", [](std::vector<u8>* s) { (*s)[s->size() / 2] ^= 0x40; }, GB_STATE_DAMAGED, "checksum"},
    {"part missing",
     [](std::vector<u8>* s) {
         memcpy(&(*s)[chunk_at(*s, "SGB ") - 8], "XXXX", 4);
         set_crc(s);
     },
     GB_STATE_DAMAGED, "missing"},
    {"record size",
     [](std::vector<u8>* s) {
         // CORE one byte shorter, the byte handed to an unknown part after it.
         size_t at = chunk_at(*s, "CORE") - 8;
         u32 len;
         memcpy(&len, &(*s)[at + 4], 4);
         len -= 9;
         memcpy(&(*s)[at + 4], &len, 4);
         memcpy(&(*s)[at + 8 + len], "PADX\x01\x00\x00\x00", 8);
         set_crc(s);
     },
     GB_STATE_OTHER_VERSION, "another build"},
    {"PC past 16 bits",
     [](std::vector<u8>* s) {
         gb_context c;
         size_t at = chunk_at(*s, "CORE");
         memcpy(&c, &(*s)[at], sizeof(c));
         c.CPU.Reg16.PC = 0x12345;
         memcpy(&(*s)[at], &c, sizeof(c));
         set_crc(s);
     },
     GB_STATE_DAMAGED, "not valid"},
    {"wave period past 11 bits",
     [](std::vector<u8>* s) {
         static gb_sound_unit snd;  // large
         size_t at = chunk_at(*s, "SND ");
         memcpy(&snd, &(*s)[at], sizeof(snd));
         snd.Chn3.enabled = 1;
         snd.Chn3.freq = 4000;  // a negative period: the wave timer would never catch up
         memcpy(&(*s)[at], &snd, sizeof(snd));
         set_crc(s);
     },
     GB_STATE_DAMAGED, "not valid"},
    // What a crafted state tried: bank numbers past what the cartridge and the model have, a
    // divisor of 0, an index past its table, a counter the LCD's loop would never catch up.
    {"ROM bank past the image", [](std::vector<u8>* s) { set_map(s, 1, 2); }, GB_STATE_DAMAGED, "a ROM bank"},
    {"bank 0 window past the image", [](std::vector<u8>* s) { set_map(s, 0, 0xFFFFFFFFu); }, GB_STATE_DAMAGED,
     "a ROM bank"},
    {"RAM bank past the cartridge's", [](std::vector<u8>* s) { set_map(s, 2, 1); }, GB_STATE_DAMAGED,
     "a cartridge RAM bank"},
    {"work RAM bank of colour hardware", [](std::vector<u8>* s) { set_map(s, 3, 1); }, GB_STATE_DAMAGED,
     "a work RAM bank"},
    {"video RAM bank of colour hardware", [](std::vector<u8>* s) { set_map(s, 4, 1); }, GB_STATE_DAMAGED,
     "a video RAM bank"},
    {"renderer of colour hardware", [](std::vector<u8>* s) { set_map(s, 5, 2); }, GB_STATE_DAMAGED, "the renderer"},
    {"serial clock divisor 0",
     [](std::vector<u8>* s) { edit<gb_context>(s, "CORE", [](gb_context& c) { c.Emulator.serial_total_clocks = 0; }); },
     GB_STATE_DAMAGED, "the serial clock"},
    {"Super Game Boy packet 7 of 7",
     [](std::vector<u8>* s) {
         edit<sgb_info>(s, "SGB ", [](sgb_info& g) {
             g.sending = 1;
             g.currpacket = 7;
             g.numpackets = 7;
         });
     },
     GB_STATE_DAMAGED, "the Super Game Boy packet"},
    {"LCD line end at dot 0",
     [](std::vector<u8>* s) {
         edit<gb_context>(s, "CORE", [](gb_context& c) {
             c.Emulator.LCD.step = 6;  // the end of the line, due at dot 456
             c.Emulator.LCD.next_dot = 0;
         });
     },
     GB_STATE_DAMAGED, "the LCD's timing"},
    {"sprite DMA index past OAM",
     [](std::vector<u8>* s) { edit<gb_context>(s, "CORE", [](gb_context& c) { c.Emulator.OAMDMA.index = 0xA1; }); },
     GB_STATE_DAMAGED, "OAMDMA.index"},
    {"attribute file past the 45",
     [](std::vector<u8>* s) { edit<sgb_info>(s, "SGB ", [](sgb_info& g) { g.curr_ATF = 45; }); }, GB_STATE_DAMAGED,
     "curr_ATF"},
    {"sound level not a number",
     [](std::vector<u8>* s) {
         edit<gb_sound_unit>(s, "SND ", [](gb_sound_unit& u) { u.highpass_left = std::nanf(""); });
     },
     GB_STATE_DAMAGED, "highpass_left"},
    {"SGB joypad count", [](std::vector<u8>* s) { edit<sgb_info>(s, "SGB ", [](sgb_info& g) { g.multiplayer = 3; }); },
     GB_STATE_DAMAGED, "the Super Game Boy players"},
    {"SGB joypad past the count",
     [](std::vector<u8>* s) {
         edit<sgb_info>(s, "SGB ", [](sgb_info& g) {
             g.multiplayer = 2;
             g.current_joypad = 3;
         });
     },
     GB_STATE_DAMAGED, "the Super Game Boy joypad"},
};

class StateRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(StateRefused, TheMachineStaysAsItWas)
{
    const Refusal& r = GetParam();
    ASSERT_TRUE(tu_load(counter_cart('A', false), HW_GB));
    tu_run_frames(5);
    std::vector<u8> state;
    ASSERT_EQ(GB_StateSave(gbm, &state), GB_STATE_OK);
    r.damage(&state);
    tu_run_frames(3);
    u64 before = GB_StateHash(gbm);
    std::string why;
    EXPECT_EQ(GB_StateLoad(gbm, state.data(), state.size(), &why), r.expected);
    EXPECT_NE(why.find(r.says), std::string::npos) << why;
    EXPECT_EQ(GB_StateHash(gbm), before);
    tu_run_frames(2);
    tu_unload();
}

INSTANTIATE_TEST_SUITE_P(Damage, StateRefused, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<Refusal>& i) {
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names: "PC past 16 bits" becomes PC_past_16_bits.
                             std::string n;
                             for (const char* p = i.param.name; *p; p++)
                                 n += isalnum((unsigned char)*p) ? *p : '_';
                             return n;
                         });

TEST(State, EveryFieldOfTheRecordsHasALoadRule)
{
    std::string what;
    EXPECT_TRUE(GB_StateRulesCover(gbm, &what)) << what;
}

// The machine hash and the state come from one description: a change to any field the
// state keeps moves the hash, on each model's records.
TEST(State, MachineHashSeesEveryStoredField)
{
    for (int hw : {HW_GB, HW_SGB, HW_GBC}) {
        fx::Fixture f;
        f.label("loop");
        f.jr("loop");
        ASSERT_TRUE(tu_load(f.build(), hw));
        for (int i = 0; i < 3; i++)
            GB_MachineRunFrame(gbm);
        std::string what;
        EXPECT_TRUE(GB_StateHashCovers(gbm, &what)) << "model " << hw << ": " << what;
        tu_unload();
    }
}

// The pointer fields of a stored record are never used: a crafted one leads nowhere.
TEST(State, PointersInTheFileAreIgnored)
{
    ASSERT_TRUE(tu_load(counter_cart('A', false), HW_GB));
    tu_run_frames(5);
    std::vector<u8> state;
    ASSERT_EQ(GB_StateSave(gbm, &state), GB_STATE_OK);
    const u64 at_save = GB_StateHash(gbm);
    edit<gb_context>(&state, "CORE", [](gb_context& c) {
        const u64 evil = 0x414141414141ull;
        memcpy((void*)&c.Memory.RAM_Curr, &evil, 8);
        memcpy((void*)&c.Memory.ROM_Curr, &evil, 8);
        memcpy((void*)&c.Memory.WorkRAM_Curr, &evil, 8);
        memcpy((void*)&c.Memory.MapperRead, &evil, 8);
        memcpy((void*)&c.Memory.MapperWrite, &evil, 8);
        memcpy((void*)&c.Emulator.DrawScanlineFn, &evil, 8);
        memcpy((void*)&c.Memory.ExternRAM[0], &evil, 8);
    });
    tu_run_frames(3);
    std::string why;
    ASSERT_EQ(GB_StateLoad(gbm, state.data(), state.size(), &why), GB_STATE_OK) << why;
    EXPECT_EQ(GB_StateHash(gbm), at_save);
    EXPECT_EQ(gbm->gb.Memory.RAM_Curr, gbm->gb.Memory.ExternRAM[0]);
    EXPECT_EQ(gbm->gb.Memory.ROM_Curr, gbm->gb.Memory.ROM_Switch[1]);
    tu_run_frames(3);  // the cartridge RAM the program counts in is the bank's own
    tu_unload();
}

// An MMM01 multicart: locked on a game, then a state; the lock comes back with it.
TEST(State, MulticartLockComesBack)
{
    fx::Options o;
    o.cart_type = 0x0D;   // MMM01 + RAM + battery
    o.rom_size_code = 3;  // 16 banks, each starting with its number
    o.ram_size_code = 3;
    fx::Fixture f(o);
    f.label("loop");
    f.jr("loop");
    for (u32 b = 1; b < 16; b++)
        f.org(b * 0x4000).db({int(b), 0});
    std::vector<uint8_t> image = f.build();
    ASSERT_TRUE(tu_load(image, HW_GB));
    GB_MemWrite8(gbm, 0x5000, 0x00);  // bank mask 0xFF
    GB_MemWrite8(gbm, 0x2000, 0x03);  // game at bank 3 + 2
    GB_MemWrite8(gbm, 0x0000, 0x40);  // lock the menu
    ASSERT_EQ(gbm->gb.Emulator.mmm01_unlocked, 0u);
    GB_MemWrite8(gbm, 0x2000, 0x03);
    ASSERT_EQ(GB_MemRead8(gbm, 0x4000), 8u);
    std::vector<u8> state;
    ASSERT_EQ(GB_StateSave(gbm, &state), GB_STATE_OK);
    const u64 at_save = GB_MachineStateHash(gbm);

    ASSERT_TRUE(tu_load(image, HW_GB));  // the menu open again
    ASSERT_EQ(gbm->gb.Emulator.mmm01_unlocked, 1u);
    EXPECT_NE(GB_MachineStateHash(gbm), at_save);
    std::string why;
    ASSERT_EQ(GB_StateLoad(gbm, state.data(), state.size(), &why), GB_STATE_OK) << why;
    EXPECT_EQ(gbm->gb.Emulator.mmm01_unlocked, 0u);
    EXPECT_EQ(GB_MachineStateHash(gbm), at_save);
    GB_MemWrite8(gbm, 0x2000, 0x03);
    EXPECT_EQ(GB_MemRead8(gbm, 0x4000), 8u);
    tu_unload();
}

// Colour hardware in the mode for monochrome games has one work RAM bank, no second VRAM
// bank and the monochrome games' renderer, whatever a state says.
TEST(State, CompatibilityModeHoldsNoColourBanks)
{
    ASSERT_TRUE(tu_load(counter_cart('A', true), HW_GBC));
    tu_run_frames(3);
    std::vector<u8> good;
    ASSERT_EQ(GB_StateSave(gbm, &good), GB_STATE_OK);
    edit<gb_context>(&good, "CORE", [](gb_context& c) {
        c.Emulator.CGBEnabled = 0;
        c.Emulator.gbc_in_gb_mode = 1;
    });
    set_map(&good, 5, 3);  // the monochrome games' renderer
    std::string why;
    const u64 before = GB_StateHash(gbm);
    const struct {
        int word;
        u32 value;
        const char* says;
    } cases[] = {{3, 3, "a work RAM bank"}, {4, 1, "a video RAM bank"}, {5, 2, "the renderer"}};
    for (const auto& c : cases) {
        std::vector<u8> state = good;
        set_map(&state, c.word, c.value);
        EXPECT_EQ(GB_StateLoad(gbm, state.data(), state.size(), &why), GB_STATE_DAMAGED) << c.says;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
        EXPECT_EQ(GB_StateHash(gbm), before);
    }
    EXPECT_EQ(GB_StateLoad(gbm, good.data(), good.size(), &why), GB_STATE_OK) << why;
    tu_unload();
}

TEST(State, AnotherCartridgeAndAnotherModelAreRefused)
{
    ASSERT_TRUE(tu_load(counter_cart('A', true), HW_GBC));
    tu_run_frames(5);
    std::vector<u8> colour;
    ASSERT_EQ(GB_StateSave(gbm, &colour), GB_STATE_OK);
    std::string why;
    // The same cartridge on monochrome hardware.
    ASSERT_TRUE(tu_load(counter_cart('A', true), HW_GB));
    EXPECT_EQ(GB_StateLoad(gbm, colour.data(), colour.size(), &why), GB_STATE_OTHER_MACHINE);
    EXPECT_EQ(why, "The save state was made on the Game Boy Color, this game runs on the Game Boy.");
    // Another cartridge.
    ASSERT_TRUE(tu_load(counter_cart('B', true), HW_GBC));
    EXPECT_EQ(GB_StateLoad(gbm, colour.data(), colour.size(), &why), GB_STATE_OTHER_CARTRIDGE);
    tu_unload();
    EXPECT_EQ(GB_StateLoad(gbm, colour.data(), colour.size(), &why), GB_STATE_NO_GAME);
    std::vector<u8> none;
    EXPECT_EQ(GB_StateSave(gbm, &none), GB_STATE_NO_GAME);
}

// Without the shared games: a small counting cartridge on each kind of machine.
class StateCounters : public ::testing::TestWithParam<int> {};

TEST_P(StateCounters, CountersAndTheWholeMachineComeBack)
{
    int hardware = GetParam();
    ASSERT_TRUE(tu_load(counter_cart('A', hardware == HW_GBC), hardware));
    ASSERT_EQ(gbm->gb.Emulator.HardwareType, (u32)hardware);
    tu_run_frames(4);
    std::vector<u8> state;
    ASSERT_EQ(GB_StateSave(gbm, &state), GB_STATE_OK);
    u64 at_save = GB_StateHash(gbm), machine_at_save = GB_MachineStateHash(gbm);
    u8 wram = GB_MemRead8(gbm, 0xC000), xram = gbm->gb.Memory.ExternRAM[0][0];
    tu_run_frames(3);
    u64 played = GB_StateHash(gbm), machine_played = GB_MachineStateHash(gbm);
    ASSERT_NE(GB_MemRead8(gbm, 0xC000), wram);
    ASSERT_NE(played, at_save);
    ASSERT_EQ(GB_StateLoad(gbm, state.data(), state.size(), nullptr), GB_STATE_OK);
    EXPECT_EQ(GB_MemRead8(gbm, 0xC000), wram);
    EXPECT_EQ(gbm->gb.Memory.ExternRAM[0][0], xram);
    EXPECT_EQ(GB_StateHash(gbm), at_save);
    EXPECT_EQ(GB_MachineStateHash(gbm), machine_at_save);
    tu_run_frames(3);
    EXPECT_EQ(GB_StateHash(gbm), played);
    EXPECT_EQ(GB_MachineStateHash(gbm), machine_played);
    tu_unload();
}

INSTANTIATE_TEST_SUITE_P(
    Machines, StateCounters, ::testing::Values(HW_GB, HW_GBC, HW_SGB), [](const ::testing::TestParamInfo<int>& i) {
        return std::string(i.param == HW_GB ? "Mono" : i.param == HW_GBC ? "Colour" : "SuperGameBoy");
    });

TEST(StateFile, SlotsLieBesideTheSaveFile)
{
    std::string dir = tu_temp_dir("state_slots");
    std::string rom = dir + "/My Game.v1.gb";
    std::vector<uint8_t> image = counter_cart('A', false);
    FILE* f = fopen(rom.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    console_set_quiet(true);
    EmulatorConfig.hardware_type = HW_GB;
    ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 1), GB_LOAD_OK);
    GB_MachinePowerOn(gbm);
    EXPECT_EQ(GB_StatePath(gbm, 1), dir + "/My Game.v1.st1");
    EXPECT_EQ(GB_StatePath(gbm, 9), dir + "/My Game.v1.st9");
    EXPECT_EQ(GB_StatePath(gbm, 0), "");
    EXPECT_EQ(GB_StatePath(gbm, 10), "");

    tu_run_frames(3);
    std::string why;
    ASSERT_EQ(GB_StateSaveFile(gbm, GB_StatePath(gbm, 1).c_str(), &why), GB_STATE_OK) << why;
    u64 at_save = GB_StateHash(gbm);
    tu_run_frames(3);
    ASSERT_EQ(GB_StateLoadFile(gbm, GB_StatePath(gbm, 1).c_str(), &why), GB_STATE_OK) << why;
    EXPECT_EQ(GB_StateHash(gbm), at_save);

    // Missing file, folder, pipe: a message with the reason, no wait.
    EXPECT_EQ(GB_StateLoadFile(gbm, GB_StatePath(gbm, 2).c_str(), &why), GB_STATE_UNREADABLE);
    EXPECT_EQ(why, "Couldn't open " + GB_StatePath(gbm, 2) + ": No such file or directory.");
    EXPECT_EQ(GB_StateLoadFile(gbm, dir.c_str(), &why), GB_STATE_UNREADABLE);
    EXPECT_NE(why.find("Is a directory"), std::string::npos) << why;
    std::string fifo = dir + "/pipe.st3";
    unlink(fifo.c_str());
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(GB_StateLoadFile(gbm, fifo.c_str(), &why), GB_STATE_UNREADABLE);
    EXPECT_EQ(why, "Couldn't open " + fifo + ": not a regular file.");
    // A file of another kind.
    EXPECT_EQ(GB_StateLoadFile(gbm, rom.c_str(), &why), GB_STATE_NOT_A_STATE);
    // A folder that cannot take the file: the reason is named.
    EXPECT_EQ(GB_StateSaveFile(gbm, (dir + "/no/such/folder.st1").c_str(), &why), GB_STATE_UNREADABLE);
    EXPECT_NE(why.find("No such file or directory"), std::string::npos) << why;
    EXPECT_EQ(GB_StateHash(gbm), at_save);
    tu_unload();
}

// F2 on a cartridge whose first slot is the cartridge itself (named X.st1, or with X.st1 a
// link to it) writes nothing over it.
// Loaded without its save files (as the runner loads), the cartridge is still never
// written over by a state.
TEST(StateFile, NotOverACartridgeLoadedWithoutSaves)
{
    std::string rom = tu_temp_dir("state_over_plain") + "/game.gb";
    std::vector<uint8_t> image = counter_cart('A', false);
    FILE* f = fopen(rom.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    console_set_quiet(true);
    ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 0), GB_LOAD_OK);
    GB_MachinePowerOn(gbm);
    tu_run_frames(2);
    std::string why;
    EXPECT_EQ(GB_StateSaveFile(gbm, rom.c_str(), &why), GB_STATE_UNREADABLE);
    EXPECT_EQ(why, "Couldn't write " + rom + ": it is the cartridge itself.");
    EXPECT_EQ(tu_read_bytes(rom), image);
    tu_unload();
}

TEST(StateFile, NeverWrittenOverTheCartridge)
{
    std::string dir = tu_temp_dir("state_over_cartridge");
    struct Case {
        const char* what;
        const char* cartridge;
        const char* slot;  // made as a link to the cartridge, when not the cartridge itself
        bool hard;
    } cases[] = {
        {"a cartridge named like its first slot", "X.st1", nullptr, false},
        {"a slot linked to the cartridge", "Y.gb", "Y.st1", false},
        {"a slot hard-linked to the cartridge", "Z.gb", "Z.st1", true},
    };
    std::vector<uint8_t> image = counter_cart('A', false);
    console_set_quiet(true);
    EmulatorConfig.hardware_type = HW_GB;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string rom = dir + "/" + c.cartridge;
        std::string slot = dir + "/" + (c.slot ? c.slot : c.cartridge);
        unlink(slot.c_str());
        FILE* f = fopen(rom.c_str(), "wb");
        ASSERT_TRUE(f);
        fwrite(image.data(), 1, image.size(), f);
        fclose(f);
        if (c.slot) {
            int made = c.hard ? link(rom.c_str(), slot.c_str()) : symlink(c.cartridge, slot.c_str());
            ASSERT_EQ(made, 0) << strerror(errno);
        }
        ASSERT_EQ(GB_MachineLoadFile(gbm, rom.c_str(), 1), GB_LOAD_OK);
        GB_MachinePowerOn(gbm);
        tu_run_frames(2);
        ASSERT_EQ(GB_StatePath(gbm, 1), slot);
        std::string why;
        EXPECT_EQ(GB_StateSaveFile(gbm, slot.c_str(), &why), GB_STATE_UNREADABLE);
        EXPECT_EQ(why, "Couldn't write " + slot + ": it is the cartridge itself.");
        EXPECT_EQ(tu_read_bytes(rom), image);
        EXPECT_EQ(tu_read_bytes(slot), image);
        // The other slots take states as ever.
        std::string second = GB_StatePath(gbm, 2);
        unlink(second.c_str());
        EXPECT_EQ(GB_StateSaveFile(gbm, second.c_str(), &why), GB_STATE_OK) << why;
        EXPECT_EQ(GB_StateLoadFile(gbm, second.c_str(), &why), GB_STATE_OK) << why;
        tu_unload();
    }
}

}  // namespace

namespace {

// The runner: a run split by --save-state / --load-state draws what one run draws.
TEST(StateRunner, SplitRunEqualsOneRun)
{
    std::string rom = std::string(VANTLE_BUILD_DIR) + "/demo.gb";
    bool exists = false;
    // The contents are not used; the call only tells whether the demo was built.
    tu_read_bytes(rom, &exists);
    if (!exists)
        GTEST_SKIP() << "no demo.gb in the build folder";
    std::string dir = tu_temp_dir("state_runner");
    std::string state = dir + "/demo.st1", whole = dir + "/whole.png", split = dir + "/split.png",
                half = dir + "/half.png";
    std::string err;
    // The demo's title is still scrolling in at these frames, so each picture is its moment's.
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "10", "--save-state", state, "--screenshot", half, rom}, nullptr,
                              &err),
              0)
        << err;
    // The frame count starts at the loaded state, so these 10 frames end at the same moment as the
    // 20-frame run below.
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "10", "--load-state", state, "--screenshot", split, rom}, nullptr,
                              &err),
              0)
        << err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "20", "--screenshot", whole, rom}, nullptr, &err), 0) << err;
    // Compared inside EXPECT_TRUE so that a failure prints the message instead of two binary
    // pictures.
    EXPECT_TRUE(tu_read_file(split) == tu_read_file(whole)) << "10 + 10 frames do not draw what 20 frames draw";
    EXPECT_TRUE(tu_read_file(half) != tu_read_file(whole)) << "the picture does not move between 10 and 20 frames";

    // Refused: another cartridge, a damaged file; the reason is printed, status 2.
    std::string other = dir + "/other.gb";
    std::vector<uint8_t> image = counter_cart('A', false);
    FILE* f = fopen(other.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(image.data(), 1, image.size(), f);
    fclose(f);
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "1", "--load-state", state, other}, nullptr, &err), 2);
    EXPECT_NE(err.find("belongs to another cartridge"), std::string::npos) << err;
    // Keeps the front of the file, header included, so it is still recognised as a state and
    // refused for its missing rest. It overwrites the good state, so the test with the other
    // cartridge has to come before it.
    std::string cut = tu_read_file(state).substr(0, 5000);
    f = fopen(state.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(cut.data(), 1, cut.size(), f);
    fclose(f);
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "1", "--load-state", state, rom}, nullptr, &err), 2);
    EXPECT_NE(err.find("damaged"), std::string::npos) << err;
}

}  // namespace
