// vantle-headless: runs a cartridge without a window or an audio device, for
// test authors and CI. Frames are run through the machine interface, as the
// desktop driver runs them, but unthrottled.
//
// Exit status: 0 pass (or a plain run completed), 1 fail or time-out,
// 2 bad usage, unreadable file, refused cartridge or an output that could
// not be written.

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <strings.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "common/camera_image.h"
#include "common/input_script.h"

#include "common/link_net.h"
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
    "                         # comments; a first line \"state PATH\" starts from that state)\n"
    "  --break ADDR|LABEL     stop when PC first reaches the address (hex, or BB:AAAA)\n"
    "                         or the label of NAME.sym: print the registers, pass;\n"
    "                         fail when it is never reached\n"
    "  --trace FILE           write one line per executed instruction to FILE (bank:address,\n"
    "                         disassembly with labels, registers) for the first frames\n"
    "  --trace-frames N       how many frames --trace covers (default 1)\n"
    "  --strict[=KIND,...]    fail (status 1) at the first misuse of the hardware, printing\n"
    "                         what and where (no list: every kind; kinds: vram-mode3,\n"
    "                         oam-busy, palette-mode3, uninit-read, rom-write-ignored,\n"
    "                         cart-ram-disabled, sp-out-of-ram, push-clobbers,\n"
    "                         undefined-opcode, halt-forever, stop-hangs, dma-source,\n"
    "                         hdma-vram-source, lcd-off-outside-vblank)\n"
    "  --warn[=KIND,...]      print each kind of misuse the first time it happens, go on\n"
    "  --watch SPEC           report accesses: r:|w:|rw: then ADDR, ADDR-ADDR or LABEL,\n"
    "                         optionally =XX or !=XX (the value), then ,stop (default:\n"
    "                         end the run, status 0) or ,go (print each and go on); repeatable\n"
    "  --load-state FILE      start from this save state (after power-on)\n"
    "  --save-state FILE      write a save state of the machine after the run\n"
    "  --cheat CODE           a GameShark (ttvvaaaa) or Game Genie (ABC-DEF[-GHI]) code, in force\n"
    "                         from power-on; repeatable\n"
    "  --link-listen PORT     link cable over TCP: wait for the other program on PORT (0: any free\n"
    "                         port, printed as \"link: listening on port N\")\n"
    "  --link-connect HOST:PORT  link cable over TCP to a program listening there\n"
    "  --link-local ROM2      link cable to a second machine in this process, running ROM2\n"
    "  --link-timeout S       seconds of silence after which the other side counts as gone (10)\n"
    "  --debug-messages       print the cartridge's LD D,D debug messages on stderr\n"
    "                         (even with --quiet), their %REG% expressions expanded\n"
    "  --profile FILE         write the M-cycles spent per label (per 256-byte block\n"
    "                         without NAME.sym) and the frame budget to FILE as CSV\n"
    "  --lookahead N          after each frame run N (1-3) frames ahead and back, as the\n"
    "                         desktop's look-ahead does; the run is the same without it\n"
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
    std::vector<const char*> cheats;  // --cheat, in order

    // The link cable (run_linked).
    const char* link_listen = nullptr;
    const char* link_connect = nullptr;
    const char* link_local = nullptr;
    int link_timeout = 10;

    // Program messages and the profiler.
    bool debug_messages = false;
    const char* profile = nullptr;

    int lookahead = 0;  // frames run ahead and undone after each frame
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

// ---- misuse checks and watchpoints ----

static void print_registers(FILE* f);
static u32 misuse_strict, misuse_warn;  // GB_MISUSE_ bits
static std::vector<const char*> watch_specs;
static bool misuse_on;
static int misuse_warnings;                // kinds reported by --warn
static bool misuse_failed, watch_stopped;  // the run stopped at a --strict misuse or a ,stop watchpoint

// --strict[=KINDS], --warn[=KINDS], --watch SPEC: 0 not one of them, -1 taken, else the exit status.
static int misuse_option(int argc, char** argv, int* i)
{
    const char* a = argv[*i];
    const bool strict = strncmp(a, "--strict", 8) == 0 && (a[8] == '\0' || a[8] == '=');
    const bool warn = strncmp(a, "--warn", 6) == 0 && (a[6] == '\0' || a[6] == '=');
    if (strict || warn) {
        const char* list = strchr(a, '=');
        u32 kinds = 0;
        char error[160];
        if (!GB_Misuse_ParseList(list ? list + 1 : nullptr, &kinds, error, sizeof(error)))
            return usage_error("%s", error);
        (strict ? misuse_strict : misuse_warn) |= kinds;
        misuse_on = true;
        return -1;
    }
    if (strcmp(a, "--watch") == 0) {
        if (*i + 1 >= argc || !argv[*i + 1][0])
            return usage_error("%s", "--watch needs a SPEC such as w:C000, rw:C000-C0FF or w:wScore=05,go");
        watch_specs.push_back(argv[++*i]);
        misuse_on = true;
        return -1;
    }
    return 0;
}

static void misuse_report(void*, const gb_misuse_event* e)
{
    if (e->kind == GB_MISUSE_WATCH) {
        printf("%s\n", e->text);
        watch_stopped |= e->stops != 0;
    } else if (e->stops) {
        fprintf(stderr, "vantle-headless: misuse: %s\n", e->text);
        misuse_failed = true;
    } else {
        printf("warning: %s\n", e->text);
        misuse_warnings++;
    }
    fflush(stdout);
}

// After the cartridge and its symbols are in, before power-on: -1, or the exit status.
static int misuse_setup(void)
{
    if (!misuse_on)
        return -1;
    for (const char* spec : watch_specs) {
        gb_watchpoint w;
        char error[200];
        if (!GB_Watch_Parse(gbm, spec, &w, error, sizeof(error))) {
            fprintf(stderr, "vantle-headless: --watch %s\n", error);
            return EXIT_USAGE;
        }
        GB_Watch_Add(gbm, &w);
    }
    GB_Misuse_SetReport(gbm, misuse_report, nullptr);
    GB_Misuse_Set(gbm, misuse_strict | misuse_warn, misuse_strict);
    return -1;
}

// A run the checks or a watchpoint stopped: true and the status.
static bool misuse_result(int frames_run, int* status)
{
    if (misuse_warn && !misuse_failed && !watch_stopped && misuse_warnings == 0)
        fprintf(stderr, "vantle-headless: no misuse seen in %d frames\n", frames_run);
    if (!GB_Misuse_LastStop(gbm, nullptr))
        return false;
    if (misuse_failed) {
        print_registers(stderr);
        *status = EXIT_FAIL;
    } else {
        *status = EXIT_PASS;  // a watchpoint asked for the stop
    }
    return true;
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
        } else if (strncmp(a, "--link-", 7) == 0) {
            // The link cable.
            const char* v = value(a);
            if (!v)
                return usage_error("%s needs a value", a);
            if (strcmp(a, "--link-listen") == 0)
                o->link_listen = v;
            else if (strcmp(a, "--link-connect") == 0)
                o->link_connect = v;
            else if (strcmp(a, "--link-local") == 0)
                o->link_local = v;
            else if (strcmp(a, "--link-timeout") == 0) {
                if (!parse_count(v, &o->link_timeout))
                    return usage_error("--link-timeout needs a positive number, not '%s'", v);
            } else
                return usage_error("unknown option %s", a);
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
        } else if (strcmp(a, "--cheat") == 0) {
            const char* code = value(a);
            if (!code)
                return usage_error("%s needs a GameShark or Game Genie code", a);
            std::string why;
            if (!GB_CheatCheck(code, nullptr, &why)) {
                std::string shown = code;
                GB_MakePrintable(&shown[0], shown.size());
                fprintf(stderr, "vantle-headless: --cheat %s: %s\nTry 'vantle-headless --help'.\n", shown.c_str(),
                        why.c_str());
                return EXIT_USAGE;
            }
            o->cheats.push_back(code);

        } else if (strcmp(a, "--debug-messages") == 0 || strcmp(a, "--profile") == 0) {
            if (a[2] == 'd')
                o->debug_messages = true;
            else if (!(o->profile = value(a)))
                return usage_error("%s", "--profile needs a file");

        } else if (const int r = misuse_option(argc, argv, &i); r != 0) {
            if (r > 0)
                return r;

        } else if (strcmp(a, "--lookahead") == 0) {
            const char* v = value(a);
            if (!parse_count(v, &o->lookahead) || o->lookahead > 3)
                return usage_error("--lookahead needs a number of frames 1-3, not '%s'", v ? v : "");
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

// ---- cheats ----

// The --cheat codes, checked when parsed, go into the machine's list switched on.
static bool add_cheats(const Options& o)
{
    for (const char* code : o.cheats) {
        std::string why;
        if (GB_CheatAdd(gbm, code, "", 1, &why) < 0) {
            fprintf(stderr, "vantle-headless: --cheat %s: %s\n", code, why.c_str());
            return false;
        }
    }
    return true;
}

// ---- input script: common/input_script.cpp ----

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

// ---- program messages and the profile ----

static void message_to_stderr(const char* text)
{
    fputs(text, stderr);
    fputc('\n', stderr);
}

static FILE* profile_out;

// Opens the profile's file before the run (a bad path ends it at once); false when it cannot.
static bool devtools_open(const Options& o)
{
    if (o.profile && !(profile_out = fopen(o.profile, "w"))) {
        fprintf(stderr, "vantle-headless: cannot write %s: %s\n", o.profile, strerror(errno));
        return false;
    }
    return true;
}

// After power-on: messages and the profiler from the first instruction.
static void devtools_begin(const Options& o)
{
    if (o.debug_messages) {
        GB_Debug_SetMessageSink(gbm, message_to_stderr);
        GB_Debug_SetMessages(gbm, 1);
    }
    if (profile_out)
        GB_Profile_Start(gbm);
}

static double percent(unsigned long long part, unsigned long long whole)
{
    return whole ? 100.0 * (double)part / (double)whole : 0.0;
}

// The profile as CSV: the rows, most cycles first, then a blank line and the summary.
static bool profile_write(FILE* f)
{
    gb_profile_summary s;
    GB_Profile_Summary(gbm, &s);
    std::vector<gb_profile_row> rows((size_t)GB_Profile_RowCount(gbm));
    int n = GB_Profile_Rows(gbm, rows.data(), (int)rows.size());
    bool ok = fprintf(f, "label,bank,address,cycles,percent\n") > 0;
    for (int i = 0; i < n && ok; i++) {
        const gb_profile_row& r = rows[(size_t)i];
        char bank[8];
        if (r.bank >= 0)
            snprintf(bank, sizeof(bank), "%02X", r.bank & 0xFFF);
        else
            snprintf(bank, sizeof(bank), "--");
        // Labels hold no blanks, commas are the only thing to guard against.
        std::string label = r.label;
        if (label.find_first_of(",\"") != std::string::npos) {
            std::string q = "\"";
            for (char c : label)
                q += c == '"' ? std::string("\"\"") : std::string(1, c);
            label = q + "\"";
        }
        ok = fprintf(f, "%s,%s,%04X,%llu,%.2f\n", label.c_str(), bank, r.address, r.cycles,
                     percent(r.cycles, s.total)) > 0;
    }
    ok = ok && fprintf(f, "\ntotal,%llu\nhalted,%llu,%.2f\nframes,%llu\n", s.total, s.halted,
                       percent(s.halted, s.total), s.frames) > 0;
    ok = ok && fprintf(f, "frame_min,%llu,%.2f\nframe_avg,%llu,%.2f\nframe_max,%llu,%.2f\n", s.frame_min,
                       percent(s.frame_min, s.frame_cycles), s.frame_avg, percent(s.frame_avg, s.frame_cycles),
                       s.frame_max, percent(s.frame_max, s.frame_cycles)) > 0;
    return ok;
}

// After the run: the profile written; the status, or EXIT_USAGE when it could not be.
static int devtools_end(const Options& o, int status)
{
    GB_Debug_SetMessages(gbm, 0);
    GB_Debug_SetMessageSink(gbm, nullptr);
    if (!profile_out)
        return status;
    bool ok = profile_write(profile_out);
    GB_Profile_Stop(gbm);
    ok = fclose(profile_out) == 0 && ok;
    profile_out = nullptr;
    if (!ok) {
        fprintf(stderr, "vantle-headless: writing %s failed\n", o.profile);
        return EXIT_USAGE;
    }
    return status;
}

// ---- the run ----

static double now_seconds(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// ---- the link cable ----

// Loads and powers on a cartridge for a linked run; false with the reason printed.
static bool link_load(gb_machine* m, const char* rom, bool quiet)
{
    console_capture_begin();
    int loaded = GB_MachineLoadFile(m, rom, 0);
    std::string report = console_capture_end();
    if (loaded != GB_LOAD_OK) {
        if (quiet)
            fputs(report.c_str(), stderr);
        fprintf(stderr, "vantle-headless: %s: %s\n", rom,
                loaded == GB_LOAD_UNREADABLE ? GB_MachineLoadError(m) : "the cartridge was refused");
        return false;
    }
    GB_MachinePowerOn(m);
    return true;
}

// What a linked machine did: the bytes its port shifted out and its state at the end.
static void link_report(int player, gb_machine* m, const link_session& s)
{
    printf("link: player %d frames %d\n", player, s.frames);
    printf("link: player %d serial", player);
    for (u8 b : s.sent)
        printf(" %02x", b);
    printf("\nlink: player %d state hash %016llx\n", player, (unsigned long long)GB_MachineStateHash(m));
    fflush(stdout);
}

static int run_linked(const Options& o)
{
    const int frames = o.frames > 0 ? o.frames : kDefaultFrames;
    const int timeout_ms = o.link_timeout * 1000;
    if (!!o.link_listen + !!o.link_connect + !!o.link_local != 1)
        return usage_error("%s", "give one of --link-listen, --link-connect and --link-local");
    if (!link_load(gbm, o.rom, o.quiet))
        return EXIT_USAGE;
    if (o.link_local) {
        // Two machines, a thread each, joined by a pair of pipes.
        gb_machine* other = GB_MachineCreate(&EmulatorConfig);
        if (!link_load(other, o.link_local, o.quiet)) {
            GB_MachineDestroy(other);
            return EXIT_USAGE;
        }
        link_pipe one_to_two, two_to_one;
        link_transport t1, t2;
        t1.in = &two_to_one;
        t1.out = &one_to_two;
        t2.in = &one_to_two;
        t2.out = &two_to_one;
        link_session s1, s2;
        s1.timeout_ms = s2.timeout_ms = timeout_ms;
        std::thread second([&] {
            link_session_start(&s2, other, &t2);
            link_session_run(&s2, frames);
            link_close(&t2);
        });
        link_session_start(&s1, gbm, &t1);
        link_session_run(&s1, frames);
        link_close(&t1);
        second.join();
        link_report(1, gbm, s1);
        link_report(2, other, s2);
        GB_MachineDestroy(other);
        GB_MachineStop(gbm, 0);
        return EXIT_PASS;
    }
    std::string why;
    link_transport t;
    int player = 1;
    if (o.link_listen) {
        char* end = nullptr;
        long port = strtol(o.link_listen, &end, 10);
        if (end == o.link_listen || *end || port < 0 || port > 65535)
            return usage_error("--link-listen needs a port 0-65535, not '%s'", o.link_listen);
        int bound = 0;
        int listener = link_listen((int)port, &bound, &why);
        if (listener < 0) {
            fprintf(stderr, "vantle-headless: cannot listen on port %ld: %s\n", port, why.c_str());
            return EXIT_USAGE;
        }
        printf("link: listening on port %d\n", bound);
        fflush(stdout);
        t.fd = link_accept(listener, timeout_ms * 6, &why);
        close(listener);
    } else {
        player = 2;
        t.fd = link_connect(o.link_connect, timeout_ms, &why);
    }
    if (t.fd < 0 || !link_handshake(&t, GB_MachineModel(gbm), timeout_ms, &why)) {
        fprintf(stderr, "vantle-headless: no link: %s\n", why.c_str());
        link_close(&t);
        GB_MachineStop(gbm, 0);
        return EXIT_FAIL;
    }
    printf("link: connected\n");
    fflush(stdout);
    link_session s;
    s.timeout_ms = timeout_ms;
    link_session_start(&s, gbm, &t);
    link_session_run(&s, frames);
    link_close(&t);
    link_report(player, gbm, s);
    GB_MachineStop(gbm, 0);
    return EXIT_PASS;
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
    if (o.link_listen || o.link_connect || o.link_local)
        return run_linked(o);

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

    InputScript script;
    if (o.input) {
        std::string error;
        if (!input_script_read(o.input, &script, &error)) {
            fprintf(stderr, "vantle-headless: %s\n", error.c_str());
            return EXIT_USAGE;
        }
        // A recorded script names the state it starts from.
        if (!script.state.empty()) {
            if (o.load_state) {
                fprintf(stderr, "vantle-headless: %s starts from the state %s: --load-state is not taken with it\n",
                        o.input, script.state.c_str());
                return EXIT_USAGE;
            }
            o.load_state = script.state.c_str();
        }
    }
    const std::vector<InputEvent>& events = script.events;

    if (!devtools_open(o))
        return EXIT_USAGE;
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
    if (!add_cheats(o)) {
        GB_MachineUnload(gbm);
        return EXIT_USAGE;
    }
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
    if (const int r = misuse_setup(); r >= 0) {
        GB_MachineUnload(gbm);
        return r;
    }

    GB_MachinePowerOn(gbm);
    GB_MachineSetReferenceTiming(gbm, o.reference_timing ? 1 : 0);
    GB_MachineSetDotPipeline(gbm, o.dot_pipeline ? 1 : 0);
    devtools_begin(o);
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
        if (o.lookahead)
            GB_MachineLookAhead(gbm, o.lookahead, nullptr, nullptr);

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
    if (misuse_result(frames_run, &status)) {
    } else if (break_enabled && break_hit) {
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
    status = devtools_end(o, status);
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
