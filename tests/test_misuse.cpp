// The misuse checks and watchpoints: the runner's --strict, --warn and --watch on a
// cartridge that commits each misuse once at a known address, the games that must stay
// quiet, and watchpoints through the machine interface.
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "fixture/misuse.h"
#include "testutil.h"

namespace {

std::string write_rom(const std::string& name, const std::vector<uint8_t>& image)
{
    const std::string path = tu_temp_dir("misuse") + "/" + name;
    EXPECT_TRUE(fx::write_image(path, image));
    return path;
}

// Each test writes its own files (`test` names them): the tests run side by side, and one
// of them puts a symbol file beside its cartridge.
std::string rom(const char* test, fx::MisuseEnding ending, std::map<std::string, uint16_t>* where)
{
    static const char* const names[] = {"halt.gb", "stop.gb", "undefined.gb"};
    return write_rom(std::string(test) + "-" + names[ending], fx::misuse_cartridge(ending, where));
}

std::string at(uint16_t pc)
{
    char text[16];
    snprintf(text, sizeof(text), "00:%04X", pc);
    return text;
}

// The "warning: KIND at PC ..." lines of a run, kind by kind.
std::map<std::string, std::vector<std::string>> warnings(const std::string& out)
{
    std::map<std::string, std::vector<std::string>> seen;
    size_t p = 0;
    while ((p = out.find("warning: ", p)) != std::string::npos) {
        const size_t end = out.find('\n', p);
        const std::string line = out.substr(p + 9, end - p - 9);
        seen[line.substr(0, line.find(' '))].push_back(line);
        p = end;
    }
    return seen;
}

std::string count_and_list(const std::map<std::string, std::vector<std::string>>& seen)
{
    std::string text;
    for (const auto& k : seen)
        for (const auto& line : k.second)
            text += line + "\n";
    return text;
}

}  // namespace

TEST(Misuse, StrictStopsAtTheFirstWithItsSentence)
{
    std::map<std::string, uint16_t> where;
    const std::string path = rom("strict", fx::kEndHalt, &where);
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--hardware", "GB", "--frames", "30", "--strict", path}, &out, &err), 1);
    EXPECT_NE(err.find("misuse: vram-mode3 at PC " + at(where["vram-mode3"]) +
                       ", frame 0: VRAM written at 8000 while "
                       "the LCD draws (mode 3)"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("oam-busy"), std::string::npos) << err;

    // Only the kinds asked for: the first of them stops the run.
    EXPECT_EQ(tu_run_headless({"--quiet", "--hardware", "GB", "--frames", "30", "--strict=sp-out-of-ram,dma-source",
                               path},
                              &out, &err),
              1);
    EXPECT_NE(err.find("misuse: sp-out-of-ram at PC " + at(where["sp-out-of-ram"]) +
                       ", frame 0: the stack pointer "
                       "(8000) is outside RAM"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("dma-source"), std::string::npos) << err;

    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "5", "--strict=vram-mode3,nonsense", path}, &out, &err), 2);
    EXPECT_NE(err.find("'nonsense' is not a kind of misuse"), std::string::npos) << err;
}

TEST(Misuse, WarnListsEveryKindOnceAtItsInstruction)
{
    struct Run {
        fx::MisuseEnding ending;
        const char* hardware;
        std::vector<std::string> kinds;
        int status;
    };
    const Run runs[] = {
        {fx::kEndHalt,
         "GB",
         {"vram-mode3", "oam-busy", "uninit-read", "rom-write-ignored", "cart-ram-disabled", "sp-out-of-ram",
          "push-clobbers", "dma-source", "lcd-off-outside-vblank", "halt-forever"},
         0},
        {fx::kEndStop,
         "GBC",
         {"vram-mode3", "oam-busy", "palette-mode3", "uninit-read", "rom-write-ignored", "cart-ram-disabled",
          "sp-out-of-ram", "push-clobbers", "dma-source", "hdma-vram-source", "stop-hangs"},
         0},
        // The undefined opcode then stops the machine as it always does.
        {fx::kEndUndefined, "GBC", {"vram-mode3", "undefined-opcode"}, 1},
    };
    for (const Run& r : runs) {
        std::map<std::string, uint16_t> where;
        const std::string path = rom("warn", r.ending, &where);
        std::string out, err;
        EXPECT_EQ(tu_run_headless({"--quiet", "--hardware", r.hardware, "--frames", "30", "--warn", path}, &out, &err),
                  r.status)
            << err;
        const auto seen = warnings(out);
        size_t expected = r.kinds.size();
        if (r.ending == fx::kEndUndefined)
            expected = seen.size();  // all the kinds before it again; two are checked
        EXPECT_EQ(seen.size(), expected) << r.hardware << "\n" << count_and_list(seen);
        for (const std::string& kind : r.kinds) {
            auto it = seen.find(kind);
            ASSERT_NE(it, seen.end()) << kind << " on " << r.hardware << "\n" << out;
            ASSERT_EQ(it->second.size(), 1u) << count_and_list(seen);
            EXPECT_EQ(it->second[0].rfind(kind + " at PC " + at(where[kind]) + ",", 0), 0u) << it->second[0];
        }
    }
}

TEST(Misuse, LabelsFromTheSymbolFile)
{
    std::map<std::string, uint16_t> where;
    const std::string path = rom("labels", fx::kEndHalt, &where);
    const std::string sym = path.substr(0, path.size() - 3) + ".sym";
    FILE* f = fopen(sym.c_str(), "w");
    ASSERT_TRUE(f);
    fprintf(f, "00:%04X Sections\n", where["uninit-read"] - 3);
    fclose(f);
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--hardware", "GB", "--frames", "10", "--warn=uninit-read", path}, &out,
                              &err),
              0);
    EXPECT_NE(out.find("warning: uninit-read at PC " + at(where["uninit-read"]) +
                       " (Sections+3), frame 0: C100 read, never written since power-on"),
              std::string::npos)
        << out;
    remove(sym.c_str());
}

// The games of the shared folder in 3000 frames: libbet gives no warning; 2048 and Tobu Tobu
// Girl Deluxe do misuse the hardware, each at these places only.
TEST(Misuse, GamesInThreeThousandFrames)
{
    TU_REQUIRE_TESTROMS();
    struct Game {
        const char* path;
        std::vector<std::string> lines;
    };
    const Game games[] = {
        {"homebrew/libbet/libbet.gb", {}},
        {"homebrew/2048gb/2048.gb",
         {"uninit-read at PC 00:0496, frame 0: C000 read, never written since power-on",
          "vram-mode3 at PC 00:02C2, frame 7: VRAM written at 9A20 while the LCD draws (mode 3)"}},
        {"homebrew/tobutobugirldeluxe/tobudx.gb",
         {"oam-busy at PC 00:0169, frame 2: OAM written at FE9F while the LCD (mode 2 or 3) holds it",
          "palette-mode3 at PC 00:3DE2, frame 1755: colour palette data written (FF69) during mode 3"}},
    };
    for (const Game& g : games) {
        const std::string path = tu_testroms() + "/" + g.path;
        std::string out, err;
        EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "3000", "--warn", path}, &out, &err), 0) << err;
        std::string expected;
        for (const std::string& line : g.lines)
            expected += line + "\n";
        size_t p = 0;
        std::string listed;
        while ((p = out.find("warning: ", p)) != std::string::npos) {
            const size_t end = out.find('\n', p);
            listed += out.substr(p + 9, end - p - 9) + "\n";
            p = end;
        }
        EXPECT_EQ(listed, expected) << g.path;
        if (g.lines.empty()) {
            EXPECT_NE(err.find("no misuse seen in 3000 frames"), std::string::npos) << err;
        }
    }
}

// ---- watchpoints ----

namespace {

// Writes 05 then 00 to C000, reads it, then loops; the labels of the accesses.
std::vector<uint8_t> watch_rom(std::map<std::string, uint16_t>* where)
{
    fx::Fixture f;
    f.org(0x150);
    f.db({0x3E, 0x05}).label("write05").db({0xEA, 0x00, 0xC0});  // ld a,05; ld (C000),a
    f.db({0xAF}).label("write00").db({0xEA, 0x00, 0xC0});        // xor a; ld (C000),a
    f.label("read").db({0xFA, 0x00, 0xC0});                      // ld a,(C000)
    f.label("read_other").db({0xFA, 0x01, 0xC0});                // ld a,(C001)
    f.label("loop").jr("loop");
    for (const char* n : {"write05", "write00", "read", "read_other"})
        (*where)[n] = f.address_of(n);
    return f.build();
}

std::vector<gb_misuse_event> events;
void collect(void*, const gb_misuse_event* e) { events.push_back(*e); }

}  // namespace

TEST(Watch, ReadWriteAndValue)
{
    std::map<std::string, uint16_t> where;
    ASSERT_TRUE(tu_load(watch_rom(&where), HW_GB));
    GB_Misuse_SetReport(gbm, collect, nullptr);
    struct Case {
        const char* spec;
        std::vector<std::pair<std::string, int>> hits;  // label, write
        std::vector<uint32_t> values;
    };
    const Case cases[] = {
        {"w:C000,go", {{"write05", 1}, {"write00", 1}}, {0x05, 0x00}},
        {"r:C000,go", {{"read", 0}}, {0x00}},
        {"rw:C000-C001,go", {{"write05", 1}, {"write00", 1}, {"read", 0}, {"read_other", 0}}, {0x05, 0x00, 0x00}},
        {"w:C000=05,go", {{"write05", 1}}, {0x05}},
        {"w:C000!=05,go", {{"write00", 1}}, {0x00}},
        {"r:C002,go", {}, {}},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(tu_load(watch_rom(&where), HW_GB));
        GB_Misuse_SetReport(gbm, collect, nullptr);
        GB_Watch_Clear(gbm);
        gb_watchpoint w;
        char error[200];
        ASSERT_TRUE(GB_Watch_Parse(gbm, c.spec, &w, error, sizeof(error))) << c.spec << ": " << error;
        char text[64];
        GB_Watch_Text(&w, text, sizeof(text));
        EXPECT_STREQ(text, c.spec);
        ASSERT_EQ(GB_Watch_Add(gbm, &w), 0);
        events.clear();
        tu_run_frames(2);
        ASSERT_EQ(events.size(), c.hits.size()) << c.spec;
        for (size_t i = 0; i < c.hits.size(); i++) {
            EXPECT_EQ(events[i].kind, GB_MISUSE_WATCH);
            EXPECT_EQ(events[i].pc, where[c.hits[i].first]) << c.spec << " " << i;
            EXPECT_EQ(events[i].write, c.hits[i].second) << c.spec << " " << i;
            if (i < c.values.size()) {
                EXPECT_EQ(events[i].value, c.values[i]) << c.spec << " " << i;
            }
            EXPECT_FALSE(events[i].stops);
        }
    }
    // A stopping watchpoint pauses the machine after the access's instruction.
    ASSERT_TRUE(tu_load(watch_rom(&where), HW_GB));
    GB_Watch_Clear(gbm);
    gb_watchpoint w;
    char error[200];
    ASSERT_TRUE(GB_Watch_Parse(gbm, "w:C000=00", &w, error, sizeof(error)));
    GB_Watch_Add(gbm, &w);
    events.clear();
    EXPECT_EQ(GB_MachineRunFrame(gbm) & GB_STOP_BREAK, (u32)GB_STOP_BREAK);
    gb_misuse_event last;
    ASSERT_TRUE(GB_Misuse_LastStop(gbm, &last));
    EXPECT_EQ(last.pc, where["write00"]);
    gb_registers r;
    GB_Debug_GetRegisters(gbm, &r);
    EXPECT_EQ(r.pc, where["read"]);
    GB_Watch_Clear(gbm);
    GB_Misuse_SetReport(gbm, nullptr, nullptr);
    tu_unload();
}

TEST(Watch, MalformedSpecsAreRefused)
{
    std::map<std::string, uint16_t> where;
    ASSERT_TRUE(tu_load(watch_rom(&where), HW_GB));
    const char* bad[] = {"C000",       "x:C000",    "w:",         "w:C000-",   "w:C0000",  "w:C100-C000",
                         "w:C000=100", "w:C000=zz", "w:C000,now", "w:nolabel", "w:C000!5", "rw:C000=05,"};
    for (const char* spec : bad) {
        gb_watchpoint w;
        char error[200] = "";
        EXPECT_FALSE(GB_Watch_Parse(gbm, spec, &w, error, sizeof(error))) << spec;
        EXPECT_NE(error[0], '\0') << spec;
    }
    tu_unload();
    std::string out, err;
    const std::string path = write_rom("watch-malformed.gb", watch_rom(&where));
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "5", "--watch", "q:C000", path}, &out, &err), 2);
    EXPECT_NE(err.find("--watch 'q:C000': the access is r, w or rw"), std::string::npos) << err;
}

TEST(Watch, RunnerPrintsAndStops)
{
    std::map<std::string, uint16_t> where;
    const std::string path = write_rom("watch-runner.gb", watch_rom(&where));
    const std::string sym = tu_temp_dir("misuse") + "/watch-runner.sym";
    FILE* f = fopen(sym.c_str(), "w");
    ASSERT_TRUE(f);
    fprintf(f, "00:C000 wScore\n");
    fclose(f);
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "5", "--watch", "w:wScore!=00,go", "--watch", "r:C001,go", path},
                              &out, &err),
              0)
        << err;
    const std::string first = "watch at PC " + at(where["write05"]) + ", frame 0: write C000 = 05\n";
    EXPECT_EQ(out.find(first), 0u) << out;
    EXPECT_EQ(out.find("watch at PC " + at(where["read_other"]) + ", frame 0: read C001 = "), first.size()) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "5", "--watch", "w:C000=00", path}, &out, &err), 0) << err;
    EXPECT_EQ(out.find("watch at PC " + at(where["write00"]) + ", frame 0: write C000 = 00\n"), 0u) << out;
    remove(sym.c_str());
}

// The instruction a HALT wakes to is named by its own accesses.
TEST(Misuse, TheInstructionAfterAWakeUp)
{
    fx::Fixture f;
    f.org(0x150);
    f.db({0xF3, 0x3E, 0x01, 0xE0, 0xFF, 0xAF, 0xE0, 0x0F});  // di; IE = VBlank; IF = 0
    f.db({0x76});                                            // halt: woken by VBlank, IME off
    f.label("after").db({0xFA, 0x00, 0xC2});                 // ld a,(C200)
    f.label("loop").jr("loop");
    const uint16_t after = f.address_of("after");
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    events.clear();
    GB_Misuse_SetReport(gbm, collect, nullptr);
    u32 kinds = 0;
    char error[100];
    ASSERT_TRUE(GB_Misuse_ParseList("uninit-read,halt-forever", &kinds, error, sizeof(error)));
    GB_Misuse_Set(gbm, kinds, 0);
    tu_run_frames(3);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, GB_MISUSE_UNINIT_READ);
    EXPECT_EQ(events[0].pc, after);
    EXPECT_EQ(events[0].address, 0xC200u);
    GB_Misuse_Set(gbm, 0, 0);
    GB_Misuse_SetReport(gbm, nullptr, nullptr);
    tu_unload();
}
