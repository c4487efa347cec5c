// Program messages (LD D,D), the LD B,B break and the profiler, in the machine and
// through vantle-headless.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "fixture/devmsg.h"
#include "testutil.h"
#include "vantle/debugger.h"
#include "vantle/machine.h"

namespace {

std::string sunk;
void sink(const char* text)
{
    sunk += text;
    sunk += '\n';
}

std::string expected_messages(const fx::Fixture& f)
{
    char pc[8];
    snprintf(pc, sizeof(pc), "%04X", fx::messages_pc_line(f));
    return std::string("Hello from the cartridge\n") + "AF=1280 A=12 F=80 BC=3456 DE=789A HL=BCDE SP=DFF0 PC=" + pc +
           "\n" +
           "start\n"
           "took 45 cycles\n"
           "100% sure, %NOPE% and %a% stay\n"
           "LY=144\n"
           "bell.here\n";
}

struct Machine {
    ~Machine()
    {
        GB_Debug_SetMessages(gbm, 0);
        GB_Debug_SetMessageSink(gbm, nullptr);
        GB_Debug_SetBreakOnLDBB(gbm, 0);
        GB_Profile_Stop(gbm);
        GB_MachineSetPaused(gbm, 0);
        tu_unload();
    }
};

std::string dir() { return tu_temp_dir("profile"); }

struct CsvRow {
    std::string label, bank, address;
    unsigned long long cycles = 0;
    double percent = 0;
};
struct Csv {
    std::vector<CsvRow> rows;
    std::map<std::string, std::vector<std::string>> summary;  // name -> fields after it
};

std::vector<std::string> split(const std::string& line)
{
    std::vector<std::string> out;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, ','))
        out.push_back(field);
    return out;
}

Csv parse_csv(const std::string& text)
{
    Csv c;
    std::stringstream in(text);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "label,bank,address,cycles,percent");
    bool rows = true;
    while (std::getline(in, line)) {
        if (line.empty()) {
            rows = false;
            continue;
        }
        std::vector<std::string> f = split(line);
        if (rows) {
            EXPECT_EQ(f.size(), 5u) << line;
            if (f.size() != 5)
                continue;
            c.rows.push_back({f[0], f[1], f[2], strtoull(f[3].c_str(), nullptr, 10), atof(f[4].c_str())});
        } else if (!f.empty()) {
            c.summary[f[0]] = std::vector<std::string>(f.begin() + 1, f.end());
        }
    }
    return c;
}

unsigned long long field(const Csv& c, const std::string& name, size_t i = 0)
{
    auto it = c.summary.find(name);
    if (it == c.summary.end() || it->second.size() <= i) {
        ADD_FAILURE() << "no " << name << " line";
        return 0;
    }
    return strtoull(it->second[i].c_str(), nullptr, 10);
}

const CsvRow* row(const Csv& c, const std::string& label)
{
    for (const CsvRow& r : c.rows)
        if (r.label == label)
            return &r;
    return nullptr;
}

}  // namespace

TEST(DebugMessages, PrintedWithTheirExpressionsInOrder)
{
    Machine guard;
    fx::Fixture f = fx::messages();
    ASSERT_TRUE(tu_load(f.build()));
    sunk.clear();
    GB_Debug_SetMessageSink(gbm, sink);
    GB_Debug_SetMessages(gbm, 1);
    tu_run_frames(4);
    EXPECT_EQ(sunk, expected_messages(f));
}

TEST(DebugMessages, NothingWhileOffAndTheCpuRunsTheSame)
{
    Machine guard;
    fx::Fixture f = fx::messages();
    ASSERT_TRUE(tu_load(f.build()));
    sunk.clear();
    GB_Debug_SetMessageSink(gbm, sink);
    tu_run_frames(4);
    EXPECT_EQ(sunk, "");
    gb_registers off;
    GB_Debug_GetRegisters(gbm, &off);
    const u64 clocks_off = GB_MachineClocks(gbm);
    // Looking for messages changes nothing the program does, nor when.
    ASSERT_TRUE(tu_load(f.build()));
    GB_Debug_SetMessages(gbm, 1);
    tu_run_frames(4);
    gb_registers on;
    GB_Debug_GetRegisters(gbm, &on);
    EXPECT_EQ(GB_MachineClocks(gbm), clocks_off);
    EXPECT_EQ(on.af, off.af);
    EXPECT_EQ(on.bc, off.bc);
    EXPECT_EQ(on.pc, off.pc);
    EXPECT_NE(sunk, "");
}

TEST(DebugMessages, OnlyTheExactBytesAreAMessage)
{
    Machine guard;
    fx::Fixture f;
    f.label("good").db({0x52, 0x18, 0x06, 0x64, 0x64, 0x00, 0x00, 'o', 'k'});
    f.label("word").db({0x52, 0x18, 0x06, 0x64, 0x65, 0x00, 0x00, 'n', 'o'});
    f.label("short").db({0x52, 0x18, 0x03, 0x64, 0x64, 0x00, 0x00});
    f.label("far").db({0x52, 0x18, 0x80, 0x64, 0x64, 0x00, 0x00});
    f.label("nul").db({0x52, 0x18, 0x08, 0x64, 0x64, 0x00, 0x00, 'a', 'b', 0x00, 'c'});
    f.label("empty").db({0x52, 0x18, 0x04, 0x64, 0x64, 0x00, 0x00});
    ASSERT_TRUE(tu_load(f.build()));
    char text[64];
    EXPECT_EQ(GB_Debug_MessageText(gbm, f.address_of("good"), text, sizeof(text)), 1);
    EXPECT_STREQ(text, "ok");
    EXPECT_EQ(GB_Debug_MessageText(gbm, f.address_of("word"), text, sizeof(text)), 0);
    EXPECT_EQ(GB_Debug_MessageText(gbm, f.address_of("short"), text, sizeof(text)), 0);
    EXPECT_EQ(GB_Debug_MessageText(gbm, f.address_of("far"), text, sizeof(text)), 0);
    EXPECT_EQ(GB_Debug_MessageText(gbm, f.address_of("nul"), text, sizeof(text)), 1);
    EXPECT_STREQ(text, "ab");
    EXPECT_EQ(GB_Debug_MessageText(gbm, f.address_of("empty"), text, sizeof(text)), 1);
    EXPECT_STREQ(text, "");
    // A small buffer is cut, never overrun.
    char small[2] = {'x', 'x'};
    EXPECT_EQ(GB_Debug_MessageText(gbm, f.address_of("good"), small, 2), 1);
    EXPECT_STREQ(small, "o");
    // The end of memory is no message.
    EXPECT_EQ(GB_Debug_MessageText(gbm, 0xFFFA, text, sizeof(text)), 0);
}

TEST(DebugMessages, ThroughTheRunnerOnStderrEvenQuiet)
{
    fx::Fixture f = fx::messages();
    std::string rom = dir() + "/messages.gb";
    ASSERT_TRUE(f.write(rom));
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--debug-messages", "--frames", "5", rom}, &out, &err), 0);
    EXPECT_EQ(err, expected_messages(f));
    EXPECT_EQ(out, "");
    // Without the option: nothing.
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "5", rom}, &out, &err), 0);
    EXPECT_EQ(err, "");
}

TEST(BreakOnLdBB, StopsAtEachVisitAndGoesOnWhenResumed)
{
    Machine guard;
    fx::Fixture f;
    f.db({0xAF});                                                    // xor a
    f.label("loop").db({0x3C}).label("ldbb").db({0x40}).jr("loop");  // inc a; ld b,b
    ASSERT_TRUE(tu_load(f.build()));
    GB_Debug_SetBreakOnLDBB(gbm, 1);
    for (int visit = 1; visit <= 3; visit++) {
        u32 why = GB_MachineRunFrame(gbm);
        EXPECT_TRUE(why & GB_STOP_BREAK) << visit;
        gb_registers r;
        GB_Debug_GetRegisters(gbm, &r);
        EXPECT_EQ(r.pc, f.address_of("ldbb")) << visit;
        EXPECT_EQ(r.af >> 8, visit) << visit;  // one pass of the loop between stops
        GB_MachineSetPaused(gbm, 0);
    }
    GB_Debug_SetBreakOnLDBB(gbm, 0);
    EXPECT_EQ(GB_MachineRunFrame(gbm) & GB_STOP_BREAK, 0u);
}

TEST(Profile, ChargesEachFunctionItsExactCycles)
{
    Machine guard;
    fx::Fixture f = fx::profile();
    ASSERT_TRUE(tu_load(f.build()));
    std::string sym = fx::profile_sym(f);
    ASSERT_GT(GB_Debug_SymbolsParse(gbm, sym.data(), (u32)sym.size(), nullptr, 0), 0);
    u64 start = GB_MachineClocks(gbm);
    GB_Profile_Start(gbm);
    tu_run_frames(30);
    gb_profile_summary s;
    GB_Profile_Summary(gbm, &s);
    // Everything from the start is counted once: the rows and the halted cycles.
    EXPECT_EQ(s.total, (GB_MachineClocks(gbm) - start) / 4);
    std::vector<gb_profile_row> rows((size_t)GB_Profile_RowCount(gbm));
    int n = GB_Profile_Rows(gbm, rows.data(), (int)rows.size());
    ASSERT_EQ(n, 6);  // VBlank, Entry, Start, Main, Busy, Light: no blocks
    unsigned long long sum = s.halted;
    std::map<std::string, gb_profile_row> by;
    for (int i = 0; i < n; i++) {
        sum += rows[(size_t)i].cycles;
        by[rows[(size_t)i].label] = rows[(size_t)i];
        EXPECT_TRUE(rows[(size_t)i].is_label);
        if (i) {
            EXPECT_GE(rows[(size_t)i - 1].cycles, rows[(size_t)i].cycles);
        }
    }
    EXPECT_EQ(sum, s.total);
    EXPECT_STREQ(rows[0].label, "Busy");
    EXPECT_EQ(rows[0].address, f.address_of("Busy"));
    EXPECT_EQ(rows[0].bank, 0);
    // The run ends in HALT: every call has ended.
    EXPECT_GT(by["Busy"].calls, 25u);
    EXPECT_EQ(by["Busy"].cycles, by["Busy"].calls * 1005);
    EXPECT_EQ(by["Light"].calls, by["Busy"].calls);
    EXPECT_EQ(by["Light"].cycles, by["Light"].calls * 105);
    EXPECT_EQ(by["VBlank"].cycles, by["VBlank"].calls * 4);
    EXPECT_EQ(by["Start"].calls, 1u);
    EXPECT_EQ(by["Entry"].cycles, 5u);  // nop; jp Start
    // Every frame: 1130 M-cycles of work, the rest halted.
    EXPECT_GE(s.frames, 28u);
    EXPECT_EQ(s.frame_min, 1130u);
    EXPECT_EQ(s.frame_max, 1130u);
    EXPECT_EQ(s.frame_avg, 1130u);
    EXPECT_EQ(s.frame_cycles, 17556u);
    EXPECT_GT(s.halted, s.frames * (17556 - 1130 - 100));
}

TEST(Profile, BlocksWithoutSymbolsAndNothingWhenStopped)
{
    Machine guard;
    fx::Fixture f = fx::profile();
    ASSERT_TRUE(tu_load(f.build()));
    GB_Profile_Start(gbm);
    tu_run_frames(10);
    GB_Profile_Stop(gbm);
    std::vector<gb_profile_row> rows((size_t)GB_Profile_RowCount(gbm));
    int n = GB_Profile_Rows(gbm, rows.data(), (int)rows.size());
    ASSERT_EQ(n, 2);  // 00:0000 (the interrupt's RETI) and 00:0100 (the program)
    EXPECT_STREQ(rows[0].label, "00:0100");
    EXPECT_EQ(rows[0].address, 0x0100u);
    EXPECT_FALSE(rows[0].is_label);
    EXPECT_STREQ(rows[1].label, "00:0000");
    gb_profile_summary before, after;
    GB_Profile_Summary(gbm, &before);
    tu_run_frames(5);
    GB_Profile_Summary(gbm, &after);
    EXPECT_EQ(after.total, before.total);
    EXPECT_EQ(GB_Profile_Running(gbm), 0);
}

TEST(Profile, ThroughTheRunnerAsCsv)
{
    fx::Fixture f = fx::profile();
    std::string rom = dir() + "/profile.gb", csv = dir() + "/profile.csv";
    ASSERT_TRUE(f.write(rom));
    FILE* s = fopen((dir() + "/profile.sym").c_str(), "w");
    ASSERT_NE(s, nullptr);
    fputs(fx::profile_sym(f).c_str(), s);
    fclose(s);
    remove(csv.c_str());
    std::string out, err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--profile", csv, "--frames", "60", rom}, &out, &err), 0) << err;
    Csv c = parse_csv(tu_read_file(csv));
    ASSERT_EQ(c.rows.size(), 6u);
    EXPECT_EQ(c.rows[0].label, "Busy");
    EXPECT_EQ(c.rows[0].bank, "00");
    char address[8];
    snprintf(address, sizeof(address), "%04X", f.address_of("Busy"));
    EXPECT_EQ(c.rows[0].address, address);
    EXPECT_EQ(c.rows[0].cycles % 1005, 0u);
    unsigned long long total = field(c, "total"), sum = field(c, "halted");
    for (const CsvRow& r : c.rows)
        sum += r.cycles;
    EXPECT_EQ(sum, total);
    // The run is 60 frames from power-on: the total is that, to within the first frame's start.
    EXPECT_GT(total, 59ull * 17556);
    EXPECT_LT(total, 61ull * 17556);
    const CsvRow* light = row(c, "Light");
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->cycles / 105, c.rows[0].cycles / 1005);
    EXPECT_EQ(field(c, "frame_min"), 1130u);
    EXPECT_EQ(field(c, "frame_max"), 1130u);
    EXPECT_EQ(field(c, "frame_avg"), 1130u);
    EXPECT_EQ(c.summary["frame_avg"].at(1), "6.44");  // 1130 / 17556
    EXPECT_GE(field(c, "frames"), 58u);
    // A file that cannot be written is refused before the run.
    EXPECT_EQ(tu_run_headless({"--quiet", "--profile", dir() + "/no/such/folder/p.csv", rom}, &out, &err), 2);
    EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
}

// Tobu Tobu Girl Deluxe, without a symbol file: per block. Prints what it found.
TEST(Profile, TobuTobuGirlDeluxeByBlocks)
{
    TU_REQUIRE_TESTROMS();
    std::string rom = tu_testroms() + "/homebrew/tobutobugirldeluxe/tobudx.gb";
    std::string csv = dir() + "/tobudx.csv";
    std::string out, err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--profile", csv, "--frames", "1200", rom}, &out, &err), 0) << err;
    std::string text = tu_read_file(csv);
    Csv c = parse_csv(text);
    ASSERT_GT(c.rows.size(), 3u);
    unsigned long long sum = field(c, "halted");
    for (const CsvRow& r : c.rows) {
        sum += r.cycles;
        EXPECT_EQ(r.label.find(':'), r.label.size() - 5) << r.label;  // a block: "BB:AAAA" or "WRAM:C100"
    }
    EXPECT_EQ(sum, field(c, "total"));
    EXPECT_LE(field(c, "frame_min"), field(c, "frame_avg"));
    EXPECT_LE(field(c, "frame_avg"), field(c, "frame_max"));
    // A frame's end is seen at the first instruction after it: a frame of nothing but work
    // may count an instruction and a dispatch more (11 M-cycles at most).
    EXPECT_LE(field(c, "frame_max"), 17556u + 11);
    printf("tobudx.gb, 1200 frames:\n");
    for (size_t i = 0; i < c.rows.size() && i < 8; i++)
        printf("  %-10s %10llu  %6.2f%%\n", c.rows[i].label.c_str(), c.rows[i].cycles, c.rows[i].percent);
    printf("  halted %llu; frame budget min %llu avg %llu max %llu of 17556\n", field(c, "halted"),
           field(c, "frame_min"), field(c, "frame_avg"), field(c, "frame_max"));
}

TEST(Profile, AnotherCartridgeStartsTheCountAgain)
{
    Machine guard;
    fx::Fixture f = fx::profile();
    ASSERT_TRUE(tu_load(f.build()));
    std::string sym = fx::profile_sym(f);
    ASSERT_GT(GB_Debug_SymbolsParse(gbm, sym.data(), (u32)sym.size(), nullptr, 0), 0);
    GB_Profile_Start(gbm);
    tu_run_frames(5);
    ASSERT_EQ(GB_Profile_RowCount(gbm), 6);
    // The same program without its symbols: blocks only, counted from the load on.
    ASSERT_TRUE(tu_load(f.build()));
    u64 start = GB_MachineClocks(gbm);
    tu_run_frames(5);
    EXPECT_EQ(GB_Profile_Running(gbm), 1);
    std::vector<gb_profile_row> rows((size_t)GB_Profile_RowCount(gbm));
    int n = GB_Profile_Rows(gbm, rows.data(), (int)rows.size());
    ASSERT_EQ(n, 2);
    for (int i = 0; i < n; i++)
        EXPECT_FALSE(rows[(size_t)i].is_label) << rows[(size_t)i].label;
    gb_profile_summary s;
    GB_Profile_Summary(gbm, &s);
    EXPECT_LE(s.total, (GB_MachineClocks(gbm) - start) / 4);
    EXPECT_GT(s.total, (GB_MachineClocks(gbm) - start) / 4 - 20);
}

TEST(MemoryLine, SixteenBytesAndTheirText)
{
    Machine guard;
    fx::Fixture f;
    f.label("spin").jr("spin");
    ASSERT_TRUE(tu_load(f.build()));
    const char hello[] = "Hi\x01 there, GB!\x7F~";
    for (u32 i = 0; i < 16; i++)
        GB_Debug_WriteMemory(gbm, 0xC010 + i, (u8)hello[i]);
    char line[GB_MEMLINE_TEXT];
    GB_Debug_MemoryLine(gbm, 0xC01F, line);  // the row holding the address
    EXPECT_STREQ(line, "C010: 48 69 01 20 74 68 65 72 65 2C 20 47 42 21 7F 7E  Hi. there, GB!.~");
    // The last row of the map ends at 0xFFFF.
    GB_Debug_MemoryLine(gbm, 0xFFF0, line);
    EXPECT_EQ(std::string(line).substr(0, 6), "FFF0: ");
    EXPECT_EQ(strlen(line), (size_t)GB_MEMLINE_TEXT - 1);
    // Columns to bytes: "AAAA: " then three columns a byte.
    int nibble = -1;
    EXPECT_EQ(GB_Debug_MemoryLineByte(5, &nibble), -1);
    EXPECT_EQ(GB_Debug_MemoryLineByte(6, &nibble), 0);
    EXPECT_EQ(nibble, 0);
    EXPECT_EQ(GB_Debug_MemoryLineByte(7, &nibble), 0);
    EXPECT_EQ(nibble, 1);
    EXPECT_EQ(GB_Debug_MemoryLineByte(8, &nibble), -1);
    EXPECT_EQ(GB_Debug_MemoryLineByte(6 + 3 * 15 + 1, &nibble), 15);
    EXPECT_EQ(nibble, 1);
    EXPECT_EQ(GB_Debug_MemoryLineByte(6 + 48, &nibble), -1);
    EXPECT_EQ(GB_Debug_MemoryLineByte(60, nullptr), -1);
}
