// The save state fuzzer's parts: the workout cartridges reach every place a state can
// point into, its base states load back as the moments they claim, its mutation programs
// change the bytes they name, and its check of the live machine tells a misplaced bank
// pointer or an overwritten hook.
#include <cstring>

#include "core/instance.h"
#include "core/mbc.h"
#include "core/sgb.h"
#include "fixture/workout.h"
#include "fuzz/state_fuzz.h"
#include "testutil.h"
#include "vantle/machine.h"
#include "vantle/state.h"

namespace {

using fx::Workout;

u8 wram0(uint16_t address) { return gbm->gb.Memory.WorkRAM[address - 0xC000]; }
u8 hram(uint16_t address) { return gbm->gb.Memory.HighRAM[address - 0xFF80]; }

class WorkoutReach : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { tu_unload(); }
};

TEST_P(WorkoutReach, EveryAreaBankAndDeviceIsUsed)
{
    const Workout w = fx::workout(fx::WorkoutKind(GetParam()));
    ASSERT_TRUE(tu_load(w.image, w.hardware));
    ASSERT_EQ(gbm->gb.Emulator.ROM_Banks, (u32)w.rom_banks);
    ASSERT_EQ(gbm->gb.Emulator.RAM_Banks, (u32)w.ram_banks);

    // The first pass's sprite DMA copies its source page whole.
    ASSERT_TRUE(tu_run_until_pc(w.serial_started));
    for (int i = 0; i < 0xA0; i++)
        ASSERT_EQ(gbm->gb.Memory.ObjAttrMem[i], i ^ 0x5A) << "OAM byte " << i;

    // Two passes for each RAM bank, four for each colour work RAM bank. A pass is a frame
    // long, one with the LCD switched off and on two.
    const int passes = 36;
    tu_run_frames(passes * 5 / 4 + 2);
    ASSERT_GE(wram0(fx::WORKOUT_PASSES), passes) << "the main loop takes too long";

    const bool mbc2 = w.kind == fx::WORKOUT_MBC2;
    for (int b = 0; b < w.ram_banks; b++) {
        const u8* bank = gbm->gb.Memory.ExternRAM[b];
        ASSERT_NE(bank, nullptr);
        const u8 marker = u8(b << 4 | 0x0A);
        for (int at : {0x0000, 0x01FF, 0x1FFF}) {
            if (mbc2 && at == 0x1FFF)
                continue;  // 0xBFFF is cell 0x1FF
            EXPECT_EQ(mbc2 ? bank[at] & 0x0F : bank[at], mbc2 ? 0x0A : marker) << "RAM bank " << b << " at " << at;
        }
    }
    for (int n = 1; n < w.rom_banks; n++)
        EXPECT_EQ(wram0(u16(fx::WORKOUT_ROM_SEEN + n)), n) << "ROM bank " << n << " was not read";

    const int wram_banks = w.hardware == HW_GBC ? 7 : 1;
    for (int b = 1; b <= wram_banks; b++) {
        const u8* bank = gbm->gb.Memory.WorkRAM_Switch[b - 1];
        for (int at : {0x000, 0xDFF, 0xFFF})
            EXPECT_EQ(bank[at], 0x80 | b) << "work RAM bank " << b << " at " << at;
    }
    EXPECT_EQ(wram0(0xC1FF) & 0xF8, 0x80) << "nothing written through the echo at 0xE1FF";
    EXPECT_NEAR(hram(0xFFDF), wram0(fx::WORKOUT_PASSES), 1);

    for (int v = 0; v < (w.hardware == HW_GBC ? 2 : 1); v++)
        for (int at : {0x0000, 0x1FFF})
            EXPECT_EQ(gbm->gb.Memory.VideoRAM[v * 0x2000 + at], 0x20 | v) << "video RAM bank " << v << " at " << at;

    for (uint16_t counter : {fx::WORKOUT_VBLANKS, fx::WORKOUT_STATS, fx::WORKOUT_TIMERS, fx::WORKOUT_SERIALS})
        EXPECT_GT(hram(counter), 0) << "no interrupt counted at " << std::hex << counter;
    EXPECT_EQ(wram0(fx::WORKOUT_NR52) & 0x8F, 0x8F) << "not every sound channel played";

    switch (w.kind) {
    case fx::WORKOUT_MBC3:
        EXPECT_GT(GB_RTCWrites(gbm), 0u);
        break;
    case fx::WORKOUT_MMM01:
        EXPECT_EQ(gbm->gb.Emulator.mmm01_unlocked, 0u) << "the configuration was never locked";
        break;
    case fx::WORKOUT_COLOUR: {
        const uint8_t* rom = w.image.data();
        for (int i = 0; i < 64; i++) {
            EXPECT_EQ(gbm->gb.Emulator.bg_pal[i], rom[fx::WORKOUT_BG_PALETTES + i]) << "background palette " << i;
            EXPECT_EQ(gbm->gb.Emulator.spr_pal[i], rom[fx::WORKOUT_OBJ_PALETTES + i]) << "sprite palette " << i;
        }
        for (int at : {fx::WORKOUT_GENERAL_DMA_TO - 0x8000, fx::WORKOUT_HBLANK_DMA_TO - 0x8000}) {
            bool copied = false;
            for (int v = 0; v < 2; v++)
                copied |= memcmp(&gbm->gb.Memory.VideoRAM[v * 0x2000 + at], rom + fx::WORKOUT_HDMA_SOURCE, 64) == 0;
            EXPECT_TRUE(copied) << "no DMA copy at video RAM " << std::hex << at;
        }
        EXPECT_NE(wram0(fx::WORKOUT_KEY1) & 0x80, 0) << "never at double speed";
        break;
    }
    case fx::WORKOUT_SGB:
        EXPECT_NE(wram0(fx::WORKOUT_P1) & 0x03, 0x03) << "no second joypad answered";
        EXPECT_EQ(gbm->sgb.palette[0][1], 0x03E0u) << "PAL01 did not arrive";
        break;
    default:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WorkoutReach, ::testing::Range(0, int(fx::WORKOUT_KINDS)),
                         [](const ::testing::TestParamInfo<int>& i) {
                             return std::string(fx::workout(fx::WorkoutKind(i.param)).name);
                         });

// ---- base states ----

bool has(const std::string& name, const char* moment)
{
    return name.size() > strlen(moment) && name.compare(name.size() - strlen(moment), std::string::npos, moment) == 0;
}

TEST(StateFuzzBases, EveryMomentOfEveryWorkoutLoadsBackAsThatMoment)
{
    const std::vector<sf::Base>& bases = sf::bases();
    // Six moments of each workout, two more of the colour one and five of the Super Game Boy one.
    ASSERT_EQ(bases.size(), size_t(6 * fx::WORKOUT_KINDS + 7));
    for (const sf::Base& b : bases) {
        SCOPED_TRACE(b.name);
        ASSERT_TRUE(sf::power_on(b));
        std::string why;
        ASSERT_EQ(GB_StateLoad(gbm, b.state.data(), b.state.size(), &why), GB_STATE_OK) << why;
        EXPECT_EQ(sf::machine_fault(), "");
        const gb_emulator& e = gbm->gb.Emulator;
        const bool dma = has(b.name, "-dma"), serial = has(b.name, "-serial"),
                   packet = b.name.find("-packet") != std::string::npos,
                   second = b.name.find("-second") != std::string::npos;
        if (dma) {
            EXPECT_TRUE(e.OAMDMA.running && e.OAMDMA.index > 0 && e.OAMDMA.index < 0xA0);
        }
        if (serial) {
            EXPECT_TRUE(e.serial_enabled == 1 && e.serial_clocks < 8);
        }
        if (has(b.name, "-halt")) {
            EXPECT_NE(e.cpu_state, (u32)CPU_RUNNING);
        }
        if (has(b.name, "-lcdoff")) {
            EXPECT_EQ(e.lcd_on, 0u);
        }
        if (has(b.name, "-hdma")) {
            EXPECT_EQ(e.hdma_mode, 2u);
        }
        if (has(b.name, "-double")) {
            EXPECT_EQ(e.DoubleSpeed, 1u);
        }
        if (packet || second) {
            EXPECT_TRUE(gbm->sgb.sending && gbm->sgb.currbyte > 0 && gbm->sgb.currbyte < 16);
            EXPECT_EQ(gbm->sgb.currpacket, second ? 1u : 0u);
        }
        // Unchanged, the state goes through the whole harness.
        const uint8_t input[2] = {uint8_t(&b - &bases[0]), 0x00};
        sf::run(input, sizeof(input));
    }
    // The moments of a cartridge are different machines.
    for (size_t i = 1; i < bases.size(); i++) {
        if (bases[i].workout == bases[i - 1].workout) {
            EXPECT_NE(bases[i].state, bases[i - 1].state) << bases[i].name;
        }
    }
    tu_unload();
}

// ---- state files and mutation programs ----

// A file of a header and two chunks: "AAAA" of 16 bytes 0x10-0x1F, "BB  " of 6 bytes 0x20-0x25.
std::vector<uint8_t> small_file(void)
{
    std::vector<uint8_t> f(sf::HEADER, 0);
    memcpy(f.data(), "VNTLSTAT", 8);
    auto chunk = [&f](const char* tag, int size, int first) {
        for (int i = 0; i < 4; i++)
            f.push_back(uint8_t(tag[i]));
        for (int i = 0; i < 4; i++)
            f.push_back(uint8_t(size >> (8 * i)));
        for (int i = 0; i < size; i++)
            f.push_back(uint8_t(first + i));
    };
    chunk("AAAA", 16, 0x10);
    chunk("BB  ", 6, 0x20);
    return f;
}

// Live words as if other states differed there: AAAA at 4 and 12, the second chunk at 0, the file at 8.
const sf::LiveWords kLive = {{4, 12}, {0}, {8}};
const sf::Machine kMachine = {8, 4, &kLive, nullptr};

TEST(StateFuzzFiles, ChunksAreListedUntilOneDoesNotFit)
{
    std::vector<uint8_t> f = small_file();
    std::vector<sf::Chunk> list = sf::chunks(f);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_STREQ(list[0].tag, "AAAA");
    EXPECT_EQ(list[0].head, 48u);
    EXPECT_EQ(list[0].at, 56u);
    EXPECT_EQ(list[0].size, 16u);
    EXPECT_STREQ(list[1].tag, "BB  ");
    EXPECT_EQ(list[1].at, 80u);
    EXPECT_EQ(list[1].size, 6u);

    f[76] = 0xFF, f[77] = 0xFF, f[78] = 0xFF, f[79] = 0xFF;  // the second chunk's size
    EXPECT_EQ(sf::chunks(f).size(), 1u);
    f.resize(60);  // the first one cut
    EXPECT_TRUE(sf::chunks(f).empty());
    f.resize(20);  // not even a header
    EXPECT_TRUE(sf::chunks(f).empty());
}

TEST(StateFuzzFiles, TheHeaderGetsThePayloadsSizeAndCrc)
{
    std::vector<uint8_t> f = small_file();
    sf::fix_header(&f, true, false);
    u32 crc = GB_Crc32(f.data() + 48, f.size() - 48), stored, size;
    memcpy(&stored, &f[GB_STATE_PAYLOAD_CRC_AT], 4);
    memcpy(&size, &f[sf::PAYLOAD_SIZE_AT], 4);
    EXPECT_EQ(stored, crc);
    EXPECT_EQ(size, 0u);
    sf::fix_header(&f, false, true);
    memcpy(&size, &f[sf::PAYLOAD_SIZE_AT], 4);
    EXPECT_EQ(size, f.size() - 48);
    std::vector<uint8_t> shorter(40, 7);
    sf::fix_header(&shorter, true, true);
    EXPECT_EQ(shorter, std::vector<uint8_t>(40, 7));
}

struct Mutation {
    const char* name;
    std::vector<uint8_t> program;
    // The file after it, as changes to the small file: bytes written from an offset...
    size_t at;
    std::vector<uint8_t> bytes;
    // ...or its new size (0: unchanged) with the bytes from `at` on.
    size_t size;
};

std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const Mutation kMutations[] = {
    // Widths from the chunk's start: slot 1 of 4-byte words of AAAA is bytes 4-7 (file 60).
    {"set word", sf::op(sf::OP_SET, 4, 0, 1, 1), 60, {0x01, 0x00, 0x00, 0x00}, 0},
    {"set byte 0x1E00", sf::op(sf::OP_SET, 2, 0, 0, 32), 56, {0x00, 0x1E}, 0},
    {"set eight bytes", sf::op(sf::OP_SET, 8, 0, 1, 47), 64, {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 0},
    {"offset taken modulo the slots", sf::op(sf::OP_SET, 4, 0, 5, 0), 60, {0, 0, 0, 0}, 0},
    {"from the end", sf::op(sf::OP_SET, 4, 0, 0, 0, sf::OP_FROM_END), 68, {0, 0, 0, 0}, 0},
    {"in bytes", sf::op(sf::OP_SET, 2, 0, 3, 1, sf::OP_BYTES), 59, {0x01, 0x00}, 0},
    {"in bytes from the end", sf::op(sf::OP_SET, 2, 1, 0, 1, sf::OP_BYTES | sf::OP_FROM_END), 84, {0x01, 0x00}, 0},
    {"chunk index modulo count + 1", sf::op(sf::OP_SET, 1, 4, 0, 0), 80, {0x00}, 0},
    {"whole file: the magic", sf::op(sf::OP_SET, 1, 2, 0, 0), 0, {0x00}, 0},
    {"whole file: a chunk size",
     cat(sf::op(sf::OP_RAW, 4, 2, 13, 0), {0x11, 0, 0, 0}),
     52,
     {0x11, 0x00, 0x00, 0x00},
     0},
    {"derived: RAM banks - 1", sf::op(sf::OP_SET, 1, 1, 0, sf::value_count() - 6), 80, {3}, 0},
    {"derived: chunk size", sf::op(sf::OP_SET, 1, 1, 0, sf::value_count() - 3), 80, {6}, 0},
    {"negate", sf::op(sf::OP_NEGATE, 2, 1, 0, 2), 80, {0xFE, 0xFF}, 0},
    {"add a negative delta", sf::op(sf::OP_ADD, 2, 1, 0, 0xFE), 80, {0x1E, 0x21}, 0},
    {"add 0 adds 1", sf::op(sf::OP_ADD, 1, 1, 0, 0), 80, {0x21}, 0},
    {"flip a bit", sf::op(sf::OP_FLIP, 2, 1, 0, 17), 80, {0x22, 0x21}, 0},
    {"raw bytes", cat(sf::op(sf::OP_RAW, 2, 1, 1, 0), {0xAB, 0xCD}), 82, {0xAB, 0xCD}, 0},
    {"cut", sf::op(sf::OP_CUT, 1, 1, 2, 0), 0, {}, 82},
    {"drop",
     sf::op(sf::OP_DROP, 4, 0, 0, 0),
     48,
     {'B', 'B', ' ', ' ', 6, 0, 0, 0, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25},
     62},
    {"copy",
     sf::op(sf::OP_COPY, 4, 1, 0, 0),
     86,
     {'B', 'B', ' ', ' ', 6, 0, 0, 0, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25},
     100},
    {"live word", sf::op(sf::OP_SET, 4, 0, 1, 1, sf::OP_LIVE), 68, {0x01, 0x00, 0x00, 0x00}, 0},
    {"live word from the end", sf::op(sf::OP_SET, 4, 0, 1, 1, sf::OP_LIVE | sf::OP_FROM_END), 60, {1, 0, 0, 0}, 0},
    {"live word, eight bytes", sf::op(sf::OP_SET, 8, 0, 2, 1, sf::OP_LIVE), 56, {1, 0, 0, 0, 0, 0, 0, 0}, 0},
    {"live word of the whole file", sf::op(sf::OP_SET, 1, 2, 0, 1, sf::OP_LIVE), 8, {0x01}, 0},
    {"live words only in their chunks",
     cat(sf::op(sf::OP_DROP, 4, 0, 0, 0), sf::op(sf::OP_SET, 1, 0, 0, 1, sf::OP_LIVE)),
     48,
     {'B', 'B', ' ', ' ', 6, 0, 0, 0, 0x20, 0x21, 0x22, 0x23, 0x24, 0x25},
     62},
    {"wider than the chunk: nothing", sf::op(sf::OP_SET, 8, 1, 0, 1), 80, {0x20, 0x21, 0x22, 0x23, 0x24, 0x25}, 0},
    {"copy of the whole file: nothing", sf::op(sf::OP_COPY, 4, 2, 0, 0), 0, {}, 0},
    {"two operations", cat(sf::op(sf::OP_SET, 1, 0, 0, 1), sf::op(sf::OP_SET, 1, 0, 1, 2)), 56, {0x01, 0x02}, 0},
    {"a partial operation is ignored", std::vector<uint8_t>{0x00, 0x00, 0x00}, 0, {}, 0},
    {"raw bytes missing", std::vector<uint8_t>{uint8_t(sf::OP_RAW << 2 | 2), 0, 0, 0, 0, 0xAB}, 0, {}, 0},
};

void PrintTo(const Mutation& m, std::ostream* os) { *os << m.name; }

class StateFuzzMutation : public ::testing::TestWithParam<Mutation> {};

TEST_P(StateFuzzMutation, ChangesTheBytesItNames)
{
    const Mutation& m = GetParam();
    std::vector<uint8_t> expected = small_file();
    if (m.size)
        expected.resize(std::max(m.size, m.at + m.bytes.size()));
    for (size_t i = 0; i < m.bytes.size(); i++)
        expected[m.at + i] = m.bytes[i];
    if (m.size)
        expected.resize(m.size);
    std::vector<uint8_t> f = small_file();
    sf::mutate(&f, m.program.data(), m.program.size(), kMachine);
    EXPECT_EQ(f, expected);
}

INSTANTIATE_TEST_SUITE_P(Programs, StateFuzzMutation, ::testing::ValuesIn(kMutations),
                         [](const ::testing::TestParamInfo<Mutation>& i) {
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return n;
                         });

TEST(StateFuzzFiles, LiveWordsAreWhereStatesOfTheSameLayoutDiffer)
{
    std::vector<uint8_t> a = small_file(), b = a, c = a, d = a;
    b[69] ^= 1;      // AAAA's word at 12 (the pair 8-15), the file's at 68 (64-71)
    b[85] ^= 1;      // in no whole word of the second chunk
    c[57] ^= 1;      // AAAA's word at 0 (0-7), the file's at 56 (56-63)
    d.push_back(0);  // a longer file: only its chunks are compared
    d[57] ^= 1;
    std::vector<sf::LiveWords> live = sf::live_words({&a, &b, &d});
    ASSERT_EQ(live.size(), 3u);
    for (const sf::LiveWords& l : live)
        ASSERT_EQ(l.size(), 3u);
    EXPECT_EQ(live[0], live[1]);
    EXPECT_EQ(live[0][0], (std::vector<uint32_t>{0, 4, 8, 12}));
    EXPECT_TRUE(live[0][1].empty());
    EXPECT_EQ(live[0][2], (std::vector<uint32_t>{64, 68}));
    EXPECT_EQ(live[2][0], live[0][0]);
    EXPECT_TRUE(live[2][2].empty()) << "no other file of its size";

    live = sf::live_words({&a, &c});
    EXPECT_EQ(live[0][0], (std::vector<uint32_t>{0, 4}));
    EXPECT_EQ(live[1][2], (std::vector<uint32_t>{56, 60}));

    // A chunk of another size is compared with no other.
    std::vector<uint8_t> e = small_file();
    e[76] = 2, e.resize(82);  // the second chunk 2 bytes long
    e[80] ^= 1;
    live = sf::live_words({&a, &e});
    ASSERT_EQ(live[1].size(), 3u);
    EXPECT_TRUE(live[1][0].empty());
    EXPECT_TRUE(live[1][1].empty());
    EXPECT_TRUE(live[0][1].empty());
    EXPECT_TRUE(sf::live_words({&a})[0][0].empty());
}

TEST(StateFuzzFiles, ChangesAreTracedWhenAsked)
{
    char* text = nullptr;
    size_t length = 0;
    FILE* trace = open_memstream(&text, &length);
    ASSERT_NE(trace, nullptr);
    sf::Machine m = kMachine;
    m.trace = trace;
    std::vector<uint8_t> f = small_file();
    std::vector<uint8_t> program = cat(cat(sf::op(sf::OP_SET, 4, 0, 1, 32), sf::op(sf::OP_NEGATE, 1, 0, 0, 1)),
                                       sf::op(sf::OP_DROP, 1, 1, 0, 0));
    sf::mutate(&f, program.data(), program.size(), m);
    fclose(trace);
    std::string said(text, length);
    free(text);
    EXPECT_NE(said.find("AAAA+4 (4 bytes, file offset 60): 0x17161514 -> 0x1E00"), std::string::npos) << said;
    EXPECT_NE(said.find("AAAA+0 (1 bytes, file offset 56): 0x10 -> 0xFF\n"), std::string::npos) << said;
    EXPECT_NE(said.find("without the chunk \"BB  \" (at 72, 6 bytes)"), std::string::npos) << said;
}

TEST(StateFuzzFiles, AtMostTheFirstOperationsAreApplied)
{
    std::vector<uint8_t> program;
    for (int i = 0; i < sf::kMaxOps + 1; i++)
        program = cat(program, sf::op(sf::OP_ADD, 1, 0, 0, 1));
    std::vector<uint8_t> f = small_file();
    sf::mutate(&f, program.data(), program.size(), kMachine);
    EXPECT_EQ(f[56], 0x10 + sf::kMaxOps);
}

// ---- mutating inputs ----

size_t count_calls(uint8_t* data, size_t size, size_t)
{
    static size_t calls;
    if (data == nullptr)
        return calls;
    calls++;
    return size;
}

TEST(StateFuzzMutator, MakesWellFormedProgramsOfEveryKindMostlyOnLiveWords)
{
    std::vector<uint8_t> input(4096);
    size_t size = 0;
    int kinds[8] = {}, widths[4] = {}, chunks[8] = {}, live = 0, ops = 0, most = 0, bases = 0, last_base = -1;
    const size_t calls = count_calls(nullptr, 0, 0);
    for (unsigned seed = 1; seed <= 4000; seed++) {
        size = sf::mutate_input(input.data(), size, input.size(), seed, count_calls);
        ASSERT_GE(size, 2u);
        ASSERT_LE(size, input.size());
        ASSERT_EQ(input[1] & sf::FLAG_RAW, 0);
        std::vector<size_t> at = sf::operations(&input[2], size - 2);
        ASSERT_EQ(at.back(), size - 2) << "a partial operation at the end";
        most = std::max(most, int(at.size() - 1));
        bases += input[0] != last_base;
        last_base = input[0];
        for (size_t k = 0; k + 1 < at.size(); k++, ops++) {
            const uint8_t* o = &input[2 + at[k]];
            kinds[(o[0] >> 2) & 7]++;
            widths[o[0] & 3]++;
            chunks[o[1] & 7]++;
            live += (o[0] & sf::OP_LIVE) != 0;
        }
    }
    for (int i = 0; i < 8; i++) {
        EXPECT_GT(kinds[i], 0) << "kind " << i;
        EXPECT_GT(chunks[i], 0) << "chunk " << i;
    }
    for (int i = 0; i < 4; i++)
        EXPECT_GT(widths[i], 0) << "width " << (1 << i);
    EXPECT_GT(kinds[sf::OP_SET], kinds[sf::OP_CUT] * 4);
    EXPECT_GT(live * 2, ops);
    EXPECT_LE(most, int(sf::kMaxOps));
    EXPECT_GT(most, 4);
    EXPECT_GT(bases, 100);
    const size_t used = count_calls(nullptr, 0, 0) - calls;
    EXPECT_GT(used, 4000u / 10);
    EXPECT_LT(used, 4000u / 3);
}

TEST(StateFuzzMutator, LeavesRawFilesToTheByteMutator)
{
    std::vector<uint8_t> raw = {3, sf::FLAG_RAW, 'V', 'N', 'T', 'L'}, copy = raw;
    EXPECT_EQ(sf::mutate_input(raw.data(), raw.size(), raw.size(), 1, nullptr), raw.size());
    EXPECT_EQ(raw, copy);
    const size_t calls = count_calls(nullptr, 0, 0);
    for (unsigned seed = 1; seed <= 10; seed++)
        sf::mutate_input(raw.data(), raw.size(), raw.size(), seed, count_calls);
    EXPECT_EQ(count_calls(nullptr, 0, 0) - calls, 10u);
}

TEST(StateFuzzMutator, KeepsToTheRoomItIsGiven)
{
    std::vector<uint8_t> input(2 + 3 * sf::OP_SIZE + 1, 0);
    size_t size = 2;
    for (unsigned seed = 1; seed <= 500; seed++) {
        size = sf::mutate_input(input.data(), size, input.size() - 1, seed, nullptr);
        ASSERT_LE(size, input.size() - 1);
        EXPECT_EQ(input.back(), 0) << "written past the room";
    }
}

TEST(StateFuzzMutator, CrossesTheOperationsOfTwoInputs)
{
    std::vector<uint8_t> a = {7, 0x01}, b = {9, 0x02};
    for (int i = 0; i < 4; i++) {
        a = cat(a, sf::op(sf::OP_SET, 4, 0, i, 1));
        b = cat(b, sf::op(sf::OP_ADD, 2, 1, i, 2));
    }
    bool mixed = false;
    for (unsigned seed = 1; seed <= 50; seed++) {
        std::vector<uint8_t> out(64, 0xEE);
        size_t n = sf::cross_over(a.data(), a.size(), b.data(), b.size(), out.data(), 30, seed);
        ASSERT_LE(n, 30u);
        ASSERT_GE(n, 2u);
        EXPECT_EQ(out[0], 7);
        EXPECT_EQ(out[1], 0x01);
        EXPECT_EQ(out[30], 0xEE);
        std::vector<size_t> at = sf::operations(&out[2], n - 2);
        ASSERT_EQ(at.back(), n - 2);
        // The first one's operations, then the second one's.
        bool second = false;
        for (size_t k = 0; k + 1 < at.size(); k++) {
            bool from_b = out[2 + at[k]] == b[2];
            EXPECT_TRUE(from_b || !second) << "an operation of the first input after one of the second";
            second |= from_b;
            mixed |= second && k > 0 && out[2 + at[k - 1]] == a[2];
        }
    }
    EXPECT_TRUE(mixed);
}

// ---- the check of the live machine ----

struct Damage {
    const char* name;
    void (*apply)(void);
    const char* says;
};

u32 fake_read(gb_machine*, u32) { return 0; }
void fake_draw(gb_machine*, s32) {}

const Damage kDamages[] = {
    {"RAM_Curr inside bank 0", [] { gbm->gb.Memory.RAM_Curr = gbm->gb.Memory.ExternRAM[0] + 0x1E00; }, "RAM_Curr"},
    {"RAM_Curr in fixed work RAM", [] { gbm->gb.Memory.RAM_Curr = gbm->gb.Memory.WorkRAM; }, "RAM_Curr"},
    {"ROM_Curr one byte on", [] { gbm->gb.Memory.ROM_Curr = gbm->gb.Memory.ROM_Switch[1] + 1; }, "ROM_Curr"},
    {"ROM_Base at video RAM", [] { gbm->gb.Memory.ROM_Base = gbm->gb.Memory.VideoRAM; }, "ROM_Base"},
    {"WorkRAM_Curr in bank 0", [] { gbm->gb.Memory.WorkRAM_Curr = gbm->gb.Memory.WorkRAM + 0x200; }, "WorkRAM_Curr"},
    {"VideoRAM_Curr mid-bank", [] { gbm->gb.Memory.VideoRAM_Curr = gbm->gb.Memory.VideoRAM + 0x1000; },
     "VideoRAM_Curr"},
    {"the mapper's read hook", [] { gbm->gb.Memory.MapperRead = fake_read; }, "memory controller"},
    {"a RAM bank pointer", [] { gbm->gb.Memory.ExternRAM[3] = gbm->gb.Memory.ExternRAM[2]; }, "table"},
    {"the serial hook", [] { gbm->gb.Emulator.SerialSend_Fn = nullptr; }, "serial"},
    {"the renderer", [] { gbm->gb.Emulator.DrawScanlineFn = fake_draw; }, "renderer"},
};

void PrintTo(const Damage& d, std::ostream* os) { *os << d.name; }

class StateFuzzCheck : public ::testing::TestWithParam<Damage> {};

TEST_P(StateFuzzCheck, TellsWhatIsWrong)
{
    const sf::Base* mbc1 = nullptr;
    for (const sf::Base& b : sf::bases())
        if (b.workout == fx::WORKOUT_MBC1 && !mbc1)
            mbc1 = &b;
    ASSERT_NE(mbc1, nullptr);
    ASSERT_TRUE(sf::power_on(*mbc1));
    ASSERT_EQ(GB_StateLoad(gbm, mbc1->state.data(), mbc1->state.size(), nullptr), GB_STATE_OK);
    EXPECT_EQ(sf::machine_fault(), "");
    static gb_context good;
    good = gbm->gb;
    GetParam().apply();
    std::string fault = sf::machine_fault();
    gbm->gb = good;
    EXPECT_NE(fault.find(GetParam().says), std::string::npos) << fault;
    EXPECT_EQ(fault.back(), '.');
    EXPECT_EQ(sf::machine_fault(), "");
    tu_unload();
}

INSTANTIATE_TEST_SUITE_P(Damages, StateFuzzCheck, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& i) {
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (!isalnum((unsigned char)c))
                                     c = '_';
                             return n;
                         });

// ---- seeds ----

TEST(StateFuzzSeeds, AreWrittenAndRunAsTheyClaim)
{
    std::string dir = tu_temp_dir("state_fuzz_seeds");
    int n = sf::write_seeds(dir);
    const size_t chunk_count = sf::chunks(sf::bases()[0].state).size();
    // Every base unchanged; per cartridge a raw file and three per chunk and the whole file.
    EXPECT_EQ(n, int(sf::bases().size() + fx::WORKOUT_KINDS * (1 + 3 * (chunk_count + 1))));
    std::vector<uint8_t> raw = tu_read_bytes(dir + "/base-0-mbc1-start-raw");
    ASSERT_GT(raw.size(), 2u);
    EXPECT_EQ(raw[1], sf::FLAG_RAW);
    EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 2, raw.end()), sf::bases()[0].state);
    sf::run(raw.data(), raw.size());
    EXPECT_EQ(sf::write_seeds(dir + "/missing/folder"), -1);
    tu_unload();
}

}  // namespace
