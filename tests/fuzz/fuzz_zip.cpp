// Fuzz target: any bytes as a zipped cartridge. Whatever the archive holds, the reader
// returns a cartridge of at most the limit or a sentence, and what it returns loads or is
// refused by the machine without a fault.
#include <zip.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/zip_load.h"
#include "fixture/fixture.h"
#include "runner/console_host.h"
#include "vantle/machine.h"

namespace {

struct Entry {
    const char* name;
    std::vector<uint8_t> bytes;
    bool stored;
};

bool write_zip(const std::string& path, const std::vector<Entry>& entries)
{
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    for (const Entry& e : entries) {
        zip_source_t* s = zip_source_buffer(z, e.bytes.data(), e.bytes.size(), 0);
        zip_int64_t i = zip_file_add(z, e.name, s, 0);
        if (i < 0)
            return zip_discard(z), false;
        zip_set_file_compression(z, (zip_uint64_t)i, e.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    return zip_close(z) == 0;
}

}  // namespace

// With VANTLE_ZIP_SEEDS set, writes the seeds into that folder: a fixture cartridge stored
// and deflated, beside other files, an archive without a cartridge, and a small bomb.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* seeds = getenv("VANTLE_ZIP_SEEDS");
    if (!seeds)
        return 0;
    std::string folder = std::string(seeds) + "/";
    std::vector<uint8_t> cart = fx::Fixture().build();
    std::vector<uint8_t> text = {'r', 'e', 'a', 'd', ' ', 'm', 'e', '\n'};
    bool ok = write_zip(folder + "stored", {{"game.gb", cart, true}}) &&
              write_zip(folder + "deflated", {{"game.gbc", cart, false}}) &&
              write_zip(folder + "several",
                        {{"readme.txt", text, false}, {"b.gb", cart, false}, {"a.sgb", cart, true}}) &&
              write_zip(folder + "none", {{"readme.txt", text, false}}) &&
              write_zip(folder + "bomb", {{"bomb.gb", std::vector<uint8_t>(2u << 20, 0), false}});
    if (!ok) {
        fprintf(stderr, "fuzz_zip: the seeds could not be written to %s\n", seeds);
        exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    console_set_quiet(true);
    // A small limit, so that bombs are met within the fuzzer's memory.
    const size_t limit = 1u << 20;
    u8* image = nullptr;
    size_t got = 0;
    std::string inner, why;
    bool ok = Zip_ReadCartridge(data, size, limit, &image, &got, &inner, &why);
    if (ok != (image != nullptr) || got > limit || (!ok && why.empty()))
        __builtin_trap();
    if (ok) {
        if (GB_MachineLoad(gbm, image, (u32)got) == GB_LOAD_OK) {
            GB_MachinePowerOn(gbm);
            GB_MachineStop(gbm, 0);
        }
    }
    return 0;
}
