// Shared helpers for the tests: load a cartridge into the machine, run it, find the test ROMs.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "fixture/fixture.h"
#include "runner/console_host.h"
#include "vantle/debugger.h"
#include "vantle/machine.h"

// Loads an image (copied into a heap buffer) with the given hardware setting (-1 automatic),
// boot ROMs off, and powers the machine on. Returns false when the loader refuses it.
bool tu_load(const std::vector<uint8_t>& image, int hardware = -1);
// Powers off and unloads whatever tu_load loaded.
void tu_unload(void);
// Runs whole frames (through the machine interface, as the driver does), or single steps.
void tu_run_frames(int frames);
void tu_run_steps(int steps);
// A fixture (colour-flagged when asked) whose program starts with ld sp,stack_top.
fx::Fixture tu_fixture_with_stack(uint16_t stack_top, bool colour = false);
// Steps until PC equals address or the step budget runs out; returns whether it got there.
bool tu_run_until_pc(uint16_t address, int max_steps = 1000000);

// The shared test ROM folder, or "" when it is absent.
std::string tu_testroms(void);
#define TU_REQUIRE_TESTROMS()                                                     \
    do {                                                                          \
        if (tu_testroms().empty())                                                \
            GTEST_SKIP() << "shared test ROM folder not found: " VANTLE_TESTROMS; \
    } while (0)

// Runs the headless runner with the arguments; returns its exit status, its stdout and stderr.
int tu_run_headless(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr);
// The same, ended by SIGALRM after `seconds` (0: no limit); then the status is 128 + SIGALRM.
int tu_run_headless_within(unsigned seconds, const std::vector<std::string>& args, std::string* out = nullptr,
                           std::string* err = nullptr);

// A whole file's bytes; "" (and *exists false) when it cannot be opened.
std::string tu_read_file(const std::string& path, bool* exists = nullptr);
std::vector<uint8_t> tu_read_bytes(const std::string& path, bool* exists = nullptr);

// A fresh folder under the build tree for a test's files.
std::string tu_temp_dir(const std::string& name);
// The path of a benchmark cartridge (vantle-mkfixtures), written once per test program into
// a folder of its own that goes when the program ends; empty when they could not be written.
std::string tu_bench_fixture(const std::string& name);
// Files in `folder` whose name starts with `prefix`.
int tu_files_starting(const std::string& folder, const std::string& prefix);
// Runs fn with a lower soft limit on a resource, SIGXFSZ ignored: RLIMIT_NOFILE 0 (no
// file can be opened), RLIMIT_FSIZE n (writes fail past n bytes, as on a full disk).
// Returns false when the limit could not be set (fn did not run).
bool tu_with_limit(int resource, unsigned long value, const std::function<void()>& fn);

// An ordinary user for tests where permissions matter: "nobody" when the tests run as
// root (as the CI does), else the user running them.
uid_t tu_user_uid(void);
gid_t tu_user_gid(void);
// Runs fn in a child process as that user and waits for it; true when none of fn's
// expectations failed (their messages are printed by the child). Files fn must write
// are to be made accessible to tu_user_uid() first.
// A folder (made, mode 0755) that the user of tu_as_user can reach too.
std::string tu_user_temp_dir(const std::string& name);
bool tu_as_user(const std::function<void()>& fn);
// Removes a folder and everything in it (no error when it is missing).
void tu_remove_tree(const std::string& path);
