// Zipped cartridges through libzip, read from memory: the archive is outside input, so
// every size is held to a limit before anything is allocated for it.
#include "common/zip_load.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>

#include "vantle/files.h"
#include "vantle/machine.h"

namespace {

// An archive holding one cartridge is hardly larger than the cartridge.
const size_t kMaxZipSize = 16u << 20;

bool ends_with(const char* name, const char* tail)
{
    size_t n = strlen(name), t = strlen(tail);
    if (n < t)
        return false;
    for (size_t i = 0; i < t; i++) {
        char c = name[n - t + i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
        if (c != tail[i])
            return false;
    }
    return true;
}

bool is_cartridge_name(const char* name)
{
    size_t n = strlen(name);
    if (n == 0 || name[n - 1] == '/')
        return false;
    return ends_with(name, ".gb") || ends_with(name, ".gbc") || ends_with(name, ".sgb");
}

std::string printable(const char* name)
{
    std::string s = name;
    if (s.size() > 80)
        s = s.substr(0, 77) + "...";
    GB_MakePrintable(&s[0], s.size());
    return s;
}

std::string size_text(size_t bytes)
{
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes) + " bytes";
}

}  // namespace

bool Zip_LooksLikeZip(const u8* data, size_t size)
{
    return size >= 4 && data[0] == 'P' && data[1] == 'K' &&
           ((data[2] == 3 && data[3] == 4) || (data[2] == 5 && data[3] == 6));
}

namespace {

// Zip_ReadCartridge; *not_an_archive tells that no archive could be opened at all.
bool read_cartridge(const u8* data, size_t data_size, size_t max_size, u8** image, size_t* size, std::string* inner,
                    std::string* why, bool* not_an_archive)
{
    *not_an_archive = false;
    *image = nullptr;
    *size = 0;
    auto refuse = [why](const std::string& text) {
        if (why)
            *why = text;
        return false;
    };
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(data, data_size, 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        return refuse("it could not be read as a zip archive");
    }
    zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive == nullptr) {
        std::string reason = zip_error_strerror(&error);
        zip_source_free(source);
        zip_error_fini(&error);
        *not_an_archive = true;
        return refuse("it is a damaged zip archive (" + reason + ")");
    }
    zip_error_fini(&error);

    // The first cartridge by name, whatever the order of the central directory.
    zip_int64_t entries = zip_get_num_entries(archive, 0);
    zip_int64_t chosen = -1;
    std::string chosen_name;
    for (zip_int64_t i = 0; i < entries; i++) {
        const char* name = zip_get_name(archive, (zip_uint64_t)i, ZIP_FL_ENC_RAW);
        if (name == nullptr || !is_cartridge_name(name))
            continue;
        if (chosen < 0 || strcmp(name, chosen_name.c_str()) < 0) {
            chosen = i;
            chosen_name = name;
        }
    }
    if (chosen < 0) {
        zip_discard(archive);
        return refuse("the zip archive holds no .gb, .gbc or .sgb file");
    }
    std::string shown = printable(chosen_name.c_str());
    if (inner)
        *inner = chosen_name;
    auto fail = [&](const std::string& text) {
        zip_discard(archive);
        return refuse(shown + " in the zip archive " + text);
    };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive, (zip_uint64_t)chosen, 0, &st) != 0)
        return fail("is damaged");
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE)
        return fail("is encrypted");
    if ((st.valid & ZIP_STAT_SIZE) && st.size > max_size)
        return fail("is larger than " + size_text(max_size));
    if ((st.valid & ZIP_STAT_SIZE) && st.size == 0)
        return fail("is empty");
    zip_file_t* file = zip_fopen_index(archive, (zip_uint64_t)chosen, 0);
    if (file == nullptr) {
        std::string reason = zip_strerror(archive);
        return fail("can't be unpacked (" + reason + ")");
    }
    // Never more than the limit is inflated, whatever the archive declares.
    size_t room = max_size + 1;
    u8* buffer = (u8*)malloc(room);
    if (buffer == nullptr) {
        zip_fclose(file);
        return fail("does not fit in memory");
    }
    size_t got = 0;
    std::string problem;
    while (got < room) {
        zip_int64_t n = zip_fread(file, buffer + got, room - got);
        if (n < 0) {
            problem = std::string("is damaged (") + zip_file_strerror(file) + ")";
            break;
        }
        if (n == 0)
            break;
        got += (size_t)n;
    }
    zip_fclose(file);
    if (problem.empty() && got > max_size)
        problem = "inflates to more than " + size_text(max_size);
    if (problem.empty() && got == 0)
        problem = "is empty";
    if (!problem.empty()) {
        free(buffer);
        return fail(problem);
    }
    zip_discard(archive);
    *image = buffer;
    *size = got;
    return true;
}

}  // namespace

bool Zip_ReadCartridge(const u8* data, size_t data_size, size_t max_size, u8** image, size_t* size, std::string* inner,
                       std::string* why)
{
    bool not_an_archive;
    return read_cartridge(data, data_size, max_size, image, size, inner, why, &not_an_archive);
}

int Zip_MachineLoadFile(gb_machine* m, const char* path, int with_saves, std::string* why)
{
    void* data = nullptr;
    unsigned int data_size = 0;
    std::string reason;
    bool zipped = false;
    if (GB_ReadFile(path, kMaxZipSize, &data, &data_size, &reason))
        zipped = Zip_LooksLikeZip((const u8*)data, data_size);
    if (!zipped) {
        // A plain cartridge (or no file): the machine's loader reads and judges it.
        free(data);
        int result = GB_MachineLoadFile(m, path, with_saves);
        if (why)
            *why = GB_MachineLoadError(m);
        return result;
    }
    u8* image = nullptr;
    size_t size = 0;
    bool not_an_archive = false;
    bool ok = read_cartridge((const u8*)data, data_size, GB_MACHINE_MAX_CARTRIDGE, &image, &size, nullptr, &reason,
                             &not_an_archive);
    free(data);
    if (!ok) {
        // A cartridge that only starts with the zip signature.
        if (not_an_archive && !ends_with(path, ".zip")) {
            int result = GB_MachineLoadFile(m, path, with_saves);
            if (why)
                *why = GB_MachineLoadError(m);
            return result;
        }
        if (why)
            *why = reason;
        return GB_LOAD_UNREADABLE;
    }
    if (why)
        why->clear();
    return GB_MachineLoadAs(m, image, (u32)size, path, with_saves);
}
