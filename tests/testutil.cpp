#include "testutil.h"
#include "common/settings_record.h"

#include <dirent.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "vantle/files.h"

bool tu_load(const std::vector<uint8_t>& image, int hardware)
{
    tu_unload();
    console_set_quiet(true);
    EmulatorConfig.hardware_type = hardware;
    EmulatorConfig.load_from_boot_rom = 0;
    u8* buffer = (u8*)malloc(image.size() ? image.size() : 1);
    memcpy(buffer, image.data(), image.size());
    if (GB_MachineLoad(gbm, buffer, (u32)image.size()) != GB_LOAD_OK)
        return false;
    GB_MachinePowerOn(gbm);
    return true;
}

void tu_unload(void)
{
    if (GB_MachineIsLoaded(gbm))
        GB_MachineStop(gbm, 0);
}

void tu_run_frames(int frames)
{
    for (int i = 0; i < frames; i++)
        GB_MachineRunFrame(gbm);
}

void tu_run_steps(int steps)
{
    for (int i = 0; i < steps; i++)
        GB_MachineStep(gbm);
}

fx::Fixture tu_fixture_with_stack(uint16_t stack_top, bool colour)
{
    fx::Options o;
    if (colour)
        o.cgb_flag = 0x80;
    fx::Fixture f(o);
    // The operand of ld sp is little-endian: a stack_top of 0xFFFE gives the bytes 31 FE FF.
    f.db({0x31, uint8_t(stack_top & 0xFF), uint8_t(stack_top >> 8)});  // ld sp,stack_top
    return f;
}

bool tu_run_until_pc(uint16_t address, int max_steps)
{
    gb_run_limits l = GB_RunLimitsNone();
    l.pc = address;
    l.steps = (u32)max_steps;
    GB_MachineRun(gbm, &l);
    gb_registers r;
    GB_Debug_GetRegisters(gbm, &r);
    return r.pc == address;
}

std::string tu_testroms(void)
{
    struct stat st;
    if (stat(VANTLE_TESTROMS, &st) == 0 && S_ISDIR(st.st_mode))
        return VANTLE_TESTROMS;
    return "";
}

std::string tu_read_file(const std::string& path, bool* exists)
{
    std::string text;
    FILE* f = fopen(path.c_str(), "rb");
    if (exists)
        *exists = f != nullptr;
    if (!f)
        return text;
    char buf[65536];
    size_t n;
    // The length is given to append, so zero bytes inside a binary file are kept.
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        text.append(buf, n);
    fclose(f);
    return text;
}

std::vector<uint8_t> tu_read_bytes(const std::string& path, bool* exists)
{
    std::string text = tu_read_file(path, exists);
    return std::vector<uint8_t>(text.begin(), text.end());
}

int tu_run_headless(const std::vector<std::string>& args, std::string* out, std::string* err)
{
    return tu_run_headless_within(0, args, out, err);
}

int tu_run_headless_within(unsigned seconds, const std::vector<std::string>& args, std::string* out, std::string* err)
{
    static int counter;
    std::string dir = tu_temp_dir("headless");
    std::string out_path = dir + "/out" + std::to_string(getpid()) + "_" + std::to_string(counter) + ".txt";
    std::string err_path = dir + "/err" + std::to_string(getpid()) + "_" + std::to_string(counter) + ".txt";
    counter++;

    pid_t pid = fork();
    if (pid == 0) {
        FILE* o = freopen(out_path.c_str(), "wb", stdout);
        FILE* e = freopen(err_path.c_str(), "wb", stderr);
        (void)o;
        (void)e;
        if (seconds)
            alarm(seconds);  // kept across exec: SIGALRM ends a runner that hangs
        std::vector<char*> argv;
        argv.push_back((char*)VANTLE_HEADLESS);
        for (const std::string& a : args)
            argv.push_back((char*)a.c_str());
        argv.push_back(nullptr);
        execv(VANTLE_HEADLESS, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (out)
        *out = tu_read_file(out_path);
    if (err)
        *err = tu_read_file(err_path);
    unlink(out_path.c_str());
    unlink(err_path.c_str());
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

std::string tu_temp_dir(const std::string& name)
{
    std::string dir = std::string(VANTLE_BUILD_DIR) + "/test-output/" + name;
    GB_MakeFolder(dir.c_str());
    return dir;
}

namespace {
struct FixtureFolder {
    std::string dir;
    ~FixtureFolder()
    {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};
}  // namespace

std::string tu_bench_fixture(const std::string& name)
{
    static FixtureFolder folder;
    if (folder.dir.empty()) {
        // ctest runs test programs side by side: each writes its own folder.
        folder.dir = tu_temp_dir("fixtures-" + std::to_string(getpid()));
        std::string command = std::string(VANTLE_MKFIXTURES) + " '" + folder.dir + "' >/dev/null";
        if (system(command.c_str()) != 0) {
            folder.dir.clear();
            return "";
        }
    }
    return folder.dir + "/" + name;
}

std::string tu_user_temp_dir(const std::string& name)
{
    // Beside the other users' temporary files: the build folder may lie under a
    // home the ordinary user cannot enter (root's, on a CI machine).
    const char* tmp = getenv("TMPDIR");
    // The uid in the name keeps runs by different users apart. An empty TMPDIR counts as unset.
    std::string root = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantle-tests-" + std::to_string(geteuid());
    GB_MakeFolder(root.c_str());
    // Sets the mode whatever the umask is. The other user needs the search bit on both folders to
    // reach a file inside.
    chmod(root.c_str(), 0755);
    std::string dir = root + "/" + name;
    GB_MakeFolder(dir.c_str());
    chmod(dir.c_str(), 0755);
    return dir;
}

int tu_files_starting(const std::string& folder, const std::string& prefix)
{
    int n = 0;
    DIR* d = opendir(folder.c_str());
    if (!d)
        return 0;
    // compare stops at the end of a short name, so a name shorter than the prefix does not match.
    while (dirent* e = readdir(d))
        if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0)
            n++;
    closedir(d);
    return n;
}

bool tu_with_limit(int resource, unsigned long value, const std::function<void()>& fn)
{
    struct rlimit old_limit;
    if (getrlimit(resource, &old_limit) != 0)
        return false;
    struct rlimit lower = old_limit;
    // The hard limit stays as it was, so that even an unprivileged process may raise the soft one
    // again afterwards.
    lower.rlim_cur = value;
    struct sigaction ignore = {}, old_action;
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which would end the process; when it is ignored
    // the write fails with EFBIG, an error the tested code can handle.
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old_action);
    bool ok = setrlimit(resource, &lower) == 0;
    if (ok) {
        fn();
        setrlimit(resource, &old_limit);
    }
    sigaction(SIGXFSZ, &old_action, nullptr);
    return ok;
}

// After the switch in tu_as_user the effective uid is 65534, so a call made inside fn gives the
// same answer as one made before it.
uid_t tu_user_uid(void) { return geteuid() == 0 ? (uid_t)65534 : geteuid(); }
gid_t tu_user_gid(void) { return geteuid() == 0 ? (gid_t)65534 : getegid(); }

bool tu_as_user(const std::function<void()>& fn)
{
    // Text still buffered would be copied by fork and printed by both processes.
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        if (geteuid() == 0) {
            gid_t gid = tu_user_gid();
            // Groups go first, since setresuid gives up the right to change them. Setting the
            // real, effective and saved ids leaves no way back to root.
            if (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                setresuid(tu_user_uid(), tu_user_uid(), tu_user_uid()) != 0) {
                fprintf(stderr, "cannot become user %d\n", (int)tu_user_uid());
                _exit(2);
            }
        }
        fn();
        fflush(stdout);
        fflush(stderr);
        // The failures are recorded in the child's own memory, so the exit status has to carry the
        // verdict to the parent.
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // A signal can interrupt the wait. Without the retry, status would keep its 0 and read as
    // success.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void tu_remove_tree(const std::string& path)
{
    struct stat st;
    // lstat does not follow links, so a symbolic link is removed itself and its target is left
    // alone.
    if (lstat(path.c_str(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        // A test may have taken permissions away; the owner needs them back to list and empty the
        // folder.
        chmod(path.c_str(), 0755);
        if (DIR* d = opendir(path.c_str())) {
            // The names are collected and the folder closed before the recursion, so nothing is
            // deleted under a running readdir and a deep tree does not use up file descriptors.
            std::vector<std::string> names;
            while (dirent* e = readdir(d))
                if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                    names.push_back(e->d_name);
            closedir(d);
            for (const std::string& n : names)
                tu_remove_tree(path + "/" + n);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}
