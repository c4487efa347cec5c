// The host seam for vantle-headless and the tests: messages on the console (or captured),
// the program, boot ROM and save folders, and no-op window, timer and audio hooks.
#include "console_host.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/settings_record.h"
#include "vantle/host.h"
#include "vantle/machine.h"
#include "vantle/settings.h"

gb_machine* gbm = GB_MachineCreate(&EmulatorConfig);

static bool quiet;
static bool capturing;
static std::string captured;
static std::string last_error;
static int error_count;
static std::string boot_folder;
static bool have_boot_folder;
static std::string running_folder;
static bool running_folder_known;

void console_set_quiet(bool q) { quiet = q; }

void console_capture_begin(void)
{
    captured.clear();
    capturing = true;
}

std::string console_capture_end(void)
{
    capturing = false;
    std::string out;
    out.swap(captured);
    return out;
}

const std::string& console_last_error(void) { return last_error; }
int console_error_count(void) { return error_count; }

void console_set_boot_folder(const char* folder)
{
    have_boot_folder = folder != nullptr && folder[0] != '\0';
    if (!have_boot_folder)
        return;
    boot_folder = folder;
    if (boot_folder.back() != '/')
        boot_folder += '/';
}

static void emit(const char* text, bool always, bool newline)
{
    if (capturing)
        captured += text;
    if (!quiet || always) {
        fputs(text, stderr);
        if (newline)
            fputc('\n', stderr);
    }
}

// Formats a message (cut to 1023 bytes) and emits it; an error is also counted and kept.
static void emit_formatted(bool error, bool always, bool newline, const char* msg, va_list args)
{
    char text[1024];
    vsnprintf(text, sizeof(text), msg, args);
    if (error) {
        last_error = text;
        error_count++;
    }
    emit(text, always, newline);
}

void ConsolePrint(const char* msg, ...)
{
    va_list args;
    va_start(args, msg);
    emit_formatted(false, false, false, msg, args);
    va_end(args);
}

void ErrorDialog(const char* msg, ...)
{
    va_list args;
    va_start(args, msg);
    emit_formatted(true, true, true, msg, args);
    va_end(args);
}

void DebugMessage(const char* msg, ...)
{
    if (!EmulatorConfig.debug_msg_enable)
        return;
    va_list args;
    va_start(args, msg);
    emit_formatted(false, false, true, msg, args);
    va_end(args);
}

// No debugger window on the console.
void GB_UpdateDebugger(void) {}
void PresentMainWindow(void) {}

const char* GetRunningFolder(void)
{
    if (!running_folder_known) {
        running_folder_known = true;
        char path[4096];
        ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
        if (n > 0) {
            path[n] = '\0';
            char* slash = strrchr(path, '/');
            if (slash) {
                slash[1] = '\0';
                running_folder = path;
            }
        }
    }
    return running_folder.empty() ? nullptr : running_folder.c_str();
}

const char* GB_BootRomFolder(void) { return have_boot_folder ? boot_folder.c_str() : nullptr; }

// A headless run has no wall clock: frames are counted, not timed.
int GB_HostTimerStart(void) { return 0; }
void GB_HostTimerStop(void) {}

// No audio device: the runner and the tests drain the ring themselves.
int GB_HostAudioOpen(void) { return 0; }
void GB_HostAudioClose(void) {}
void GB_HostAudioLock(void) {}
void GB_HostAudioUnlock(void) {}
int GB_SoundDeviceOpen(void) { return 0; }
const char* GB_SoundDeviceError(void) { return ""; }

static std::string save_folder;

void console_set_save_folder(const char* folder)
{
    save_folder = folder ? folder : "";
    if (!save_folder.empty() && save_folder.back() != '/')
        save_folder += '/';
}

const char* GB_SaveFallbackFolder(void) { return save_folder.empty() ? nullptr : save_folder.c_str(); }
