// vantle-headless: runs a cartridge without a window or an audio device, for
// test authors and CI. Frames are run through the machine interface, as the
// desktop driver runs them, but unthrottled.
//
// Exit status: 0 pass (or a plain run completed), 1 fail or time-out,
// 2 bad usage, unreadable file, refused cartridge or an output that could
// not be written.

#include <sys/stat.h>
#include <sys/types.h>

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/camera_image.h"
#include "common/png.h"
#include "common/settings_record.h"
#include "common/zip_load.h"
#include "console_host.h"
#include "vantle/debugger.h"
#include "vantle/files.h"
#include "vantle/machine.h"
#include "vantle/state.h"
#include "vantle/version.h"

enum { EXIT_PASS = 0, EXIT_FAIL = 1, EXIT_USAGE = 2 };

static const double kFrameRate = 59.7275;  // 4194304 / 70224
static const int kDefaultFrames = 3600;
static const int kMooneyeFrames = 7170;  // 120 emulated seconds

static const char kUsage[] =
    "Usage: vantle-headless [options] ROM\n"
    "Runs a Game Boy cartridge with no window and no audio device.\n"
    "\n"
    "  --hardware auto|GB|GBP|SGB|SGB2|GBC|GBA   hardware model (default auto: from the header)\n"
    "  --frames N             stop after N frames (default 3600; 7170 with --mooneye)\n"
    "  --boot-dir DIR         run the boot ROM image for the model from DIR (dmg_rom.bin, ...)\n"
    "  --serial FILE|-        write every byte sent over the serial port to FILE or stdout\n"
    "  --until TEXT           pass as soon as the serial output contains TEXT,\n"
    "                         fail when it contains \"Failed\" or the frames run out\n"
    "  --mooneye              stop at the first LD B,B: pass when B,C,D,E,H,L = 3,5,8,13,21,34\n"
    "  --screen-at-ldbb       stop at the first LD B,B and compare the last completed frame\n"
    "                         with --expect-screen at once (no frames after it); fail when\n"
    "                         there is no LD B,B\n"
    "  --blargg-ram           follow the result that blargg's tests keep in cartridge RAM\n"
    "  --bench                print frames, seconds, frames per second and the real-time factor\n"
    "  --quiet                do not print the loader's report\n"
    "  --screenshot FILE.png  save the last completed frame after the run\n"
    "  --screenshot-every N DIR  save every Nth frame as DIR/frameNNNNN.png\n"
    "  --wav FILE             record the sound (22050 Hz, 16-bit stereo)\n"
    "  --printer DIR          attach the Game Boy Printer; its pages go to DIR/printerN.png\n"
    "  --camera-image FILE.png  the Game Boy Camera sees this picture (scaled as a webcam\n"
    "                         frame is), not noise\n"
    "  --expect-screen FILE.png  pass when the last frame matches the picture (by shade on\n"
    "                         monochrome hardware, by 5-bit colour on colour and Super Game\n"
    "                         Boy hardware);\n"
    "                         with --screenshot SHOT.png, a mismatch also writes SHOT.diff.png;\n"
    "                         after an early verdict, 30 more frames run before the comparison\n"
    "  --input FILE           press and release buttons as the script FILE says\n"
    "                         (text of at most 1 MiB: lines \"FRAME press|release BUTTON...\",\n"
    "                         # comments)\n"
    "  --break ADDR|LABEL     stop when PC first reaches the address (hex, or BB:AAAA)\n"
    "                         or the label of NAME.sym: print the registers, pass;\n"
    "                         fail when it is never reached\n"
    "  --trace FILE           write one line per executed instruction to FILE (bank:address,\n"
    "                         disassembly with labels, registers) for the first frames\n"
    "  --trace-frames N       how many frames --trace covers (default 1)\n"
    "  --load-state FILE      start from this save state (after power-on)\n"
    "  --save-state FILE      write a save state of the machine after the run\n"
    "  --help                 print this text\n"
    "  --version              print the version\n"
    "\n"
    "Exit status: 0 passed (or the run completed, or --break was reached), 1 failed or\n"
    "timed out, 2 bad usage, unreadable file, refused cartridge or a bad input script.\n";

struct Options {
    int hardware = -1;
    int frames = -1;  // -1: the default of the mode
    const char* boot_dir = nullptr;
    const char* serial_path = nullptr;
    const char* until = nullptr;
    bool mooneye = false;
    bool screen_at_ldbb = false;  // LD B,B ends the run, the picture is the verdict
    bool blargg_ram = false;
    bool bench = false;
    bool reference_timing = false;  // hidden: the step-by-step machine, for checking the fast one
    bool dot_pipeline = false;      // hidden: every line drawn dot by dot, for checking the fast renderer
    bool quiet = false;
    const char* screenshot = nullptr;
    int shot_every = 0;
    const char* shot_dir = nullptr;
    const char* wav_path = nullptr;
    const char* expect_screen = nullptr;
    const char* printer_dir = nullptr;
    const char* camera_image = nullptr;
    const char* input = nullptr;
    const char* break_at = nullptr;
    const char* trace = nullptr;
    int trace_frames = 1;
    const char* load_state = nullptr;
    const char* save_state = nullptr;
    const char* rom = nullptr;
};

static int usage_error(const char* fmt, const char* arg)
{
    fputs("vantle-headless: ", stderr);
    fprintf(stderr, fmt, arg);
    fputs("\nTry 'vantle-headless --help'.\n", stderr);
    return EXIT_USAGE;
}

static bool parse_count(const char* text, int* out)
{
    if (!text || !*text)
        return false;
    errno = 0;
    char* end = nullptr;
    long v = strtol(text, &end, 10);
    if (errno || *end != '\0' || v <= 0 || v > 100000000)
        return false;
    *out = int(v);
    return true;
}

static int parse_hardware(const char* name)
{
    static const char* const names[] = {"GB", "GBP", "SGB", "SGB2", "GBC", "GBA"};
    if (strcasecmp(name, "auto") == 0)
        return -1;
    for (int i = 0; i < 6; i++)
        if (strcasecmp(name, names[i]) == 0)
            return i;
    return -2;
}

// Returns -1 when the options are good, else the exit status.
static int parse_args(int argc, char** argv, Options* o)
{
    for (int i = 1; i < argc; i++) {
        const char* a = argv[i];
        auto value = [&](const char*) -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) {
            fputs(kUsage, stdout);
            return EXIT_PASS;
        } else if (strcmp(a, "--hardware") == 0) {
            const char* v = value(a);
            if (!v)
                return usage_error("%s needs a model", a);
            o->hardware = parse_hardware(v);
            if (o->hardware < -1)
                return usage_error("unknown hardware model '%s' (auto, GB, GBP, SGB, SGB2, GBC, GBA)", v);
        } else if (strcmp(a, "--frames") == 0) {
            const char* v = value(a);
            if (!parse_count(v, &o->frames))
                return usage_error("--frames needs a positive number, not '%s'", v ? v : "");
        } else if (strcmp(a, "--boot-dir") == 0) {
            if (!(o->boot_dir = value(a)))
                return usage_error("%s needs a folder", a);
        } else if (strcmp(a, "--serial") == 0) {
            if (!(o->serial_path = value(a)))
                return usage_error("%s needs a file name or -", a);
        } else if (strcmp(a, "--until") == 0) {
            o->until = value(a);
            if (!o->until || !*o->until)
                return usage_error("%s needs a text", a);
        } else if (strcmp(a, "--mooneye") == 0) {
            o->mooneye = true;
        } else if (strcmp(a, "--screen-at-ldbb") == 0) {
            o->screen_at_ldbb = true;
        } else if (strcmp(a, "--blargg-ram") == 0) {
            o->blargg_ram = true;
        } else if (strcmp(a, "--reference-timing") == 0) {
            o->reference_timing = true;
        } else if (strcmp(a, "--dot-pipeline") == 0) {
            o->dot_pipeline = true;
        } else if (strcmp(a, "--bench") == 0) {
            o->bench = true;
        } else if (strcmp(a, "--quiet") == 0 || strcmp(a, "-q") == 0) {
            o->quiet = true;
        } else if (strcmp(a, "--screenshot") == 0) {
            if (!(o->screenshot = value(a)))
                return usage_error("%s needs a file name", a);
        } else if (strcmp(a, "--screenshot-every") == 0) {
            const char* n = value(a);
            if (!parse_count(n, &o->shot_every))
                return usage_error("--screenshot-every needs a positive number, not '%s'", n ? n : "");
            if (!(o->shot_dir = value(a)))
                return usage_error("%s needs a folder after the number", a);
        } else if (strcmp(a, "--wav") == 0) {
            if (!(o->wav_path = value(a)))
                return usage_error("%s needs a file name", a);
        } else if (strcmp(a, "--expect-screen") == 0) {
            if (!(o->expect_screen = value(a)))
                return usage_error("%s needs a picture", a);
        } else if (strcmp(a, "--printer") == 0) {
            if (!(o->printer_dir = value(a)))
                return usage_error("%s needs a folder", a);
        } else if (strcmp(a, "--version") == 0) {
            printf("vantle-headless %s\n", VANTLE_VERSION);
            return EXIT_PASS;
        } else if (strcmp(a, "--load-state") == 0) {
            if (!(o->load_state = value(a)))
                return usage_error("%s needs a file", a);
        } else if (strcmp(a, "--save-state") == 0) {
            if (!(o->save_state = value(a)))
                return usage_error("%s needs a file", a);
        } else if (strcmp(a, "--camera-image") == 0) {
            if (!(o->camera_image = value(a)))
                return usage_error("%s needs a picture", a);
        } else if (strcmp(a, "--input") == 0) {
            if (!(o->input = value(a)))
                return usage_error("%s needs a script file", a);
        } else if (strcmp(a, "--break") == 0) {
            o->break_at = value(a);
            if (!o->break_at || !*o->break_at)
                return usage_error("%s needs an address or a label", a);
        } else if (strcmp(a, "--trace") == 0) {
            if (!(o->trace = value(a)))
                return usage_error("%s needs a file name", a);
        } else if (strcmp(a, "--trace-frames") == 0) {
            const char* v = value(a);
            if (!parse_count(v, &o->trace_frames))
                return usage_error("--trace-frames needs a positive number, not '%s'", v ? v : "");
        } else if (a[0] == '-' && a[1] != '\0') {
            return usage_error("unknown option '%s'", a);
        } else {
            if (o->rom)
                return usage_error("only one ROM, not also '%s'", a);
            o->rom = a;
        }
    }
    if (!o->rom)
        return usage_error("%s", "no ROM given");
    if (o->screen_at_ldbb && !o->expect_screen)
        return usage_error("%s", "--screen-at-ldbb needs --expect-screen");
    if (o->screen_at_ldbb && o->mooneye)
        return usage_error("%s", "--screen-at-ldbb and --mooneye are two verdicts for LD B,B: give one");
    if (o->frames < 0)
        o->frames = o->mooneye || o->screen_at_ldbb ? kMooneyeFrames : kDefaultFrames;
    return -1;
}

// ---- serial output ----

static FILE* serial_out;
static std::string serial_text;  // what the program has sent (the tail, when it is very long)
static const char* until_text;
static bool serial_matched;
static bool serial_failed;

static bool ends_with(const std::string& s, const char* tail, size_t n)
{
    return s.size() >= n && memcmp(s.data() + s.size() - n, tail, n) == 0;
}

static void serial_monitor(u32 byte)
{
    char c = char(byte & 0xFF);
    if (serial_out)
        fputc(c, serial_out);
    if (serial_text.size() >= (1u << 20))
        serial_text.erase(0, serial_text.size() - (1u << 16));
    serial_text.push_back(c);
    if (!until_text)
        return;
    // Checked at every byte, so "contains" is "ends with" at the byte that completes it.
    if (!serial_matched && ends_with(serial_text, until_text, strlen(until_text))) {
        serial_matched = true;
        GB_MachineRequestStop(gbm);
    }
    if (!serial_failed && ends_with(serial_text, "Failed", 6))
        serial_failed = true;
}

static std::string printable(const std::string& s, size_t max_tail)
{
    std::string src = s.size() > max_tail ? s.substr(s.size() - max_tail) : s;
    std::string out;
    for (unsigned char c : src) {
        if (c == '\n' || (c >= 0x20 && c < 0x7F))
            out += char(c);
        else {
            char hex[8];
            snprintf(hex, sizeof(hex), "\\x%02X", c);
            out += hex;
        }
    }
    return out;
}

// ---- WAV output ----

struct Wav {
    FILE* f = nullptr;
    u32 data_bytes = 0;
    bool failed = false;
};

static void put_le(u8* p, u32 v, int n)
{
    for (int i = 0; i < n; i++)
        p[i] = u8(v >> (8 * i));
}

static void wav_header(u8 h[44], u32 data_bytes)
{
    const u32 rate = 22050, channels = 2, bits = 16;
    memcpy(h, "RIFF", 4);
    put_le(h + 4, 36 + data_bytes, 4);
    memcpy(h + 8, "WAVEfmt ", 8);
    put_le(h + 16, 16, 4);
    put_le(h + 20, 1, 2);  // PCM
    put_le(h + 22, channels, 2);
    put_le(h + 24, rate, 4);
    put_le(h + 28, rate * channels * bits / 8, 4);
    put_le(h + 32, channels * bits / 8, 2);
    put_le(h + 34, bits, 2);
    memcpy(h + 36, "data", 4);
    put_le(h + 40, data_bytes, 4);
}

static bool wav_open(Wav* w, const char* path)
{
    w->f = fopen(path, "wb");
    if (!w->f)
        return false;
    u8 h[44];
    wav_header(h, 0);
    return fwrite(h, 1, sizeof(h), w->f) == sizeof(h);
}

static bool wav_close(Wav* w)
{
    if (!w->f)
        return true;
    u8 h[44];
    wav_header(h, w->data_bytes);
    bool ok = !w->failed && fseek(w->f, 0, SEEK_SET) == 0 && fwrite(h, 1, sizeof(h), w->f) == sizeof(h);
    ok = fclose(w->f) == 0 && ok;
    w->f = nullptr;
    return ok;
}

// Empties the sound ring, as an audio device would; keeps the samples when recording.
static void drain_sound(Wav* w)
{
    enum { CHUNK = 2048 };
    static s16 buf[CHUNK * 2];
    for (;;) {
        u32 n = GB_MachineSoundRead(gbm, buf, CHUNK);
        if (n > CHUNK)
            n = CHUNK;
        if (n && w->f && !w->failed) {
            if (w->data_bytes > 0xFFFFFFFFu - 44 - n * 4 || fwrite(buf, 4, n, w->f) != n)
                w->failed = true;
            else
                w->data_bytes += n * 4;
        }
        if (n < CHUNK)
            break;
    }
}

// ---- pictures ----

// The last completed frame: 160x144, or the whole 256x224 frame on the Super Game Boy.
static bool save_frame(const char* path, std::string* error)
{
    static std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    gb_frame_rgb(gbm, &rgb, &w, &h);
    return png_write_rgb(path, w, h, rgb.data(), error);
}

struct Picture {
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
};

// Compares the last frame with the reference picture. Returns the number of
// differing pixels, or -1 when the picture has another size.
static int compare_screen(const Picture& expected, const char* screenshot, std::string* report)
{
    std::vector<uint8_t> produced;
    int w = 0, h = 0;
    gb_frame_rgb(gbm, &produced, &w, &h);
    const int ew = expected.w, eh = expected.h;
    if (ew != w || eh != h) {
        char text[96];
        snprintf(text, sizeof(text), "the picture is %dx%d, the frame %dx%d", ew, eh, w, h);
        *report = text;
        return -1;
    }
    std::string diff;
    if (screenshot) {
        diff = screenshot;
        if (diff.size() > 4 && diff.compare(diff.size() - 4, 4, ".png") == 0)
            diff.resize(diff.size() - 4);
        diff += ".diff.png";
    }
    // Only the monochrome models show shades. Colour hardware shows colours even for a
    // monochrome game (its compatibility palettes), and so does the Super Game Boy's
    // whole 256x224 frame.
    int hw = GB_MachineModel(gbm);
    bool shades = hw != HW_GBC && hw != HW_GBA && w != FB_WIDTH;
    return picture_compare(produced.data(), expected.rgb.data(), w, h, shades, screenshot ? diff.c_str() : nullptr,
                           report);
}

// ---- verdicts read from the machine ----

static bool mooneye_passed(void)
{
    gb_registers r;
    GB_Debug_GetRegisters(gbm, &r);
    return r.bc == 0x0305 && r.de == 0x080D && r.hl == 0x1522;  // B,C,D,E,H,L = 3,5,8,13,21,34
}

static void print_registers(FILE* f)
{
    gb_registers r;
    GB_Debug_GetRegisters(gbm, &r);
    fprintf(f, "A=%02X F=%02X B=%02X C=%02X D=%02X E=%02X H=%02X L=%02X SP=%04X PC=%04X\n", r.af >> 8, r.af & 0xFF,
            r.bc >> 8, r.bc & 0xFF, r.de >> 8, r.de & 0xFF, r.hl >> 8, r.hl & 0xFF, r.sp, r.pc);
}

// blargg's tests keep their status in bank 0 of the cartridge RAM. Read the
// bank directly: no bus access, no side effects on the controller.
static const u8* blargg_bank(void) { return GB_MachineCartRAM(gbm, 0); }

static bool blargg_signature(const u8* ram) { return ram && ram[1] == 0xDE && ram[2] == 0xB0 && ram[3] == 0x61; }

static std::string blargg_text(const u8* ram)
{
    std::string s;
    for (u32 i = 4; i < 0x2000 && ram[i] != 0; i++)
        s += char(ram[i]);
    return s;
}

// ---- input script ----

// One event: at frame `frame` (frames counted from 0, the first after power-on)
// the buttons in `press` go down and those in `release` go up, before the frame runs.
struct InputEvent {
    int frame;
    int press;
    int release;
};

static int button_bit(const char* name)
{
    static const char* const names[8] = {"a", "b", "select", "start", "up", "right", "down", "left"};
    for (int i = 0; i < 8; i++)
        if (strcasecmp(name, names[i]) == 0)
            return 1 << i;
    return 0;
}

// Scripts are short: a few lines per button press.
enum : size_t { kMaxInputScript = 1u << 20 };

// The words of a line: separated by blanks, up to a '#' that starts a comment.
static std::vector<std::string> script_words(const char* p, const char* end)
{
    std::vector<std::string> words;
    const char* hash = (const char*)memchr(p, '#', (size_t)(end - p));
    if (hash)
        end = hash;
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
            p++;
        const char* word = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\r')
            p++;
        if (p > word)
            words.emplace_back(word, (size_t)(p - word));
    }
    return words;
}

// A word of the script as an error shows it: no control codes reach the terminal.
static std::string shown(std::string word)
{
    GB_MakePrintable(&word[0], word.size());
    return word;
}

// Reads the script (a regular file of at most kMaxInputScript bytes); false with
// "FILE:LINE: what" (or why the file cannot be read) in *error.
static bool read_input_script(const char* path, std::vector<InputEvent>* events, std::string* error)
{
    void* data = nullptr;
    unsigned int size = 0;
    std::string reason;
    // An empty file is a script without events.
    if (!GB_ReadFile(path, kMaxInputScript, &data, &size, &reason) && reason != "it is empty") {
        *error = "cannot read the input script " + std::string(path) + ": " + reason + ".";
        return false;
    }
    const char* p = (const char*)data;
    const char* end = p + size;
    // A byte-order mark, as some editors write at the start of a UTF-8 file.
    if (size >= 3 && memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    int line_no = 0, last_frame = 0;
    bool ok = true;
    auto fail = [&](const std::string& what) {
        *error = std::string(path) + ":" + std::to_string(line_no) + ": " + what;
        ok = false;
    };
    while (ok && p < end) {
        line_no++;
        const char* eol = (const char*)memchr(p, '\n', (size_t)(end - p));
        if (!eol)
            eol = end;
        if (memchr(p, '\0', (size_t)(eol - p))) {
            fail("a NUL byte: a script is text");
            break;
        }
        std::vector<std::string> words = script_words(p, eol);
        p = eol < end ? eol + 1 : end;
        if (words.empty())
            continue;
        char* num_end = nullptr;
        errno = 0;
        long frame = strtol(words[0].c_str(), &num_end, 10);
        if (errno || *num_end || words[0][0] == '-' || words[0][0] == '+' || frame > 100000000) {
            fail("'" + shown(words[0]) + "' is not a frame number");
            break;
        }
        if (frame < last_frame) {
            fail("frame " + shown(words[0]) + " comes after frame " + std::to_string(last_frame));
            break;
        }
        last_frame = int(frame);
        if (words.size() < 2) {
            fail("press or release missing after the frame number");
            break;
        }
        bool press = strcasecmp(words[1].c_str(), "press") == 0;
        if (!press && strcasecmp(words[1].c_str(), "release") != 0) {
            fail("'" + shown(words[1]) + "' is neither press nor release");
            break;
        }
        if (words.size() < 3) {
            fail("no button named");
            break;
        }
        int bits = 0;
        for (size_t i = 2; i < words.size() && ok; i++) {
            int bit = button_bit(words[i].c_str());
            if (!bit)
                fail("unknown button '" + shown(words[i]) + "' (a, b, select, start, up, down, left, right)");
            bits |= bit;
        }
        if (ok)
            events->push_back({int(frame), press ? bits : 0, press ? 0 : bits});
    }
    free(data);
    return ok;
}

// ---- break and trace ----

static u32 break_address;
static int break_bank = -1;
static bool break_hit;

static int break_hook(u32 pc)
{
    if (pc != break_address || GB_MachineCPUHalted(gbm))
        return 0;
    if (break_bank >= 0 && GB_Debug_BankInView(gbm, pc) != break_bank)
        return 0;
    break_hit = true;
    return 1;
}

static FILE* trace_out;
static bool trace_failed;

static void trace_line(u32 pc)
{
    gb_registers r;
    GB_Debug_GetRegisters(gbm, &r);
    int bank = GB_Debug_BankInView(gbm, pc);
    char text[96];
    if (!GB_Debug_Decode(gbm, pc, text, sizeof(text), 1))
        snprintf(text, sizeof(text), "(past the end of memory)");
    char where[16];
    if (bank >= 0)
        snprintf(where, sizeof(where), "%02X", bank);
    else
        snprintf(where, sizeof(where), "--");
    const char* label = GB_Debug_SymbolInView(gbm, pc);
    if (fprintf(trace_out, "%s:%04X  AF=%04X BC=%04X DE=%04X HL=%04X SP=%04X  %s%s%s\n", where, pc, r.af, r.bc, r.de,
                r.hl, r.sp, label ? label : "", label ? ": " : "", text) < 0)
        trace_failed = true;
}

static bool break_enabled;

// Both share the CPU's one PC hook. An instruction the break stops is not traced:
// it has not run.
static int pc_hook(u32 pc)
{
    if (break_enabled && break_hook(pc))
        return 1;
    // A halted CPU is asked at every slice; it executes nothing there.
    if (trace_out && !GB_MachineCPUHalted(gbm) && !GB_MachineCPUSwitchingSpeed(gbm))
        trace_line(pc);
    return 0;
}

// ---- the run ----

static double now_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

int main(int argc, char** argv)
{
    Options o;
    int status = parse_args(argc, argv, &o);
    if (status >= 0)
        return status;

    console_set_quiet(o.quiet);
    EmulatorConfig.hardware_type = o.hardware;
    EmulatorConfig.serial_device = o.printer_dir ? 1 : 0;  // no device: the program receives 0xFF
    if (o.boot_dir) {
        console_set_boot_folder(o.boot_dir);
        EmulatorConfig.load_from_boot_rom = 1;
    } else {
        console_set_boot_folder(nullptr);
        EmulatorConfig.load_from_boot_rom = 0;
    }

    // Outputs first, so that a bad path is refused before any emulation.
    if (o.serial_path) {
        if (strcmp(o.serial_path, "-") == 0)
            serial_out = stdout;
        else if (!(serial_out = fopen(o.serial_path, "wb"))) {
            fprintf(stderr, "vantle-headless: cannot write %s: %s\n", o.serial_path, strerror(errno));
            return EXIT_USAGE;
        }
    }
    Wav wav;
    if (o.wav_path && !wav_open(&wav, o.wav_path)) {
        fprintf(stderr, "vantle-headless: cannot write %s: %s\n", o.wav_path, strerror(errno));
        return EXIT_USAGE;
    }
    if (o.shot_dir && !GB_MakeFolder(o.shot_dir)) {
        fprintf(stderr, "vantle-headless: cannot make folder %s: %s\n", o.shot_dir, strerror(errno));
        return EXIT_USAGE;
    }

    if (o.printer_dir) {
        if (!GB_MakeFolder(o.printer_dir)) {
            fprintf(stderr, "vantle-headless: cannot make folder %s: %s\n", o.printer_dir, strerror(errno));
            return EXIT_USAGE;
        }
        GB_PrinterSetFolder(gbm, o.printer_dir);
        GB_PrinterSetWriter(gbm, png_write_rgb);
    }
    if (o.camera_image) {
        std::string error;
        if (!camera_image_use(gbm, o.camera_image, &error)) {
            fprintf(stderr, "vantle-headless: cannot use %s: %s\n", o.camera_image, error.c_str());
            return EXIT_USAGE;
        }
    }

    // The reference picture is read before the run, so that a bad one ends it at once.
    Picture expected_screen;
    if (o.expect_screen) {
        std::string error;
        if (!png_read_rgb(o.expect_screen, &expected_screen.w, &expected_screen.h, &expected_screen.rgb, &error)) {
            fprintf(stderr, "vantle-headless: cannot read the picture %s: %s\n", o.expect_screen, error.c_str());
            return EXIT_USAGE;
        }
    }

    std::vector<InputEvent> events;
    if (o.input) {
        std::string error;
        if (!read_input_script(o.input, &events, &error)) {
            fprintf(stderr, "vantle-headless: %s\n", error.c_str());
            return EXIT_USAGE;
        }
    }
    if (o.trace && !(trace_out = fopen(o.trace, "w"))) {
        fprintf(stderr, "vantle-headless: cannot write %s: %s\n", o.trace, strerror(errno));
        return EXIT_USAGE;
    }

    // Keep the report, so that a refusal can be explained even when quiet. No saves: a
    // run leaves the files beside the cartridge alone.
    console_capture_begin();
    std::string load_why;
    int loaded = Zip_MachineLoadFile(gbm, o.rom, 0, &load_why);
    std::string report = console_capture_end();
    if (loaded == GB_LOAD_UNREADABLE) {
        fprintf(stderr, "vantle-headless: Couldn't load data from %s: %s.\n", o.rom, load_why.c_str());
        return EXIT_USAGE;
    }
    if (loaded != GB_LOAD_OK) {
        if (o.quiet)
            fputs(report.c_str(), stderr);
        fprintf(stderr, "\nvantle-headless: the cartridge was refused: %s\n%s\n", o.rom, GB_MachineRefusal(gbm));
        return EXIT_USAGE;
    }
    if (!o.quiet)
        fputc('\n', stderr);
    if (o.break_at) {
        if (!GB_Debug_ParseLocation(gbm, o.break_at, &break_address, &break_bank)) {
            fprintf(stderr, "vantle-headless: --break: '%s' is neither an address nor a label of the symbol file\n",
                    o.break_at);
            GB_MachineUnload(gbm);
            return EXIT_USAGE;
        }
        break_enabled = true;
    }
    if (break_enabled || trace_out)
        GB_Debug_SetPCHook(gbm, pc_hook);

    GB_MachinePowerOn(gbm);
    GB_MachineSetReferenceTiming(gbm, o.reference_timing ? 1 : 0);
    GB_MachineSetDotPipeline(gbm, o.dot_pipeline ? 1 : 0);
    if (o.load_state) {
        std::string why;
        if (GB_StateLoadFile(gbm, o.load_state, &why) != GB_STATE_OK) {
            fprintf(stderr, "vantle-headless: cannot load the state %s: %s\n", o.load_state, why.c_str());
            GB_MachineStop(gbm, 0);
            return EXIT_USAGE;
        }
    }
    GB_MachineSerialMonitor(gbm, serial_monitor);
    until_text = o.until;

    int frames_run = 0;
    bool mooneye_hit = false, serial_stop = false;
    bool blargg_running = false, blargg_done = false;
    int blargg_code = -1;
    int fail_grace = -1;  // frames left to collect the rest of a "Failed" message
    bool paused = false;
    std::string shot_error;
    bool shot_failed = false;

    double t0 = now_seconds();
    gb_run_limits frame = GB_RunLimitsNone();
    frame.frames = 1;
    if (o.mooneye || o.screen_at_ldbb)
        frame.opcode = 0x40;  // LD B,B
    size_t next_event = 0;
    int keys = 0;
    while (frames_run < o.frames) {
        if (next_event < events.size() && events[next_event].frame <= frames_run) {
            for (; next_event < events.size() && events[next_event].frame <= frames_run; next_event++)
                keys = (keys | events[next_event].press) & ~events[next_event].release;
            GB_MachineSetKeys(gbm, 0, keys);
        }
        if (trace_out && frames_run >= o.trace_frames) {
            if (fclose(trace_out) != 0)
                trace_failed = true;
            trace_out = nullptr;
            if (!break_enabled)
                GB_Debug_SetPCHook(gbm, nullptr);
        }
        u32 why = GB_MachineRun(gbm, &frame);
        if (why & GB_STOP_OPCODE) {
            mooneye_hit = true;
            break;
        }
        if (why & GB_STOP_HOST) {
            serial_stop = true;
            break;
        }
        if (why & GB_STOP_BREAK) {  // the machine broke to the debugger (undefined opcode, --break)
            paused = !break_hit;
            break;
        }
        frames_run++;
        drain_sound(&wav);

        if (o.shot_every && frames_run % o.shot_every == 0 && !shot_failed) {
            char path[4096];
            snprintf(path, sizeof(path), "%s/frame%05d.png", o.shot_dir, frames_run);
            if (!save_frame(path, &shot_error))
                shot_failed = true;
        }
        if (o.blargg_ram) {
            const u8* ram = blargg_bank();
            if (blargg_signature(ram)) {
                if (ram[0] == 0x80)
                    blargg_running = true;
                else if (blargg_running) {
                    blargg_done = true;
                    blargg_code = ram[0];
                    break;
                }
            }
        }
        if (serial_failed) {
            if (fail_grace < 0)
                fail_grace = 120;
            else if (--fail_grace == 0)
                break;
        }
    }
    double elapsed = now_seconds() - t0;
    drain_sound(&wav);

    // A verdict that stopped the run early comes before the program has drawn it:
    // let half a second pass before the picture is compared.
    if (o.expect_screen && !paused && !o.screen_at_ldbb && (mooneye_hit || serial_stop || blargg_done)) {
        GB_MachineSerialMonitor(gbm, nullptr);
        for (int i = 0; i < 30 && GB_MachineRunFrame(gbm) == GB_STOP_FRAME; i++)
            drain_sound(&wav);
    }

    status = o.until || o.mooneye || o.blargg_ram ? EXIT_FAIL : EXIT_PASS;
    if (break_enabled && break_hit) {
        const char* label = GB_Debug_SymbolInView(gbm, break_address);
        int bank = GB_Debug_BankInView(gbm, break_address);
        char where[16];
        if (bank >= 0)
            snprintf(where, sizeof(where), "%02X:%04X", bank, break_address);
        else
            snprintf(where, sizeof(where), "%04X", break_address);
        printf("break: %s%s%s%s after %d frames\n", label ? label : "", label ? " (" : "", where, label ? ")" : "",
               frames_run);
        print_registers(stdout);
        status = EXIT_PASS;
    } else if (paused) {
        fprintf(stderr, "vantle-headless: the machine stopped after %d frames (undefined opcode or breakpoint): %s\n",
                frames_run, console_last_error().c_str());
        print_registers(stderr);
        status = EXIT_FAIL;
    } else if (break_enabled) {
        fprintf(stderr, "vantle-headless: --break %s was not reached within %d frames\n", o.break_at, frames_run);
        status = EXIT_FAIL;
    } else if (o.mooneye && mooneye_hit) {
        if (mooneye_passed()) {
            printf("mooneye: Passed\n");
            status = EXIT_PASS;
        } else {
            printf("mooneye: Failed at LD B,B after %d frames: ", frames_run);
            print_registers(stdout);
            status = EXIT_FAIL;
        }
    } else if (o.until && serial_matched && !serial_failed) {
        if (!o.quiet)
            fprintf(stderr, "vantle-headless: found \"%s\" after %d frames\n", o.until, frames_run);
        status = EXIT_PASS;
    } else if (o.blargg_ram && blargg_done) {
        printf("%s\n", printable(blargg_text(blargg_bank()), 4096).c_str());
        printf("blargg: result code %d (%s)\n", blargg_code, blargg_code == 0 ? "Passed" : "Failed");
        status = blargg_code == 0 ? EXIT_PASS : EXIT_FAIL;
    } else if (o.screen_at_ldbb && !mooneye_hit) {
        fprintf(stderr, "vantle-headless: no LD B,B within %d frames\n", frames_run);
        print_registers(stderr);
        status = EXIT_FAIL;
    } else if (o.until || o.mooneye || o.blargg_ram) {
        if (serial_failed)
            fprintf(stderr, "vantle-headless: the serial output says \"Failed\" (after %d frames)\n", frames_run);
        else if (o.mooneye)
            fprintf(stderr, "vantle-headless: no LD B,B within %d frames\n", frames_run);
        else if (o.until)
            fprintf(stderr, "vantle-headless: no \"%s\" in the serial output within %d frames\n", o.until, frames_run);
        else
            fprintf(stderr, "vantle-headless: no result in cartridge RAM within %d frames%s\n", frames_run,
                    blargg_bank() ? "" : " (the cartridge has no RAM)");
        if (o.mooneye)
            print_registers(stderr);
        if (o.blargg_ram && blargg_signature(blargg_bank()))
            fprintf(stderr, "cartridge RAM text:\n%s\n", printable(blargg_text(blargg_bank()), 4096).c_str());
        status = EXIT_FAIL;
    }
    if ((status != EXIT_PASS || paused) && !serial_text.empty() && serial_out != stdout)
        fprintf(stderr, "serial output:\n%s\n", printable(serial_text, 4096).c_str());

    if (o.expect_screen && !paused) {
        std::string report;
        int differ = compare_screen(expected_screen, o.screenshot, &report);
        if (differ == 0) {
            printf("screen: Passed\n");
        } else {
            printf("screen: Failed after %d frames: %s%s\n", frames_run, differ < 0 ? "" : "differs:", report.c_str());
            if (differ < 0)
                status = EXIT_USAGE;
            else if (status == EXIT_PASS)
                status = EXIT_FAIL;
        }
    }

    if (o.bench) {
        double fps = elapsed > 0 ? frames_run / elapsed : 0.0;
        printf("frames=%d seconds=%.3f fps=%.1f realtime=%.2f\n", frames_run, elapsed, fps, fps / kFrameRate);
    }

    if (o.screenshot && !save_frame(o.screenshot, &shot_error)) {
        fprintf(stderr, "vantle-headless: cannot write %s: %s\n", o.screenshot, shot_error.c_str());
        status = EXIT_USAGE;
    }
    if (o.save_state) {
        std::string why;
        if (GB_StateSaveFile(gbm, o.save_state, &why) != GB_STATE_OK) {
            fprintf(stderr, "vantle-headless: cannot save the state: %s\n", why.c_str());
            status = EXIT_USAGE;
        }
    }
    if (shot_failed) {
        fprintf(stderr, "vantle-headless: cannot write the pictures in %s: %s\n", o.shot_dir, shot_error.c_str());
        status = EXIT_USAGE;
    }
    if (o.wav_path && !wav_close(&wav)) {
        fprintf(stderr, "vantle-headless: writing %s failed\n", o.wav_path);
        status = EXIT_USAGE;
    }
    GB_Debug_SetPCHook(gbm, nullptr);
    if (trace_out && fclose(trace_out) != 0)
        trace_failed = true;
    trace_out = nullptr;
    if (trace_failed) {
        fprintf(stderr, "vantle-headless: writing %s failed\n", o.trace);
        status = EXIT_USAGE;
    }
    GB_MachineSerialMonitor(gbm, nullptr);
    if (serial_out && serial_out != stdout && fclose(serial_out) != 0) {
        fprintf(stderr, "vantle-headless: writing %s failed\n", o.serial_path);
        status = EXIT_USAGE;
    }
    fflush(stdout);

    GB_MachineStop(gbm, 0);
    return status;
}
