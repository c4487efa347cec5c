// vantle-headless, driven as a separate program on small fixture cartridges.

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/png.h"
#include "testutil.h"
#include "vantle/debugger.h"
#include "vantle/files.h"

namespace {

// putc: sends A over the serial port and waits for the transfer to end.
// puts: sends the zero-terminated text at HL.
void emit_serial_routines(fx::Fixture& f)
{
    // Bit 7 of the 0x81 written to SC starts the transfer and bit 0 selects the internal clock.
    // Without the internal clock the Game Boy would wait for a partner that is not there, and
    // putc_wait would never end.
    f.label("putc").db({0xE0, 0x01, 0x3E, 0x81, 0xE0, 0x02});  // ldh (SB),a; ld a,0x81; ldh (SC),a
    // The hardware clears bit 7 of SC when the eighth bit has gone out, so the loop polls that
    // bit. SB then holds the byte that came in. A and the flags are lost, so a caller must keep
    // its own data in other registers.
    f.label("putc_wait").db({0xF0, 0x02, 0xCB, 0x7F}).jr(fx::NZ, "putc_wait").db({0xC9});
    // The call needs a valid stack, so programs that use puts or putc set SP first. HL survives
    // putc, which only touches A and the flags, and ends one past the terminating zero.
    f.label("puts").db({0x2A, 0xB7, 0xC8}).call("putc").jr("puts");  // ld a,(hl+); or a; ret z
}

// The zero appended here is what ends the loops in puts and in the RAM copy of blargg_rom, so the
// text itself must not contain a zero byte.
void emit_text(fx::Fixture& f, const std::string& label, const std::string& text)
{
    f.label(label);
    f.db(std::vector<uint8_t>(text.begin(), text.end()));
    f.db({0x00});
}

// A cartridge that sends `text` over the serial port, then spins.
fx::Fixture sender(const std::string& text)
{
    fx::Fixture f;
    // Sets SP to 0xFFFE, loads HL with the address of the text and calls puts. The spin that
    // follows keeps the CPU from running on into the routines and the text, which are placed
    // behind it as plain bytes.
    f.db({0x31, 0xFE, 0xFF}).ld16(0x21, "msg").call("puts");
    f.label("spin").jr("spin");
    emit_serial_routines(f);
    emit_text(f, "msg", text);
    return f;
}

// Waits for `frames` starts of vertical blank (LY = 144), counting in C.
void emit_wait_frames(fx::Fixture& f, int frames, const std::string& tag)
{
    // The count goes into the 8-bit register C, so it has to stay within 1 to 255: 300 would
    // become 44. The display must be on, because LY does not advance while it is off.
    f.db({0x0E, uint8_t(frames)});
    f.label(tag + "_a").db({0xF0, 0x44, 0xFE, 0x90}).jr(fx::NZ, tag + "_a");
    // A line lasts far longer than one pass of the loop, so the program also waits for LY to leave
    // 144. Without this second wait a single vertical blank would be counted many times.
    f.label(tag + "_b").db({0xF0, 0x44, 0xFE, 0x90}).jr(fx::Z, tag + "_b");
    f.db({0x0D}).jr(fx::NZ, tag + "_a");
}

// Tests call this afresh whenever they need a path and rely on getting the same folder back, for
// instance to look for a .sav beside a ROM that save() wrote. File names therefore have to differ
// between tests.
std::string dir() { return tu_temp_dir("runner"); }

// Returns the path even if the write failed: the failure is recorded by EXPECT_TRUE and the test
// goes on. The ASSERT macros cannot be used here, as they need a function returning void.
std::string save(const std::string& name, const fx::Fixture& f)
{
    std::string path = dir() + "/" + name;
    EXPECT_TRUE(f.write(path)) << path;
    return path;
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Reads n bytes, at most 4, with the lowest byte first, by shifting them in from the last to the
// first. The bytes 22 56 00 00 give 0x5622 = 22050. The caller makes sure that at + n lies within
// the string.
uint32_t le(const std::string& s, size_t at, int n)
{
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--)
        v = v << 8 | uint8_t(s[at + i]);
    return v;
}

}  // namespace

// Status 2 stands for a run that could not be set up, as opposed to 1 for a run that failed. Each
// case also looks for a piece of text on stderr, so that an error raised for the wrong reason does
// not pass.
TEST(Runner, BadUsageExitsTwoWithAReason)
{
    std::string rom = save("usage.gb", sender("x"));
    struct Case {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no ROM"},
        {{"--frobnicate", rom}, "unknown option"},
        {{"--frames", "0", rom}, "--frames"},
        {{"--frames", "ten", rom}, "--frames"},
        {{"--frames"}, "--frames"},
        {{"--hardware", "NES", rom}, "hardware"},
        {{"--until", "", rom}, "--until"},
        {{"--screenshot-every", "5"}, "--screenshot-every"},
        {{"--screenshot-every", "x", "d", rom}, "--screenshot-every"},
        {{rom, rom}, "one ROM"},
        {{dir() + "/missing.gb"}, "Couldn't load data from"},
    };
    // Some command lines have two things wrong. A lone --frames has neither value nor ROM, and the
    // message must name the option, not the missing ROM.
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(tu_run_headless(c.args, &out, &err), 2) << c.says;
        EXPECT_NE(err.find(c.says), std::string::npos) << "stderr: " << err;
    }
    // Help is a successful request: it needs no ROM, returns 0 and goes to stdout instead of
    // stderr.
    std::string out;
    EXPECT_EQ(tu_run_headless({"--help"}, &out), 0);
    EXPECT_NE(out.find("--mooneye"), std::string::npos);
}

TEST(Runner, RefusedCartridgeIsExplainedEvenWhenQuiet)
{
    fx::Options unsupported;
    unsupported.cart_type = 0x15;  // MBC4: refused
    fx::Options truncated;
    truncated.rom_size_code = 1;  // says 64 KB
    // The header claims 64 KB while the image is cut to 32 KB. The cut comes after build(), so the
    // header still carries the larger size. save() writes a fixture as built, hence the separate
    // fwrite below.
    std::vector<uint8_t> short_image = fx::Fixture(truncated).build();
    short_image.resize(0x8000);
    std::string short_path = dir() + "/short.gb";
    FILE* fp = fopen(short_path.c_str(), "wb");
    ASSERT_TRUE(fp);
    fwrite(short_image.data(), 1, short_image.size(), fp);
    fclose(fp);

    struct Case {
        std::string rom;
        const char* reason;
    } cases[] = {
        {save("mbc4.gb", fx::Fixture(unsupported)), "UNSUPPORTED CARTRIDGE"},
        {short_path, "smaller than the size the header says"},
    };
    // --quiet silences the loader's report but not the reason for a refusal. The status is 2 even
    // though a frame limit was given, because no frame is ever run.
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "5", c.rom}, &out, &err), 2) << c.rom;
        EXPECT_NE(err.find(c.reason), std::string::npos) << err;
        EXPECT_NE(err.find("refused"), std::string::npos) << err;
    }
}

// Without a verdict option, reaching the frame limit counts as success. The report belongs on
// stderr so that stdout stays free for data such as serial text or the bench line.
TEST(Runner, LoaderReportOnStderrUnlessQuiet)
{
    std::string rom = save("report.gb", sender("x"));
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--frames", "2", rom}, &out, &err), 0);
    EXPECT_NE(err.find("Checking cartridge..."), std::string::npos) << err;
    EXPECT_NE(err.find("Done!"), std::string::npos) << err;
    EXPECT_EQ(out, "");
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "2", rom}, &out, &err), 0);
    // An exact comparison, so a single stray message in quiet mode fails the test. It also relies
    // on tu_run_headless replacing the old contents of err, which still held the first run's
    // report.
    EXPECT_EQ(err, "");
}

TEST(Runner, SerialBytesReachTheFileAndTheProgramReceivesFF)
{
    // Send 'A', then send back what arrived in SB, then "Passed".
    fx::Fixture f;
    f.db({0x31, 0xFE, 0xFF, 0x3E, 'A'}).call("putc");
    // With no partner on the link cable the input line reads as ones, so after sending 'A' the
    // register SB holds 0xFF. Sending that value back makes the received byte visible in the
    // output.
    f.db({0xF0, 0x01}).call("putc");  // ldh a,(SB)
    f.ld16(0x21, "msg").call("puts");
    f.label("spin").jr("spin");
    emit_serial_routines(f);
    emit_text(f, "msg", "Passed");
    std::string rom = save("serial.gb", f);
    std::string file = dir() + "/serial.out";
    std::string out, err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--serial", file, "--until", "Passed", rom}, &out, &err), 0) << err;
    // The hexadecimal escape ends at 'P', which is not a hexadecimal digit, so the expected text
    // is the byte 0xFF followed by "Passed". The file has to be complete once the runner exits,
    // although --until stops it early.
    EXPECT_EQ(tu_read_file(file), std::string("A\xFFPassed"));

    // A dash sends the serial bytes to stdout. At 8192 bits per second a byte takes about 1 ms, so
    // the eight bytes are out within the first frame and 30 frames are ample.
    EXPECT_EQ(tu_run_headless({"--quiet", "--serial", "-", "--frames", "30", rom}, &out, &err), 0) << err;
    EXPECT_EQ(out, std::string("A\xFFPassed"));
}

TEST(Runner, UntilDecidesByTheSerialText)
{
    struct Case {
        const char* sent;
        int frames;
        int status;
        const char* stderr_says;
    } cases[] = {
        {"cpu_instrs\n\nPassed all tests\n", 600, 0, ""},
        {"01-special\n\nFailed #2\n", 600, 1, "Failed"},
        {"Running...", 30, 1, "within 30 frames"},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::string rom = save("until" + std::to_string(n++) + ".gb", sender(c.sent));
        std::string out, err;
        EXPECT_EQ(tu_run_headless({"--quiet", "--until", "Passed", "--frames", std::to_string(c.frames), rom}, &out,
                                  &err),
                  c.status)
            << c.sent << "\n"
            << err;
        EXPECT_NE(err.find(c.stderr_says), std::string::npos) << err;
        if (c.status != 0) {  // a failure shows what the program said
            EXPECT_NE(err.find(std::string(c.sent).substr(0, 6)), std::string::npos) << err;
        }
    }
}

TEST(Runner, UntilStopsAsSoonAsTheTextArrives)
{
    // "Passed", then a long wait, then "Failed": the run must end before the second message.
    fx::Fixture f;
    f.db({0x31, 0xFE, 0xFF}).ld16(0x21, "ok").call("puts");
    emit_wait_frames(f, 100, "w");
    f.ld16(0x21, "bad").call("puts");
    f.label("spin").jr("spin");
    emit_serial_routines(f);
    emit_text(f, "ok", "Passed");
    emit_text(f, "bad", "Failed");
    std::string rom = save("early.gb", f);
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--serial", "-", "--until", "Passed", "--frames", "600", rom}, &out, &err), 0)
        << err;
    EXPECT_EQ(out, "Passed");
}

TEST(Runner, MooneyeVerdictAtTheFirstExecutedLdBB)
{
    auto mooneye = [](const char* name, std::vector<int> regs) {
        fx::Fixture f;
        f.db({0x3E, 0x40});       // ld a,0x40: an operand byte 0x40 is not an LD B,B
        f.jr("over").db({0x40});  // never executed
        f.label("over");
        f.db({0x06, regs[0], 0x0E, regs[1], 0x16, regs[2], 0x1E, regs[3], 0x26, regs[4], 0x2E, regs[5]});
        f.db({0x40});        // ld b,b
        f.db({0x06, 0x00});  // the runner must stop before this
        f.label("spin").jr("spin");
        return save(name, f);
    };
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--mooneye", mooneye("mpass.gb", {3, 5, 8, 13, 21, 34})}, &out, &err), 0)
        << out << err;
    EXPECT_NE(out.find("Passed"), std::string::npos);

    EXPECT_EQ(tu_run_headless({"--quiet", "--mooneye", mooneye("mfail.gb", {0x42, 0x42, 0x42, 0x42, 0x42, 0x42})}, &out,
                              &err),
              1);
    EXPECT_NE(out.find("B=42 C=42 D=42 E=42 H=42 L=42"), std::string::npos) << out;

    fx::Fixture never;
    never.label("spin").jr("spin");
    EXPECT_EQ(tu_run_headless({"--quiet", "--mooneye", "--frames", "20", save("mnever.gb", never)}, &out, &err), 1);
    EXPECT_NE(err.find("no LD B,B within 20 frames"), std::string::npos) << err;
}

namespace {

// Cartridge with 8 KB of RAM that reports in blargg's layout: status 0x80 and the
// signature, the text, a few frames of "running", then the final code.
std::string blargg_rom(const std::string& name, int code, const std::string& text)
{
    fx::Options opt;
    opt.cart_type = 0x03;  // MBC1+RAM+BATTERY
    opt.ram_size_code = 0x02;
    fx::Fixture f(opt);
    f.db({0x31, 0xFE, 0xFF, 0x3E, 0x0A, 0xEA, 0x00, 0x00});  // enable RAM
    f.db({0x3E, 0x80, 0xEA, 0x00, 0xA0, 0x3E, 0xDE, 0xEA, 0x01, 0xA0,
          0x3E, 0xB0, 0xEA, 0x02, 0xA0, 0x3E, 0x61, 0xEA, 0x03, 0xA0});
    f.ld16(0x21, "text").db({0x11, 0x04, 0xA0});  // ld de,0xA004
    f.label("copy").db({0x2A, 0x12, 0x13, 0xB7}).jr(fx::NZ, "copy");
    emit_wait_frames(f, 10, "w");
    f.db({0x3E, uint8_t(code), 0xEA, 0x00, 0xA0});
    f.label("spin").jr("spin");
    emit_text(f, "text", text);
    return save(name, f);
}

}  // namespace

TEST(Runner, BlarggRamResultAndNoSaveFile)
{
    std::string pass = blargg_rom("bpass.gb", 0, "sound test\nPassed\n");
    std::string fail = blargg_rom("bfail.gb", 3, "sound test\nFailed #3\n");
    // A save left by an earlier run would make the check below fail for no reason, so it is
    // removed first. The cartridge type has a battery, so there is RAM that could be saved.
    unlink((dir() + "/bpass.sav").c_str());
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--blargg-ram", pass}, &out, &err), 0) << out << err;
    EXPECT_NE(out.find("sound test\nPassed"), std::string::npos) << out;
    EXPECT_FALSE(exists(dir() + "/bpass.sav")) << "the runner never writes save files";

    EXPECT_EQ(tu_run_headless({"--quiet", "--blargg-ram", fail}, &out, &err), 1) << out << err;
    EXPECT_NE(out.find("Failed #3"), std::string::npos) << out;
    EXPECT_NE(out.find("result code 3"), std::string::npos) << out;

    // A cartridge without RAM never reports: a time-out, not a crash.
    EXPECT_EQ(tu_run_headless({"--quiet", "--blargg-ram", "--frames", "10", save("bnoram.gb", sender("x"))}, &out,
                              &err),
              1);
    EXPECT_NE(err.find("has no RAM"), std::string::npos) << err;
}

namespace {

// Left 80 columns black (tile 1, all colour 3), the rest white (tile 0).
// With say_passed, "Passed" goes over the serial port before anything is drawn.
fx::Fixture half_picture(bool say_passed = false, uint8_t bgp = 0xE4)
{
    fx::Fixture f;
    if (say_passed)
        f.db({0x31, 0xFE, 0xFF}).ld16(0x21, "msg").call("puts");
    f.db({0xF0, 0x40, 0xCB, 0x7F}).jr(fx::Z, "off");  // LCD on? wait for vertical blank
    f.label("vbl").db({0xF0, 0x44, 0xFE, 0x90}).jr(fx::NZ, "vbl");
    f.label("off").db({0xAF, 0xE0, 0x40});                                    // xor a; ldh (LCDC),a
    f.db({0x21, 0x00, 0x80});                                                 // ld hl,0x8000
    f.label("t0").db({0xAF, 0x22, 0x7D, 0xFE, 0x10}).jr(fx::NZ, "t0");        // 16 zero bytes
    f.label("t1").db({0x3E, 0xFF, 0x22, 0x7D, 0xFE, 0x20}).jr(fx::NZ, "t1");  // 16 bytes 0xFF
    f.db({0x21, 0x00, 0x98});
    f.label("map").db({0x7D, 0xE6, 0x1F, 0xFE, 0x0A, 0x3E, 0x00}).jr(fx::NC, "store").db({0x3C});
    f.label("store").db({0x22, 0x7C, 0xFE, 0x9C}).jr(fx::NZ, "map");
    f.db({0xAF, 0xE0, 0x42, 0xE0, 0x43});                   // SCY = SCX = 0
    f.db({0x3E, bgp, 0xE0, 0x47, 0x3E, 0x91, 0xE0, 0x40});  // BGP, LCD on
    f.label("spin").jr("spin");
    if (say_passed) {
        emit_serial_routines(f);
        emit_text(f, "msg", "Passed");
    }
    return f;
}

// The plain sum of the three components, 0 to 765. It is only good for telling the darker of two
// pixels; w is the width of the whole picture, not of the game area.
int luma(const std::vector<uint8_t>& rgb, int w, int x, int y)
{
    const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
    return p[0] + p[1] + p[2];
}

}  // namespace

TEST(Runner, ScreenshotIsTheLastFrameInPlainColours)
{
    std::string rom = save("half.gb", half_picture());
    std::string png = dir() + "/half.png";
    unlink(png.c_str());
    std::string out, err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "10", "--screenshot", png, rom}, &out, &err), 0) << err;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(png_read_rgb(png.c_str(), &w, &h, &rgb));
    ASSERT_EQ(w, 160);
    ASSERT_EQ(h, 144);
    int wrong = 0;
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            int want = x < 80 ? 0 : 248;  // 0x0000 and 0x7FFF, components times 8
            wrong += p[0] != want || p[1] != want || p[2] != want;
        }
    }
    EXPECT_EQ(wrong, 0);

    // Super Game Boy: the whole 256x224 frame, the picture at (48, 40).
    ASSERT_EQ(tu_run_headless({"--quiet", "--hardware", "SGB", "--frames", "10", "--screenshot", png, rom}, &out, &err),
              0)
        << err;
    ASSERT_TRUE(png_read_rgb(png.c_str(), &w, &h, &rgb));
    ASSERT_EQ(w, 256);
    ASSERT_EQ(h, 224);
    EXPECT_LT(luma(rgb, w, 48 + 10, 40 + 10), luma(rgb, w, 48 + 120, 40 + 10));
    EXPECT_LT(luma(rgb, w, 48 + 79, 40 + 143), luma(rgb, w, 48 + 80, 40 + 143));
}

TEST(Runner, ScreenshotEveryNthFrame)
{
    std::string rom = save("every.gb", half_picture());
    std::string shots = dir() + "/every";
    for (const char* n : {"00010", "00020", "00030"})
        unlink((shots + "/frame" + n + ".png").c_str());
    std::string out, err;
    // With 25 frames and a step of 10, pictures are due after frames 10 and 20, and 30 is never
    // reached. The test does not create the folder, so the runner has to. The frame number in the
    // name is padded to five digits.
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "25", "--screenshot-every", "10", shots, rom}, &out, &err), 0)
        << err;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(png_read_rgb((shots + "/frame00010.png").c_str(), &w, &h, &rgb));
    EXPECT_TRUE(png_read_rgb((shots + "/frame00020.png").c_str(), &w, &h, &rgb));
    EXPECT_EQ(w, 160);
    EXPECT_FALSE(exists(shots + "/frame00030.png"));
}

// An output that cannot be written gives status 2, even though the emulated run itself would have
// succeeded. The parent folders are missing as well, so opening the file fails for root too.
TEST(Runner, OutputsThatCannotBeWrittenAreErrors)
{
    std::string rom = save("nowrite.gb", sender("x"));
    std::string nowhere = dir() + "/no/such/folder";
    struct Case {
        const char* option;
        std::string path;
    } cases[] = {
        {"--wav", nowhere + "/x.wav"},
        {"--serial", nowhere + "/x.txt"},
        {"--screenshot", nowhere + "/x.png"},
    };
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "2", c.option, c.path, rom}, &out, &err), 2) << c.option;
        EXPECT_NE(err.find("cannot write"), std::string::npos) << err;
    }
}

TEST(Runner, WavHoldsEveryFrameOfSound)
{
    // Channel 2 alone, 50% duty, frequency 131072 / (2048 - 0x783) = 1048.6 Hz.
    fx::Fixture f;
    // The master switch NR52 comes first, because writes to the other sound registers are ignored
    // while sound is off. NR51 = 0x22 sends channel 2 to both sides.
    f.db({0x3E, 0x80, 0xE0, 0x26, 0x3E, 0x77, 0xE0, 0x24, 0x3E, 0x22, 0xE0, 0x25});
    // NR24 = 0x87 is written last: its bit 7 starts the channel with the duty, volume and low
    // frequency bits already set, and its low bits complete 0x783. Bit 6 stays clear, so no length
    // counter ends the tone.
    f.db({0x3E, 0x80, 0xE0, 0x16, 0x3E, 0xF0, 0xE0, 0x17, 0x3E, 0x83, 0xE0, 0x18, 0x3E, 0x87, 0xE0, 0x19});
    f.label("spin").jr("spin");
    std::string rom = save("tone.gb", f);
    std::string wav = dir() + "/tone.wav";
    const int frames = 120;
    std::string out, err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", std::to_string(frames), "--wav", wav, rom}, &out, &err), 0)
        << err;
    std::string s = tu_read_file(wav);
    ASSERT_GE(s.size(), 44u);
    EXPECT_EQ(s.substr(0, 4), "RIFF");
    // The size field of RIFF leaves out its own eight bytes of header. A header not updated after
    // the sound was written would fail here and at the data size below.
    EXPECT_EQ(le(s, 4, 4), s.size() - 8);
    EXPECT_EQ(s.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(s, 20, 2), 1u);      // PCM
    EXPECT_EQ(le(s, 22, 2), 2u);      // stereo
    EXPECT_EQ(le(s, 24, 4), 22050u);  // rate
    EXPECT_EQ(le(s, 34, 2), 16u);
    EXPECT_EQ(s.substr(36, 4), "data");
    ASSERT_EQ(le(s, 40, 4), s.size() - 44);

    size_t samples = (s.size() - 44) / 4;
    // A frame takes 70224 clocks at 4194304 Hz, so 120 frames last 2.009 s and give about 44301
    // samples. The 3% allowed is about 1329 samples, or some 3.6 frames.
    double expected = frames * 70224.0 / 4194304.0 * 22050.0;
    EXPECT_NEAR(double(samples), expected, expected * 0.03) << "sound frames lost or added";

    // Frequency from the rising crossings of the left channel around its mean, second half only.
    std::vector<double> left(samples);
    double mean = 0;
    for (size_t i = 0; i < samples; i++) {
        // The cast restores the sign: the bytes FF FF are read as 65535 and become -1.
        left[i] = int16_t(le(s, 44 + i * 4, 2));
        mean += left[i];
    }
    mean /= samples ? samples : 1;
    // Leaving out the first half keeps the start of the tone from disturbing the count. The mean
    // serves as the zero line, so a constant offset in the signal does not matter.
    size_t from = samples / 2, crossings = 0;
    for (size_t i = from + 1; i < samples; i++)
        crossings += left[i - 1] < mean && left[i] >= mean;
    double seconds = (samples - from) / 22050.0;
    EXPECT_NEAR(crossings / seconds, 1048.6, 1048.6 * 0.02);
}

TEST(Runner, BenchLine)
{
    std::string rom = save("bench.gb", sender("x"));
    std::string out, err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--bench", "--frames", "30", rom}, &out, &err), 0) << err;
    int frames = 0, used = 0;
    double seconds = 0, fps = 0, realtime = 0;
    // %n stores how many characters were read and does not count towards the 4 conversions.
    // Comparing it with the length of the output shows that nothing follows the line.
    ASSERT_EQ(sscanf(out.c_str(), "frames=%d seconds=%lf fps=%lf realtime=%lf\n%n", &frames, &seconds, &fps, &realtime,
                     &used),
              4)
        << out;
    EXPECT_EQ(size_t(used), out.size()) << "one line, nothing else: " << out;
    EXPECT_EQ(frames, 30);
    EXPECT_GT(fps, 0);
    // 59.7275 is 4194304 / 70224, the frame rate of the hardware. A value rounded to two decimals
    // can be off by 0.005, and 0.006 leaves a little more for the rounding of fps.
    EXPECT_NEAR(realtime, fps / 59.7275, 0.006) << out;  // both rounded for printing
}

TEST(Runner, HardwareModelReachesTheMachine)
{
    // Sends A and B as they are at the cartridge entry (the power-on values of each model).
    auto build = [](uint8_t cgb_flag) {
        fx::Options opt;
        opt.cgb_flag = cgb_flag;
        fx::Fixture f(opt);
        f.db({0x57, 0x58, 0x31, 0xFE, 0xFF});  // ld d,a; ld e,b; ld sp,0xFFFE
        f.db({0x7A}).call("putc").db({0x7B}).call("putc");
        f.label("spin").jr("spin");
        emit_serial_routines(f);
        return f;
    };
    std::string mono = save("model.gb", build(0x00));
    std::string colour = save("model_cgb.gb", build(0x80));
    struct Case {
        const char* hardware;
        std::string rom;
        uint8_t a, b;
    } cases[] = {
        {"GB", mono, 0x01, 0x00},  {"GBP", mono, 0xFF, 0x00}, {"SGB", mono, 0x01, 0x00},    {"SGB2", mono, 0xFF, 0x00},
        {"GBC", mono, 0x11, 0x00}, {"GBA", mono, 0x11, 0x01}, {"auto", colour, 0x11, 0x00}, {"auto", mono, 0x01, 0x00},
    };
    for (const Case& c : cases) {
        std::string out, err;
        ASSERT_EQ(tu_run_headless({"--quiet", "--hardware", c.hardware, "--serial", "-", "--frames", "10", c.rom}, &out,
                                  &err),
                  0)
            << err;
        EXPECT_EQ(out, std::string({char(c.a), char(c.b)})) << c.hardware << " " << c.rom;
    }
}

TEST(Runner, BootRomOnlyWithBootDir)
{
    // A boot ROM of our own: sets D = 0x77, unmaps itself at 0xFE and falls into 0x100.
    std::string boot = dir() + "/boot";
    ASSERT_TRUE(GB_MakeFolder(boot.c_str()));
    // The zeros are NOPs, so after the few opening instructions the CPU runs through them up to
    // 0xFE with A still 1.
    std::vector<uint8_t> image(256, 0x00);
    const uint8_t start[] = {0x31, 0xFE, 0xFF, 0x16, 0x77, 0x3E, 0x01};  // ld sp; ld d,0x77; ld a,1
    memcpy(image.data(), start, sizeof(start));
    // The nonzero A written to 0xFF50 switches the boot ROM off. The instruction fills the last
    // two bytes, so the next one is fetched from 0x100, in the cartridge.
    image[0xFE] = 0xE0;  // ldh (0x50),a
    image[0xFF] = 0x50;
    FILE* fp = fopen((boot + "/dmg_rom.bin").c_str(), "wb");
    ASSERT_TRUE(fp);
    fwrite(image.data(), 1, image.size(), fp);
    fclose(fp);

    fx::Fixture f;
    f.db({0x31, 0xFE, 0xFF, 0x7A}).call("putc");  // send D
    f.label("spin").jr("spin");
    emit_serial_routines(f);
    std::string rom = save("boot.gb", f);

    std::string out, err;
    // Runs without --quiet, because the loader's message about the boot ROM is part of what is
    // checked. D = 0x77 can only come from the boot ROM, as the cartridge never sets it.
    ASSERT_EQ(tu_run_headless({"--hardware", "GB", "--boot-dir", boot, "--serial", "-", "--frames", "10", rom}, &out,
                              &err),
              0)
        << err;
    EXPECT_EQ(out, "\x77");
    EXPECT_NE(err.find("Boot ROM loaded from dmg_rom.bin!"), std::string::npos) << err;

    ASSERT_EQ(tu_run_headless({"--hardware", "GB", "--serial", "-", "--frames", "10", rom}, &out, &err), 0) << err;
    // A string literal with only a zero byte would give an empty string, so the length is passed
    // explicitly.
    EXPECT_EQ(out, std::string(1, '\0'));  // D = 0x00 after the built-in power-on state
    EXPECT_EQ(err.find("Boot ROM"), std::string::npos) << err;
}

TEST(Runner, UndefinedOpcodeEndsTheRunAsAFailure)
{
    fx::Fixture f;
    // The bad opcode is the first of the program, so the machine stops before a frame is complete
    // and the message reports 0 frames.
    f.db({0xD3});
    f.label("spin").jr("spin");
    std::string rom = save("undefined.gb", f);
    // The second command line would normally return 0 on reaching its frame limit. It shows that a
    // stopped CPU is a failure even when no verdict was asked for.
    for (std::vector<std::string> args : {std::vector<std::string>{"--quiet", "--until", "Passed", rom},
                                          std::vector<std::string>{"--quiet", "--frames", "100", rom}}) {
        std::string out, err;
        EXPECT_EQ(tu_run_headless(args, &out, &err), 1);
        EXPECT_NE(err.find("Unidentified opcode. D3"), std::string::npos) << err;
        EXPECT_NE(err.find("stopped after 0 frames"), std::string::npos) << err;
    }
}

TEST(Runner, ExpectScreenComparesByShade)
{
    std::string rom = save("expect.gb", half_picture());
    // Reference shades are #000000 and #FFFFFF: compared by shade, not by exact colour.
    auto picture = [](const std::string& name, int w, int h, int black_columns) {
        std::vector<uint8_t> rgb(size_t(w) * h * 3);
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                memset(&rgb[(size_t(y) * w + x) * 3], x < black_columns ? 0x00 : 0xFF, 3);
        std::string path = dir() + "/" + name;
        EXPECT_TRUE(png_write_rgb(path.c_str(), w, h, rgb.data()));
        return path;
    };
    std::string right = picture("expect_right.png", 160, 144, 80);
    std::string wrong = picture("expect_wrong.png", 160, 144, 81);
    std::string small = picture("expect_small.png", 80, 72, 40);
    std::string out, err;
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "10", "--expect-screen", right, rom}, &out, &err), 0) << out;
    EXPECT_NE(out.find("screen: Passed"), std::string::npos) << out;
    std::string shot = dir() + "/expect_shot.png", diff = dir() + "/expect_shot.diff.png";
    unlink(diff.c_str());
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "10", "--expect-screen", wrong, "--screenshot", shot, rom}, &out,
                              &err),
              1)
        << out;
    EXPECT_NE(out.find("(80,0)"), std::string::npos) << out;  // the first differing pixel is named
    EXPECT_TRUE(exists(diff));
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "10", "--expect-screen", small, rom}, &out, &err), 2) << out;

    // The verdict arrives before the picture is drawn: the comparison waits for it.
    std::string late = save("expect_late.gb", half_picture(true));
    EXPECT_EQ(tu_run_headless({"--quiet", "--until", "Passed", "--expect-screen", right, late}, &out, &err), 0)
        << out << err;
}

// --screen-at-ldbb: the frame finished when LD B,B runs is the verdict, not a later one.
TEST(Runner, ScreenAtLdBBComparesTheFrameOfThatMoment)
{
    // The left half black, then LD B,B in the second vertical blank after, then all white.
    fx::Fixture f;
    f.label("vbl").db({0xF0, 0x44, 0xFE, 0x90}).jr(fx::NZ, "vbl");
    f.db({0xAF, 0xE0, 0x40, 0x21, 0x00, 0x80});                               // LCD off; ld hl,0x8000
    f.label("t0").db({0xAF, 0x22, 0x7D, 0xFE, 0x10}).jr(fx::NZ, "t0");        // tile 0: colour 0
    f.label("t1").db({0x3E, 0xFF, 0x22, 0x7D, 0xFE, 0x20}).jr(fx::NZ, "t1");  // tile 1: colour 3
    f.db({0x21, 0x00, 0x98});
    f.label("map").db({0x7D, 0xE6, 0x1F, 0xFE, 0x0A, 0x3E, 0x00}).jr(fx::NC, "store").db({0x3C});
    f.label("store").db({0x22, 0x7C, 0xFE, 0x9C}).jr(fx::NZ, "map");
    f.db({0xAF, 0xE0, 0x42, 0xE0, 0x43, 0x3E, 0xE4, 0xE0, 0x47, 0x3E, 0x91, 0xE0, 0x40});  // SCY, SCX 0; BGP; on
    for (int i = 0; i < 2; i++) {
        std::string n = std::to_string(i);
        f.label("out" + n).db({0xF0, 0x44, 0xFE, 0x90}).jr(fx::Z, "out" + n);
        f.label("in" + n).db({0xF0, 0x44, 0xFE, 0x90}).jr(fx::NZ, "in" + n);
    }
    f.db({0x40, 0xAF, 0xE0, 0x47});  // ld b,b; BGP 0: every colour white
    f.label("spin").jr("spin");
    std::string rom = save("ldbb_screen.gb", f);
    auto picture = [](const std::string& name, int black_columns) {
        std::vector<uint8_t> rgb(160 * 144 * 3);
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++)
                memset(&rgb[(size_t(y) * 160 + x) * 3], x < black_columns ? 0x00 : 0xFF, 3);
        std::string path = dir() + "/" + name;
        EXPECT_TRUE(png_write_rgb(path.c_str(), 160, 144, rgb.data()));
        return path;
    };
    std::string half = picture("ldbb_half.png", 80), white = picture("ldbb_white.png", 0);
    fx::Fixture never;
    never.label("spin").jr("spin");
    std::string spin = save("ldbb_never.gb", never);
    struct Run {
        std::vector<std::string> args;
        int status;
        const char* says;  // in stdout and stderr
    } runs[] = {
        {{"--screen-at-ldbb", "--expect-screen", half, rom}, 0, "screen: Passed"},
        {{"--screen-at-ldbb", "--expect-screen", white, rom}, 1, "(0,0) shade 3 want 0"},
        // Without it the run goes on, and the last frame is the white one.
        {{"--frames", "60", "--expect-screen", white, rom}, 0, "screen: Passed"},
        {{"--screen-at-ldbb", "--frames", "20", "--expect-screen", half, spin}, 1, "no LD B,B within 20 frames"},
        {{"--screen-at-ldbb", rom}, 2, "--screen-at-ldbb needs --expect-screen"},
        {{"--screen-at-ldbb", "--mooneye", "--expect-screen", half, rom}, 2, "give one"},
    };
    for (const Run& r : runs) {
        std::vector<std::string> args = {"--quiet", "--hardware", "GB"};
        args.insert(args.end(), r.args.begin(), r.args.end());
        std::string out, err;
        EXPECT_EQ(tu_run_headless(args, &out, &err), r.status)
            << r.args[0] << " " << r.args.back() << ": " << out << err;
        EXPECT_NE((out + err).find(r.says), std::string::npos) << out << err;
    }
}

// A monochrome game on colour hardware shows the compatibility palette's colours: compared by
// colour there, by shade on the monochrome models. Colour 0 drawn in shade 1: #AAAAAA on GB,
// palette 0's #7BFF31 on GBC.
TEST(Runner, ExpectScreenComparesMonochromeGamesOnColourHardwareByColour)
{
    std::string rom = save("expect_shade1.gb", half_picture(false, 0xE5));
    auto picture = [](const std::string& name, uint32_t right) {
        std::vector<uint8_t> rgb(size_t(160) * 144 * 3);
        for (int y = 0; y < 144; y++)
            for (int x = 0; x < 160; x++) {
                uint32_t c = x < 80 ? 0x000000 : right;
                uint8_t* p = &rgb[(size_t(y) * 160 + x) * 3];
                // Takes the colour apart from the highest byte down: 0x7BFF31 becomes 7B, FF, 31
                // in the order red, green, blue.
                p[0] = uint8_t(c >> 16), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c);
            }
        std::string path = dir() + "/" + name;
        EXPECT_TRUE(png_write_rgb(path.c_str(), 160, 144, rgb.data()));
        return path;
    };
    std::string grey = picture("expect_grey.png", 0xAAAAAA), green = picture("expect_green.png", 0x7BFF31);
    struct Case {
        const char* hw;
        // Only a reference, so grey and green must outlive the table, as they do here.
        const std::string& picture;
        int status;
    } cases[] = {{"GB", grey, 0}, {"GB", green, 0}, {"GBC", grey, 1}, {"GBC", green, 0}};
    for (const Case& c : cases) {
        std::string out, err;
        EXPECT_EQ(tu_run_headless({"--quiet", "--hardware", c.hw, "--frames", "10", "--expect-screen", c.picture, rom},
                                  &out, &err),
                  c.status)
            << c.hw << " " << c.picture << ": " << out << err;
    }
}

// A Super Game Boy frame is coloured: a pixel of the same grey level but another colour differs.
TEST(Runner, ExpectScreenComparesSuperGameBoyFramesByColour)
{
    std::string out_dir = dir() + "/sgb_expect";
    std::string tool = std::string(VANTLE_BUILD_DIR) + "/vantle-mkfixtures";
    // Runs the fixture tool from the build folder, so that program has to be built before the
    // tests. Its output is discarded and only its exit status counts.
    ASSERT_EQ(system((tool + " " + out_dir + " >/dev/null").c_str()), 0) << tool;
    std::string rom = out_dir + "/sgb4.gb", shot = out_dir + "/shot.png", regreyed = out_dir + "/grey.png";
    std::string out, err;
    ASSERT_EQ(tu_run_headless({"--quiet", "--frames", "30", "--screenshot", shot, rom}, &out, &err), 0) << err;
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    ASSERT_TRUE(png_read_rgb(shot.c_str(), &w, &h, &rgb));
    // No model is given on the command line, so a width of 256 also shows that the cartridge was
    // run as a Super Game Boy game.
    ASSERT_EQ(w, 256);
    // The first coloured pixel of the game area becomes the grey of its own shade.
    bool changed = false;
    for (int y = 40; y < 184 && !changed; y++)
        for (int x = 48; x < 208 && !changed; x++) {
            uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
            // Compares the upper five bits of each component, the precision of the console's
            // colours, and skips pixels that are grey at that precision.
            if (p[0] >> 3 == p[1] >> 3 && p[1] >> 3 == p[2] >> 3)
                continue;
            int shade = picture_shade(p);
            memset(p, (p[0] + p[1] + p[2]) / 3, 3);
            // The average must fall in the same shade as the original pixel. Otherwise a
            // comparison by shade would notice the change too, and the test would prove nothing
            // about colour.
            ASSERT_EQ(picture_shade(p), shade);
            changed = true;
        }
    ASSERT_TRUE(changed) << "the fixture's game area has no colour";
    ASSERT_TRUE(png_write_rgb(regreyed.c_str(), w, h, rgb.data()));
    // The screenshot of the first run serves as the reference for a second, which needs both runs
    // to give the same picture at frame 30. With one pixel turned grey the same run must fail.
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "30", "--expect-screen", shot, rom}, &out, &err), 0) << out;
    EXPECT_EQ(tu_run_headless({"--quiet", "--frames", "30", "--expect-screen", regreyed, rom}, &out, &err), 1) << out;
    EXPECT_NE(out.find("want"), std::string::npos) << out;
}

// The benchmark cartridges do the work their names promise.
TEST(Fixtures, BenchmarkCartridgesExerciseTheMachine)
{
    std::string out_dir = dir() + "/fixtures";
    std::string tool = std::string(VANTLE_BUILD_DIR) + "/vantle-mkfixtures";
    ASSERT_EQ(system((tool + " " + out_dir + " >/dev/null").c_str()), 0) << tool;
    std::vector<uint8_t> spin, busy;
    for (auto& p : {std::make_pair(&spin, "spin.gb"), std::make_pair(&busy, "busy.gb")}) {
        std::string s = tu_read_file(out_dir + "/" + p.second);
        p.first->assign(s.begin(), s.end());
        ASSERT_EQ(p.first->size(), 0x8000u) << p.second;
    }

    ASSERT_TRUE(tu_load(spin, HW_GB));
    tu_run_frames(5);
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xFF40), 0x91);
    gb_registers regs;
    GB_Debug_GetRegisters(gbm, &regs);
    uint16_t pc = regs.pc;
    EXPECT_TRUE(pc >= 0x154 && pc <= 0x156) << std::hex << pc;  // inside inc a; jr loop

    ASSERT_TRUE(tu_load(busy, HW_GB));
    tu_run_frames(10);
    uint8_t scx = GB_Debug_ReadMemory(gbm, 0xFF43);
    int moved = 0;  // frames in which the timer handler's counter at 0xD000 changed
    uint8_t last = uint8_t(GB_Debug_ReadMemory(gbm, 0xD000));
    for (int i = 0; i < 60; i++) {
        tu_run_frames(1);
        uint8_t now = uint8_t(GB_Debug_ReadMemory(gbm, 0xD000));
        moved += now != last;
        last = now;
    }
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xFF40), 0x91);                    // picture on, background on
    EXPECT_NEAR(uint8_t(GB_Debug_ReadMemory(gbm, 0xFF43) - scx), 60, 1);  // VBlank interrupt every frame
    EXPECT_GE(moved, 50);                                                 // timer interrupt
    EXPECT_EQ(GB_Debug_ReadMemory(gbm, 0xFF26) & 0x8F, 0x8Fu);            // sound on, four channels playing
    tu_unload();
}

// What the runner reads from the machine, through its public functions.
TEST(RunnerReads, CartridgeRamBanksAsStored)
{
    fx::Options o;
    o.cart_type = 0x03;      // MBC1 + RAM + battery
    o.ram_size_code = 0x03;  // 4 banks of 8 KiB
    fx::Fixture f(o);
    // Enable the RAM, store 0x5A at 0xA000 (bank 0), spin.
    f.db({0x3E, 0x0A, 0xEA, 0x00, 0x00, 0x3E, 0x5A, 0xEA, 0x00, 0xA0});
    f.label("spin").jr("spin");
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    tu_run_frames(2);
    for (int bank = 0; bank < 4; bank++)
        EXPECT_NE(GB_MachineCartRAM(gbm, bank), nullptr) << bank;
    EXPECT_EQ(GB_MachineCartRAM(gbm, 0)[0], 0x5A);
    EXPECT_EQ(GB_MachineCartRAM(gbm, 4), nullptr);
    EXPECT_EQ(GB_MachineCartRAM(gbm, 16), nullptr);
    EXPECT_EQ(GB_MachineCartRAM(gbm, -1), nullptr);
    EXPECT_EQ(GB_MachineModel(gbm), HW_GB);

    ASSERT_TRUE(tu_load(sender("x").build(), HW_GBC));
    EXPECT_EQ(GB_MachineCartRAM(gbm, 0), nullptr) << "no RAM on the cartridge";
    EXPECT_EQ(GB_MachineModel(gbm), HW_GBC);
    tu_unload();
}

TEST(RunnerReads, HaltedCpuAndRegisters)
{
    fx::Fixture f;
    // di; ld bc,0x1234; xor a; ldh (IE),a; halt (for good: no interrupt can wake it)
    f.db({0xF3, 0x01, 0x34, 0x12, 0xAF, 0xE0, 0xFF, 0x76});
    f.label("spin").jr("spin");
    ASSERT_TRUE(tu_load(f.build(), HW_GB));
    EXPECT_EQ(GB_MachineCPUHalted(gbm), 0);
    tu_run_frames(1);
    EXPECT_EQ(GB_MachineCPUHalted(gbm), 1);
    EXPECT_EQ(GB_MachineCPUSwitchingSpeed(gbm), 0);
    gb_registers r;
    GB_Debug_GetRegisters(gbm, &r);
    EXPECT_EQ(r.bc, 0x1234);
    EXPECT_EQ(r.af >> 8, 0);  // A cleared by xor a, Z set
    EXPECT_EQ(r.af & 0xF0, 0x80);
    EXPECT_EQ(r.pc, 0x158);  // after the halt at 0x157
    EXPECT_TRUE(r.halted);
    tu_unload();
}

TEST(RunnerReads, FrameBeforeIsTheFrameFinishedLast)
{
    std::string out_dir = dir() + "/fixtures";
    std::string tool = std::string(VANTLE_BUILD_DIR) + "/vantle-mkfixtures";
    ASSERT_EQ(system((tool + " " + out_dir + " >/dev/null").c_str()), 0) << tool;
    std::string s = tu_read_file(out_dir + "/busy.gb");
    ASSERT_TRUE(tu_load(std::vector<uint8_t>(s.begin(), s.end()), HW_GB));
    tu_run_frames(10);
    EXPECT_NE(GB_MachineFrame(gbm), GB_MachineFrameBefore(gbm));
    std::vector<u16> last(GB_MachineFrame(gbm), GB_MachineFrame(gbm) + FB_WIDTH * FB_HEIGHT);
    tu_run_frames(1);
    std::vector<u16> before(GB_MachineFrameBefore(gbm), GB_MachineFrameBefore(gbm) + FB_WIDTH * FB_HEIGHT);
    std::vector<u16> now(GB_MachineFrame(gbm), GB_MachineFrame(gbm) + FB_WIDTH * FB_HEIGHT);
    EXPECT_TRUE(before == last);
    EXPECT_FALSE(now == last) << "the picture scrolls every frame";
    tu_unload();
}
