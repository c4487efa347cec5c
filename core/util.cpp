// Whole-file reads with a size limit, saves through a temporary file put in place, folders,
// free file names, printable text and the random fill of power-on memory.
#include "util.h"
#include "instance.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "vantle/host.h"

// ---- reading -------------------------------------------------------------------

static bool read_failed(std::string* reason, const std::string& why)
{
    if (reason)
        *reason = why;
    return false;
}

static std::string size_text(size_t bytes)
{
    char text[32];
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0)
        snprintf(text, sizeof(text), "%zu MiB", bytes >> 20);
    else if (bytes >= 1024 && bytes % 1024 == 0)
        snprintf(text, sizeof(text), "%zu KiB", bytes >> 10);
    else
        snprintf(text, sizeof(text), "%zu bytes", bytes);
    return text;
}

bool GB_ReadFile(const char* path, size_t max_size, void** buffer, unsigned int* size, std::string* reason)
{
    *buffer = nullptr;
    if (size)
        *size = 0;
    // Not blocking: opening a pipe for reading would wait for a writer.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return read_failed(reason, strerror(errno));
    struct stat st;
    if (fstat(fd, &st) != 0) {
        std::string why = strerror(errno);
        close(fd);
        return read_failed(reason, why);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        return read_failed(reason, S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a regular file");
    }
    if ((unsigned long long)st.st_size > max_size || st.st_size > 0x7FFFFFFFLL) {
        close(fd);
        return read_failed(reason, "it is larger than " + size_text(max_size));
    }
    size_t length = (size_t)st.st_size;
    if (length == 0) {
        close(fd);
        return read_failed(reason, "it is empty");
    }
    u8* data = (u8*)malloc(length);
    if (data == nullptr) {
        close(fd);
        return read_failed(reason, strerror(ENOMEM));
    }
    size_t got = 0;
    while (got < length) {
        ssize_t n = read(fd, data + got, length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A short read is a failure: nothing half-read is handed back.
            std::string why = n < 0 ? strerror(errno) : "it became shorter while it was read";
            free(data);
            close(fd);
            return read_failed(reason, why);
        }
        got += (size_t)n;
    }
    close(fd);
    *buffer = data;
    if (size)
        *size = (unsigned int)length;
    return true;
}

void FileLoadMax(const char* filename, size_t max_size, void** buffer, unsigned int* size)
{
    std::string reason;
    if (GB_ReadFile(filename, max_size, buffer, size, &reason))
        return;
    if (reason == "it is empty")
        ErrorDialog("Size of %s is 0!", filename);
    else
        ErrorDialog("%s couldn't be opened: %s.", filename, reason.c_str());
}

void FileLoad(const char* filename, void** buffer, unsigned int* size)
{
    FileLoadMax(filename, 64u << 20, buffer, size);
}

int asciihextoint(const char* text)
{
    unsigned int value = 0;
    if (text == nullptr)
        return 0;
    for (; *text; text++) {
        char c = *text;
        unsigned int digit;
        if (c >= '0' && c <= '9')
            digit = (unsigned int)(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = (unsigned int)(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = (unsigned int)(c - 'A' + 10);
        else
            break;
        value = (value << 4) | digit;
    }
    return (int)value;
}

void GB_MakePrintable(char* text, size_t length)
{
    for (size_t i = 0; i < length; i++)
        text[i] = GB_PrintableChar(text[i]);
}

void memset_rand(gb_machine* m, u8* start, u32 size)
{
    for (u32 i = 0; i < size; i++)
        start[i] = (u8)(GB_MachineRandom(m) & 0xFF);
}

bool GB_MakeFolder(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0')
        return false;
    std::string path(folder);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Parents first, one path component at a time.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// ---- writing -------------------------------------------------------------------

std::string folder_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string GB_ResolveLinks(const std::string& path)
{
    std::string p = path;
    for (int depth = 0; depth < 40; depth++) {
        char target[PATH_MAX];
        ssize_t n = readlink(p.c_str(), target, sizeof(target) - 1);
        if (n <= 0)
            return p;
        target[n] = '\0';
        if (target[0] == '/') {
            p = target;
        } else {
            size_t slash = p.rfind('/');
            p = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + target;
        }
    }
    return p;  // a loop of links: what it names cannot be opened (ELOOP)
}

std::string GB_SaveRefusal(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return errno == ENOENT ? std::string() : std::string(strerror(errno));
    if (S_ISLNK(st.st_mode))
        return strerror(ELOOP);
    if (S_ISDIR(st.st_mode))
        return "it is a folder";
    if (!S_ISREG(st.st_mode))
        return "it is not a regular file";
    if ((st.st_mode & 0222) == 0)
        return "it is read-only";
    if (access(path.c_str(), W_OK) != 0)
        return errno == EACCES ? std::string("it is read-only") : std::string(strerror(errno));
    return std::string();
}

static bool write_failed(std::string* error, int err)
{
    if (error)
        *error = strerror(err);
    return false;
}

static bool write_parts(int fd, const void* const* parts, const size_t* sizes, int count)
{
    for (int i = 0; i < count; i++) {
        const char* p = (const char*)parts[i];
        size_t left = sizes[i];
        while (left > 0) {
            ssize_t n = write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (n == 0)
                    errno = ENOSPC;
                return false;
            }
            p += n;
            left -= (size_t)n;
        }
    }
    return true;
}

static const char TEMP_MARK[] = ".tmp-";

// A name no file has yet beside `target`: target.tmp-PID-XXXXXX, the writer's process
// id first, so that one left by a writer that was killed can be told from one in use.
static std::string temp_name(const std::string& target, unsigned attempt)
{
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    unsigned long v = (unsigned long)time(nullptr) * 2654435761u ^ (unsigned long)clock() ^
                      ((unsigned long)attempt * 0x9E3779B9u) ^ (unsigned long)rand();
    std::string name = target + TEMP_MARK + std::to_string((long)getpid()) + "-";
    for (int i = 0; i < 6; i++) {
        name += digits[v % 62];
        v = v / 62 + (unsigned long)rand();
    }
    return name;
}

// Temporary files of saves that were cut short (the program killed mid-save): their
// writer is gone, or they are older than any save takes.
static void remove_stale_temps(const std::string& target)
{
    std::string folder = folder_of(target);
    std::string prefix = name_of(target) + TEMP_MARK;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return;
    time_t now = time(nullptr);
    while (struct dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (strncmp(name, prefix.c_str(), prefix.size()) != 0)
            continue;
        char* end = nullptr;
        long pid = strtol(name + prefix.size(), &end, 10);
        if (pid <= 0 || end == nullptr || *end != '-' || strlen(end) != 7 || pid == (long)getpid())
            continue;
        bool writer_gone = kill((pid_t)pid, 0) != 0 && errno == ESRCH;
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            (writer_gone || now - st.st_mtime > 3600))
            unlink(path.c_str());
    }
    closedir(dir);
}

// The new file's contents go to a temporary file without a name (O_TMPFILE), linked in
// under a unique name only once complete; -1 when the file system cannot make one.
static int open_unnamed(const std::string& folder)
{
#ifdef O_TMPFILE
    return open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return -1;
#endif
}

static bool link_unnamed(int fd, const std::string& target, std::string* temp)
{
    char proc[64];
    snprintf(proc, sizeof(proc), "/proc/self/fd/%d", fd);
    for (unsigned attempt = 0; attempt < 100; attempt++) {
        std::string name = temp_name(target, attempt);
        if (linkat(AT_FDCWD, proc, AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *temp = name;
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
    errno = EEXIST;
    return false;
}

static int open_named(const std::string& target, std::string* temp)
{
    for (unsigned attempt = 0; attempt < 100; attempt++) {
        std::string name = temp_name(target, attempt);
        // O_EXCL with O_CREAT never follows a link planted under the name.
        int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            *temp = name;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

// The file a save to `path` writes (through its links); false with *error when it cannot
// be replaced.
static bool save_target(const char* path, std::string* target, std::string* error)
{
    *target = GB_ResolveLinks(path);
    std::string refusal = GB_SaveRefusal(*target);
    if (refusal.empty())
        return true;
    if (error)
        *error = refusal;
    return false;
}

bool GB_SaveFile(const char* path, const void* const* parts, const size_t* sizes, int count, std::string* error)
{
    std::string target;
    if (!save_target(path, &target, error))
        return false;

    // Keep the old file's permissions and owner; a new one gets the usual ones.
    struct stat st;
    bool existed = stat(target.c_str(), &st) == 0;
    mode_t mode;
    if (existed) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    std::string folder = folder_of(target);
    std::string temp;
    bool unnamed = true;
    int fd = open_unnamed(folder);
    if (fd < 0) {
        unnamed = false;
        fd = open_named(target, &temp);
        if (fd < 0)
            return write_failed(error, errno);
    }
    int err = 0;
    if (fchmod(fd, mode) != 0)
        err = errno;
    if (!err && existed && (st.st_uid != geteuid() || st.st_gid != getegid()) && geteuid() == 0 &&
        fchown(fd, st.st_uid, st.st_gid) != 0)
        err = errno;
    if (!err && !write_parts(fd, parts, sizes, count))
        err = errno;
    if (!err && fsync(fd) != 0)
        err = errno;
    if (!err && unnamed && !link_unnamed(fd, target, &temp))
        err = errno;
    if (close(fd) != 0 && !err)
        err = errno;
    if (!err && rename(temp.c_str(), target.c_str()) != 0)
        err = errno;
    if (err) {
        if (!temp.empty())
            unlink(temp.c_str());
        return write_failed(error, err);
    }
    // The rename itself reaches the disk with the folder.
    int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    remove_stale_temps(target);
    return true;
}

bool GB_WriteFileInPlace(const char* path, const void* const* parts, const size_t* sizes, int count, std::string* error)
{
    std::string target;
    if (!save_target(path, &target, error))
        return false;
    int fd = open(target.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return write_failed(error, errno);
    struct stat st;
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    if (!err && !write_parts(fd, parts, sizes, count))
        err = errno;
    if (!err && fsync(fd) != 0)
        err = errno;
    // Read back what the disk now holds.
    off_t at = 0;
    for (int i = 0; i < count && !err; i++) {
        char check[4096];
        const char* p = (const char*)parts[i];
        size_t left = sizes[i];
        while (left > 0 && !err) {
            size_t chunk = left < sizeof(check) ? left : sizeof(check);
            ssize_t n = pread(fd, check, chunk, at);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                err = n < 0 ? errno : EIO;
            else if (memcmp(check, p, (size_t)n) != 0)
                err = EIO;
            else {
                p += n;
                left -= (size_t)n;
                at += n;
            }
        }
    }
    if (close(fd) != 0 && !err)
        err = errno;
    if (err)
        return write_failed(error, err);
    return true;
}

std::string gb_next_free_name(const std::string& folder, const char* stem, int* number)
{
    // Anything under the name is in the way, whatever it is: a pipe is not opened, a
    // dangling link or a file that cannot be read is not written over. (When the folder
    // cannot be looked into, the write that follows says why.)
    for (;;) {
        std::string name = folder + stem + std::to_string(*number) + ".png";
        struct stat st;
        if (lstat(name.c_str(), &st) != 0)
            return name;
        *number += 1;
    }
}

int gb_hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
