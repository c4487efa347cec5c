#include "util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host.h"

void FileLoad(const char* filename, void** buffer, unsigned int* size)
{
    *buffer = nullptr;
    if (size)
        *size = 0;

    FILE* f = fopen(filename, "rb");
    if (f == nullptr) {
        ErrorDialog("%s couldn't be opened!", filename);
        return;
    }

    long length = -1;
    if (fseek(f, 0, SEEK_END) == 0)
        length = ftell(f);
    if (length < 0 || fseek(f, 0, SEEK_SET) != 0) {
        // A pipe or a folder: nothing that can be measured can be read whole.
        ErrorDialog("%s couldn't be opened!", filename);
        fclose(f);
        return;
    }
    if (length > 0x7FFFFFFFL) {
        ErrorDialog("Not enought memory to load %s!", filename);
        fclose(f);
        return;
    }
    if (size)
        *size = (unsigned int)length;

    if (length == 0) {
        ErrorDialog("Size of %s is 0!", filename);
        fclose(f);
        return;
    }

    void* data = malloc((size_t)length);
    if (data == nullptr) {
        ErrorDialog("Not enought memory to load %s!", filename);
        fclose(f);
        if (size)
            *size = 0;
        return;
    }

    // A short read is a failure: nothing half-read is handed back.
    if (fread(data, 1, (size_t)length, f) != (size_t)length) {
        ErrorDialog("Error while reading.");
        free(data);
        fclose(f);
        if (size)
            *size = 0;
        return;
    }

    fclose(f);
    *buffer = data;
}

// Reads up to the first character that isn't a hex digit: "1F4z" gives 0x1F4 = 500, and "0x10"
// gives 0 because it stops at the x. Beyond eight digits only the last eight count.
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

void memset_rand(u8* start, u32 size)
{
    for (u32 i = 0; i < size; i++)
        start[i] = (u8)(rand() & 0xFF);
}

bool GB_MakeFolder(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0')
        return false;
    std::string path(folder);
    // Trailing slashes are dropped, but a lone "/" is kept.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st;
    if (stat(path.c_str(), &st) == 0)
        return S_ISDIR(st.st_mode);
    // Parents first, one path component at a time.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        // For "a/b/c" this makes "a" and then "a/b"; the last part is made after the loop. A
        // folder that already exists is no failure.
        std::string part = path.substr(0, pos);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST)
        return false;
    // EEXIST was let through above and may mean a plain file, so the result is looked at once
    // more.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder part of a path ("." when it has none).
static std::string folder_of(const std::string& path)
{
    // "a/b" gives "a", "/x" gives "/" and "x" gives ".".
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool GB_SaveFile(const char* path, const void* const* parts, const size_t* sizes, int count)
{
    std::string temp = std::string(path) + ".XXXXXX";
    int fd = mkstemp(&temp[0]);
    if (fd < 0)
        return false;

    // Keep the old file's permissions; a new one gets the usual ones.
    struct stat st;
    mode_t mode;
    if (stat(path, &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    bool ok = fchmod(fd, mode) == 0;
    for (int i = 0; i < count && ok; i++) {
        const char* p = (const char*)parts[i];
        size_t left = sizes[i];
        while (left > 0 && ok) {
            ssize_t n = write(fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            if (ok) {
                p += n;
                left -= (size_t)n;
            }
        }
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temp.c_str(), path) != 0) {
        unlink(temp.c_str());
        return false;
    }
    // The rename itself reaches the disk with the folder.
    int dir = open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    return true;
}
