// Vantle.ini: where the settings files live, reading them into the settings record and
// writing them back.
#include "config.h"
#include "common/screen_filters.h"
#include "common/settings_record.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "gamepad.h"
#include "input_keys.h"
#include "vantle/files.h"
#include "vantle/host.h"
#include "vantle/machine.h"

// Index = hardware_type + 1.
static const char* const hwtype[7] = {"Auto", "GB", "GBP", "SGB", "SGB2", "GBC", "GBA"};
// Index = serial_device.
static const char* const serialdevice[2] = {"None", "GBPrinter"};
// Index = control.
static const char* const GBKeyNames[P_NUM_KEYS] = {"A", "B", "Start", "Select", "Right", "Left", "Up", "Down"};

// SDL 1.2's key names by code; null entries are "unknown key".
// clang-format off
static const char* const key_names[HOST_KEY_CODES] = {
    /*   0 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /*   8 */ "backspace", "tab", nullptr, nullptr, "clear", "return", nullptr, nullptr,
    /*  16 */ nullptr, nullptr, nullptr, "pause", nullptr, nullptr, nullptr, nullptr,
    /*  24 */ nullptr, nullptr, nullptr, "escape", nullptr, nullptr, nullptr, nullptr,
    /*  32 */ "space", "!", "\"", "#", "$", nullptr, "&", "'",
    /*  40 */ "(", ")", "*", "+", ",", "-", ".", "/",
    /*  48 */ "0", "1", "2", "3", "4", "5", "6", "7",
    /*  56 */ "8", "9", ":", ";", "<", "=", ">", "?",
    /*  64 */ "@", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /*  72 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /*  80 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /*  88 */ nullptr, nullptr, nullptr, "[", "\\", "]", "^", "_",
    /*  96 */ "`", "a", "b", "c", "d", "e", "f", "g",
    /* 104 */ "h", "i", "j", "k", "l", "m", "n", "o",
    /* 112 */ "p", "q", "r", "s", "t", "u", "v", "w",
    /* 120 */ "x", "y", "z", nullptr, nullptr, nullptr, nullptr, "delete",
    /* 128 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 136 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 144 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 152 */ nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    /* 160 */ "world 0", "world 1", "world 2", "world 3", "world 4", "world 5", "world 6", "world 7",
    /* 168 */ "world 8", "world 9", "world 10", "world 11", "world 12", "world 13", "world 14", "world 15",
    /* 176 */ "world 16", "world 17", "world 18", "world 19", "world 20", "world 21", "world 22", "world 23",
    /* 184 */ "world 24", "world 25", "world 26", "world 27", "world 28", "world 29", "world 30", "world 31",
    /* 192 */ "world 32", "world 33", "world 34", "world 35", "world 36", "world 37", "world 38", "world 39",
    /* 200 */ "world 40", "world 41", "world 42", "world 43", "world 44", "world 45", "world 46", "world 47",
    /* 208 */ "world 48", "world 49", "world 50", "world 51", "world 52", "world 53", "world 54", "world 55",
    /* 216 */ "world 56", "world 57", "world 58", "world 59", "world 60", "world 61", "world 62", "world 63",
    /* 224 */ "world 64", "world 65", "world 66", "world 67", "world 68", "world 69", "world 70", "world 71",
    /* 232 */ "world 72", "world 73", "world 74", "world 75", "world 76", "world 77", "world 78", "world 79",
    /* 240 */ "world 80", "world 81", "world 82", "world 83", "world 84", "world 85", "world 86", "world 87",
    /* 248 */ "world 88", "world 89", "world 90", "world 91", "world 92", "world 93", "world 94", "world 95",
    /* 256 */ "[0]", "[1]", "[2]", "[3]", "[4]", "[5]", "[6]", "[7]",
    /* 264 */ "[8]", "[9]", "[.]", "[/]", "[*]", "[-]", "[+]", "enter",
    /* 272 */ "equals", "up", "down", "right", "left", "insert", "home", "end",
    /* 280 */ "page up", "page down", "f1", "f2", "f3", "f4", "f5", "f6",
    /* 288 */ "f7", "f8", "f9", "f10", "f11", "f12", "f13", "f14",
    /* 296 */ "f15", nullptr, nullptr, nullptr, "numlock", "caps lock", "scroll lock", "right shift",
    /* 304 */ "left shift", "right ctrl", "left ctrl", "right alt", "left alt", "right meta", "left meta", "left super",
    /* 312 */ "right super", "alt gr", "compose", "help", "print screen", "sys req", "break", "menu",
    /* 320 */ "power", "euro", "undo",
};
// clang-format on

static const char unknown_key_name[] = "unknown key";

const char* Config_KeyName(int key)
{
    if (key < 0 || key >= HOST_KEY_CODES || key_names[key] == nullptr)
        return unknown_key_name;
    return key_names[key];
}

// ---- where the files live ---------------------------------------------------

// $var when it is an absolute path, else $HOME/fallback; with a trailing '/'. "" when neither is known.
static std::string xdg_folder(const char* var, const char* fallback)
{
    std::string folder;
    const char* value = getenv(var);
    if (value != nullptr && value[0] == '/') {
        folder = value;
    } else {
        const char* home = getenv("HOME");
        if (home == nullptr || home[0] == '\0')
            return std::string();
        folder = home;
        if (folder.back() != '/')
            folder += '/';
        folder += fallback;
    }
    if (folder.back() != '/')
        folder += '/';
    return folder;
}

bool Config_InstalledFolder(const char* folder)
{
    if (folder == nullptr)
        return false;
    size_t n = strlen(folder);
    if (n < 5 || strcmp(folder + n - 5, "/bin/") != 0)
        return false;
    struct stat st;
    std::string share = std::string(folder) + "../share/vantle";
    return stat(share.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The program keeps its files beside itself only when it is not installed (root can
// write to /usr/bin, and must not).
static bool program_folder_writable(const char* folder)
{
    return folder != nullptr && access(folder, W_OK) == 0 && !Config_InstalledFolder(folder);
}

// The value of XDG_PICTURES_DIR in user-dirs.dirs: "$HOME/..." or an absolute path,
// quoted, on a line of its own; "" when absent or malformed. The file is the user's,
// but read as untrusted: a regular file of at most 64 KiB, no escapes.
static std::string pictures_from_user_dirs(const std::string& file, const std::string& home)
{
    struct stat st;
    if (stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > (64 << 10))
        return std::string();
    FILE* f = fopen(file.c_str(), "r");
    if (f == nullptr)
        return std::string();
    std::string found;
    char line[4096];
    while (fgets(line, sizeof(line), f) != nullptr) {
        static const char key[] = "XDG_PICTURES_DIR=\"";
        const char* p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (strncmp(p, key, sizeof(key) - 1) != 0)
            continue;
        p += sizeof(key) - 1;
        const char* end = strchr(p, '"');
        if (end == nullptr)
            continue;
        std::string value(p, end);
        if (value.find('\\') != std::string::npos || value.find('`') != std::string::npos)
            continue;
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/'))
            found = home + value.substr(5);
        else if (!value.empty() && value[0] == '/')
            found = value;
    }
    fclose(f);
    return found;
}

std::string Config_PicturesFolder(void)
{
    const char* home_env = getenv("HOME");
    if (home_env == nullptr || home_env[0] != '/')
        return std::string();
    std::string home = home_env;
    while (home.size() > 1 && home.back() == '/')
        home.pop_back();
    std::string config = xdg_folder("XDG_CONFIG_HOME", ".config/");
    std::string pictures = pictures_from_user_dirs(config + "user-dirs.dirs", home);
    while (pictures.size() > 1 && pictures.back() == '/')
        pictures.pop_back();
    // xdg-user-dirs sets a folder it has no name for to $HOME itself: no pictures folder then.
    struct stat st;
    if (pictures.empty() || pictures == home || stat(pictures.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string();
    return pictures + "/";
}

std::string Config_FilePath(void)
{
    const char* folder = GetRunningFolder();
    if (folder == nullptr)
        return "Vantle.ini";
    if (program_folder_writable(folder))
        return std::string(folder) + "Vantle.ini";
    std::string config = xdg_folder("XDG_CONFIG_HOME", ".config/");
    if (config.empty())
        return "Vantle.ini";
    config += "vantle/";
    GB_MakeFolder(config.c_str());
    return config + "Vantle.ini";
}

std::string Config_DataFolder(void)
{
    const char* folder = GetRunningFolder();
    if (folder == nullptr)
        return std::string();
    if (program_folder_writable(folder))
        return folder;
    std::string data = xdg_folder("XDG_DATA_HOME", ".local/share/");
    if (data.empty())
        return std::string();
    data += "vantle/";
    GB_MakeFolder(data.c_str());
    return data;
}

std::string Config_SaveFolder(void)
{
    std::string data = xdg_folder("XDG_DATA_HOME", ".local/share/");
    if (data.empty())
        return std::string();
    return data + "vantle/saves/";
}

std::string Config_ScreenshotFolder(void)
{
    // An installed program puts pictures in the user's pictures folder, when there is one.
    const char* folder = GetRunningFolder();
    if (folder != nullptr && !program_folder_writable(folder)) {
        std::string pictures = Config_PicturesFolder();
        if (!pictures.empty())
            return pictures + "Vantle/";
    }
    // Else the same place as the boot ROMs.
    std::string data = Config_DataFolder();
    if (data.empty())
        return "./screenshots/";
    return data + "screenshots/";
}

// ---- reading ---------------------------------------------------------------

// Start of the value of `key` in the terminated settings text: the character after
// the key and one more (the "=" is not checked), or null when the key is absent.
// It never points past the terminator.
static const char* value_of(const char* text, const char* key)
{
    const char* found = strstr(text, key);
    if (found == nullptr)
        return nullptr;
    const char* value = found + strlen(key);
    if (*value != '\0')
        value++;
    return value;
}

static int read_bool(const char* value) { return strncmp(value, "true", 4) == 0; }

// Decimal conversion as atoi does it, without overflow.
static int read_decimal(const char* value)
{
    long n = strtol(value, nullptr, 10);
    if (n > INT_MAX)
        return INT_MAX;
    if (n < INT_MIN)
        return INT_MIN;
    return (int)n;
}

// Up to `count` characters at `value` read as hexadecimal (stops at the terminator).
static int read_hex(const char* value, int count)
{
    char digits[8];
    int i = 0;
    for (; i < count && i < 7 && value[i] != '\0'; i++)
        digits[i] = value[i];
    digits[i] = '\0';
    return asciihextoint(digits);
}

// Index of the last name in `names` that is a prefix of `value`, or 0 when none is.
static int match_name(const char* value, const char* const* names, int count)
{
    int found = 0;
    for (int i = 0; i < count; i++)
        if (strncmp(value, names[i], strlen(names[i])) == 0)
            found = i;
    return found;
}

// The key code whose name is the longest prefix of `value` (lower code on a tie), or -1.
static int match_key(const char* value)
{
    int best = -1;
    size_t best_len = 0;
    for (int code = 0; code < HOST_KEY_CODES; code++) {
        const char* name = Config_KeyName(code);
        size_t len = strlen(name);
        if (len > best_len && strncmp(value, name, len) == 0) {
            best = code;
            best_len = len;
        }
    }
    return best;
}

static int clamp_font_size(int size)
{
    if (size > 15)
        return 15;
    if (size <= 4)
        return 5;
    return size;
}

// The machine's setting follows the palette colour of the menus (its high bytes).
static void config_mono_colour(void)
{
    u16 r, g, b;
    menu_get_gb_palette(&r, &g, &b);
    EmulatorConfig.mono_colour = (unsigned)(r >> 8) << 16 | (unsigned)(g >> 8) << 8 | (unsigned)(b >> 8);
}

// [Time]: the fast-forward speed, the look-ahead frames and the rewind switch.
static void apply_time_settings(const char* cfg)
{
    const char* v;
    if ((v = value_of(cfg, "fast_forward_speed"))) {
        int speed = read_decimal(v);
        EmulatorConfig.fast_forward = speed == 2 || speed == 4 || speed == 8 ? speed : 0;
    }
    if ((v = value_of(cfg, "lookahead_frames"))) {
        int n = read_decimal(v);
        EmulatorConfig.lookahead = n < 0 ? 0 : (n > 3 ? 3 : n);
    }
    if ((v = value_of(cfg, "rewind_enabled")))
        EmulatorConfig.rewind = read_bool(v);
}

static void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Written after the others, and only when a setting differs from its start value.
static std::string time_settings_text(void)
{
    std::string out;
    if (EmulatorConfig.fast_forward == 4 && EmulatorConfig.lookahead == 0 && EmulatorConfig.rewind)
        return out;
    append(out, "[Time]\r\n");
    append(out, "fast_forward_speed=%d\r\n", EmulatorConfig.fast_forward);
    append(out, "lookahead_frames=%d\r\n", EmulatorConfig.lookahead);
    append(out, "rewind_enabled=%s\r\n", EmulatorConfig.rewind ? "true" : "false");
    append(out, "\r\n");
    return out;
}
static void read_window_places(const char* cfg);

static void apply_settings(gb_machine* m, const char* cfg)
{
    const char* v;

    if ((v = value_of(cfg, "debug_msg_enable")))
        EmulatorConfig.debug_msg_enable = read_bool(v);
    if ((v = value_of(cfg, "debugger_font_size")))
        EmulatorConfig.debugger_font_size = clamp_font_size(read_decimal(v));
    if ((v = value_of(cfg, "debugger_io_window_font_size")))
        EmulatorConfig.debugger_io_win_font_size = clamp_font_size(read_decimal(v));
    if ((v = value_of(cfg, "screen_size"))) {
        int size = read_decimal(v);
        EmulatorConfig.screen_size = size > 8 ? 8 : (size <= 0 ? 1 : size);
    }

    if ((v = value_of(cfg, "hardware_type")))
        EmulatorConfig.hardware_type = match_name(v, hwtype, 7) - 1;
    if ((v = value_of(cfg, "serial_device")))
        EmulatorConfig.serial_device = match_name(v, serialdevice, 2);
    if ((v = value_of(cfg, "load_boot_rom")))
        EmulatorConfig.load_from_boot_rom = read_bool(v);
    if ((v = value_of(cfg, "enable_blur"))) {
        EmulatorConfig.enableblur = read_bool(v);
        Video_EnableBlur(EmulatorConfig.enableblur != 0);
    }
    if ((v = value_of(cfg, "real_colors"))) {
        EmulatorConfig.realcolors = read_bool(v);
        Video_EnableRealColors(EmulatorConfig.realcolors != 0);
    }
    if ((v = value_of(cfg, "gb_palette")) && v[0] == '#') {
        // Each group starts inside the text or at its terminator.
        const char* r = v + 1;
        const char* g = r + strnlen(r, 4);
        const char* b = g + strnlen(g, 4);
        menu_set_gb_palette((u16)read_hex(r, 4), (u16)read_hex(g, 4), (u16)read_hex(b, 4));
        config_mono_colour();
    }

    int channels = 15;
    if ((v = value_of(cfg, "channels_enabled")) && v[0] == '#')
        channels = read_hex(v + 1, 1);
    int volume = 64;
    if ((v = value_of(cfg, "volume")) && v[0] == '#')
        volume = read_hex(v + 1, 2);
    GB_MachineSoundOptionsSet(m, volume, channels);
    if ((v = value_of(cfg, "mute_sound")))
        EmulatorConfig.mute_sound = read_bool(v);

    for (int p = 0; p < 4; p++) {
        for (int c = 0; c < P_NUM_KEYS; c++) {
            char key[32];
            snprintf(key, sizeof(key), "P%d_%s", p + 1, GBKeyNames[c]);
            const char* found = strstr(cfg, key);
            if (found == nullptr)
                continue;
            const char* equals = strchr(found + strlen(key), '=');
            if (equals == nullptr)
                continue;
            int code = match_key(equals + 1);
            if (code >= 0)
                Config_Controls_Set_Key(p, (_key_control_enum_)c, code);
        }
    }
    if ((v = value_of(cfg, "SpeedUp"))) {
        Config_Controls_Set_Key(0, P_KEY_SPEEDUP, HOST_KEY_NONE);
        int code = match_key(v);
        if (code >= 0)
            Config_Controls_Set_Key(0, P_KEY_SPEEDUP, code);
    }

    apply_time_settings(cfg);

    // Gamepads: "Joy1_A=button 0" and so on; an empty value leaves the control unbound.
    for (int p = 0; p < PAD_PLAYERS; p++) {
        for (int c = 0; c < P_NUM_KEYS; c++) {
            char key[32];
            snprintf(key, sizeof(key), "Joy%d_%s", p + 1, GBKeyNames[c]);
            if ((v = value_of(cfg, key)))
                GB_PadParseBindings(v, gb_pad_maps[p].control[c]);
        }
    }
    read_window_places(cfg);
}

// ---- window places ----------------------------------------------------------

t_window_place WindowPlaces[WINDOW_PLACES];

static const char* const window_names[WINDOW_PLACES] = {"screen", "debugger", "console"};

// Positions beyond this are taken for a damaged file (a window far off every screen).
static const int kFarthest = 100000;

t_window_place Config_WindowPlace(int window, int screen_w, int screen_h)
{
    if (window < 0 || window >= WINDOW_PLACES)
        return t_window_place{0, 0, 0, 0, false};
    if (WindowPlaces[window].known)
        return WindowPlaces[window];
    // The debugger takes about 700x720 with its panes, the console 350x320: debugger | screen
    // over console within 1280x1024. A screen too wide for that (Super Game Boy x3) moves
    // left rather than past the edge.
    const int right = 730;  // the column right of the debugger
    int w = screen_w > 0 ? screen_w : 320, h = screen_h > 0 ? screen_h : 288;
    int x = right + w <= 1280 ? right : (1280 - w > 0 ? 1280 - w : 0);
    switch (window) {
    case WINDOW_DEBUGGER:
        return t_window_place{10, 30, 0, 0, false};
    case WINDOW_SCREEN:
        return t_window_place{x, 30, 0, 0, false};
    default: {
        int y = 30 + h + 50;
        return t_window_place{right, y + 350 <= 1024 ? y : 1024 - 350, 0, 0, false};
    }
    }
}

void Config_RememberWindow(int window, int x, int y, int w, int h)
{
    if (window < 0 || window >= WINDOW_PLACES || x < -kFarthest || x > kFarthest || y < -kFarthest || y > kFarthest)
        return;
    t_window_place& p = WindowPlaces[window];
    p.x = x;
    p.y = y;
    if (w > 0 && h > 0 && w <= kFarthest && h <= kFarthest) {
        p.w = w;
        p.h = h;
    }
    p.known = true;
}

// "NAME_x=..." and the rest; a place needs both coordinates.
static void read_window_places(const char* cfg)
{
    for (int i = 0; i < WINDOW_PLACES; i++) {
        char key[32];
        const char* v;
        int xy[4] = {0, 0, 0, 0};
        bool has[4] = {false, false, false, false};
        const char* parts[4] = {"x", "y", "w", "h"};
        for (int k = 0; k < 4; k++) {
            snprintf(key, sizeof(key), "%s_%s=", window_names[i], parts[k]);
            if ((v = strstr(cfg, key))) {
                xy[k] = read_decimal(v + strlen(key));
                has[k] = true;
            }
        }
        WindowPlaces[i] = t_window_place{0, 0, 0, 0, false};
        if (has[0] && has[1])
            Config_RememberWindow(i, xy[0], xy[1], has[2] && has[3] ? xy[2] : 0, has[2] && has[3] ? xy[3] : 0);
    }
}

static std::string window_places_text(void)
{
    std::string out;
    char line[96];
    for (int i = 0; i < WINDOW_PLACES; i++) {
        const t_window_place& p = WindowPlaces[i];
        if (!p.known)
            continue;
        snprintf(line, sizeof(line), "%s_x=%d\r\n%s_y=%d\r\n", window_names[i], p.x, window_names[i], p.y);
        out += line;
        if (i == WINDOW_CONSOLE && p.w > 0 && p.h > 0) {
            snprintf(line, sizeof(line), "%s_w=%d\r\n%s_h=%d\r\n", window_names[i], p.w, window_names[i], p.h);
            out += line;
        }
    }
    return out.empty() ? out : "[Windows]\r\n" + out + "\r\n";
}

// Says something on the console and on standard error.
static void tell(const char* format, ...) __attribute__((format(printf, 1, 2)));
static void tell(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    ConsolePrint("%s", text);
    fputs(text, stderr);
}

// A settings file that is there but could not be read (too large, not a regular file,
// no permission, a loop of links): it may hold the user's settings, so it is never
// replaced by the defaults.
static std::string unreadable_path;

int Config_LoadFrom(gb_machine* m, const char* path)
{
    menu_set_gb_palette(0xFFFF, 0xFFFF, 0xFFFF);
    config_mono_colour();

    void* data = nullptr;
    unsigned int size = 0;
    std::string reason;
    unreadable_path.clear();
    if (!GB_ReadFile(path, CONFIG_MAX_FILE, &data, &size, &reason)) {
        // No file yet is the first start, not an error; an empty one holds nothing to keep.
        if (reason == strerror(ENOENT)) {
            tell("%s not found: the default settings are used.\n", path);
        } else if (reason == "it is empty") {
            ErrorDialog("Size of %s is 0!", path);
        } else {
            unreadable_path = path;
            ErrorDialog(
                "%s couldn't be opened: %s. The default settings are used, and the settings file will "
                "not be overwritten.",
                path, reason.c_str());
        }
        return 0;
    }

    // FileLoad's buffer has no terminator: copy it into one that has.
    char* text = (char*)malloc((size_t)size + 1);
    if (text == nullptr) {
        free(data);
        ErrorDialog("Not enought memory to load %s!", path);
        return 0;
    }
    memcpy(text, data, size);
    text[size] = '\0';
    free(data);

    apply_settings(m, text);
    free(text);
    return 1;
}

void Config_Load(gb_machine* m)
{
    std::string path = Config_FilePath();
    Config_LoadFrom(m, path.c_str());
}

// ---- writing ---------------------------------------------------------------

static void append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
static void append(std::string& out, const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (n > 0)
        out.append(line, (size_t)n < sizeof(line) ? (size_t)n : sizeof(line) - 1);
}

static const char* true_false(int value) { return value ? "true" : "false"; }

static std::string settings_text(gb_machine* m)
{
    std::string out;

    append(out, "[General]\r\n");
    append(out, "debug_msg_enable=%s\r\n", true_false(EmulatorConfig.debug_msg_enable));
    append(out, "debugger_font_size=%d\r\n", EmulatorConfig.debugger_font_size);
    append(out, "debugger_io_window_font_size=%d\r\n", EmulatorConfig.debugger_io_win_font_size);
    append(out, "screen_size=%d\r\n", EmulatorConfig.screen_size);
    append(out, "\r\n");

    int hw = EmulatorConfig.hardware_type + 1;
    if (hw < 0 || hw > 6)
        hw = 0;
    int serial = EmulatorConfig.serial_device;
    if (serial < 0 || serial > 1)
        serial = 0;
    u16 red, green, blue;
    menu_get_gb_palette(&red, &green, &blue);
    append(out, "[GameBoy]\r\n");
    append(out, "hardware_type=%s\r\n", hwtype[hw]);
    append(out, "serial_device=%s\r\n", serialdevice[serial]);
    append(out, "load_boot_rom=%s\r\n", true_false(EmulatorConfig.load_from_boot_rom));
    append(out, "enable_blur=%s\r\n", true_false(EmulatorConfig.enableblur));
    append(out, "real_colors=%s\r\n", true_false(EmulatorConfig.realcolors));
    append(out, "gb_palette=#%04X%04X%04X\r\n", red, green, blue);
    append(out, "\r\n");

    int volume = 64, channels = 15;
    GB_MachineSoundOptionsGet(m, &volume, &channels);
    append(out, "[Sound]\r\n");
    append(out, "channels_enabled=#%01X\r\n", channels & 0xF);
    append(out, "volume=#%02X\r\n", volume & 0xFF);
    append(out, "mute_sound=%s\r\n", true_false(EmulatorConfig.mute_sound));
    append(out, "\r\n");

    append(out, "[Controls]\r\n");
    for (int p = 0; p < 4; p++) {
        for (int c = 0; c < P_NUM_KEYS; c++) {
            const char* name = Config_KeyName(Config_Controls_Get_Key(p, (_key_control_enum_)c));
            if (strcmp(name, unknown_key_name) != 0)
                append(out, "P%d_%s=%s\r\n", p + 1, GBKeyNames[c], name);
        }
    }
    const char* speedup = Config_KeyName(Config_Controls_Get_Key(0, P_KEY_SPEEDUP));
    if (strcmp(speedup, unknown_key_name) != 0)
        append(out, "SpeedUp=%s\r\n", speedup);
    else
        append(out, "SpeedUp=\r\n");
    append(out, "\r\n");

    // Gamepad assignments that differ from the defaults, in a section of their own after
    // the others: the keys above are found first, and no key above is part of these names.
    std::string pads;
    for (int p = 0; p < PAD_PLAYERS; p++)
        for (int c = 0; c < P_NUM_KEYS; c++)
            if (!GB_PadIsDefault(p, c))
                append(pads, "Joy%d_%s=%s\r\n", p + 1, GBKeyNames[c],
                       GB_PadBindingsText(gb_pad_maps[p].control[c]).c_str());
    if (!pads.empty())
        out += "[Gamepad]\r\n" + pads + "\r\n";
    out += time_settings_text();
    // After every older section, so that a file of an older build reads the same.
    out += window_places_text();
    return out;
}

int Config_SaveTo(gb_machine* m, const char* path)
{
    if (!unreadable_path.empty() && unreadable_path == path) {
        tell(
            "The settings file %s could not be read, so it is not overwritten: the settings of this session are "
            "not saved.\n",
            path);
        return 0;
    }
    std::string text = settings_text(m);
    const void* part = text.data();
    size_t size = text.size();
    std::string error;
    if (GB_SaveFile(path, &part, &size, 1, &error))
        return 1;
    tell("Couldn't save the settings to %s: %s.\n", path, error.c_str());
    return 0;
}

void Config_Save(gb_machine* m)
{
    std::string path = Config_FilePath();
    Config_SaveTo(m, path.c_str());
}

// ---- key assignments --------------------------------------------------------------

static std::string control_name(int player, int control, int for_player)
{
    if (control == P_KEY_SPEEDUP)
        return "Speed up";
    std::string name = GBKeyNames[control];
    return player == for_player ? name : "player " + std::to_string(player + 1) + "'s " + name;
}

std::string Config_AssignKey(int player, int control, int key)
{
    if (player < 0 || player > 3 || control < 0 || (control >= P_NUM_KEYS && control != P_KEY_SPEEDUP))
        return std::string();
    _key_control_enum_ mine = (_key_control_enum_)control;
    int old = Config_Controls_Get_Key(player, mine);
    if (key == old)
        return std::string();
    Config_Controls_Set_Key(player, mine, key);
    if (key == HOST_KEY_NONE)
        return std::string();
    // Who else had it.
    int other_player = -1, other_control = -1;
    if (control != P_KEY_SPEEDUP && Config_Controls_Get_Key(0, P_KEY_SPEEDUP) == key) {
        other_player = 0;
        other_control = P_KEY_SPEEDUP;
    }
    for (int p = 0; p < 4 && other_control < 0; p++)
        for (int c = 0; c < P_NUM_KEYS && other_control < 0; c++)
            if (!(p == player && c == control) && Config_Controls_Get_Key(p, (_key_control_enum_)c) == key) {
                other_player = p;
                other_control = c;
            }
    if (other_control < 0)
        return std::string();
    Config_Controls_Set_Key(other_player, (_key_control_enum_)other_control, old);
    std::string who = control_name(other_player, other_control, player);
    std::string text = std::string(Config_KeyName(key)) + " is already used for " + who + ": ";
    if (old == HOST_KEY_NONE)
        return text + who + " now has no key.";
    return text + who + " now takes " + Config_KeyName(old) + ".";
}
