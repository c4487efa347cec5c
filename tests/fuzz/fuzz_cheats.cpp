// Fuzz target: any bytes as a .cht file, each line also as a typed code; the codes
// accepted are run for a frame on a small cartridge that reads its ROM and RAM.
#include <cstdint>
#include <cstring>
#include <string>

#include "fixture/fixture.h"
#include "runner/console_host.h"
#include "vantle/machine.h"

static void load_once(void)
{
    static bool loaded = false;
    if (loaded)
        return;
    loaded = true;
    console_set_quiet(true);
    fx::Options o;
    o.cart_type = 0x03;  // MBC1, RAM, battery
    o.rom_size_code = 0x01;
    o.ram_size_code = 0x03;
    fx::Fixture f(o);
    f.db({0x31, 0xF0, 0xDF});  // ld sp,0xDFF0
    f.label("loop");
    f.db({0x3E, 0x0A, 0xEA, 0x00, 0x00});        // RAM on
    f.db({0xFA, 0x00, 0x41, 0xEA, 0x00, 0xC0});  // ld a,(0x4100); ld (0xC000),a
    f.db({0xFA, 0x00, 0xA0, 0xEA, 0x01, 0xC0});  // ld a,(0xA000); ld (0xC001),a
    f.db({0xCD, 0x00, 0x42});                    // call 0x4200
    f.jp("loop");
    f.org(0x4200).db({0x3E, 0x11, 0xC9});
    std::vector<uint8_t> image = f.build();
    u8* buffer = (u8*)malloc(image.size());
    memcpy(buffer, image.data(), image.size());
    if (GB_MachineLoad(gbm, buffer, (u32)image.size()) != GB_LOAD_OK)
        __builtin_trap();
    GB_MachinePowerOn(gbm);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    load_once();
    std::string report;
    int n = GB_CheatsFromText(gbm, (const char*)data, size, &report);
    if (n != GB_CheatCount(gbm) || n > GB_CHEAT_MAX)
        __builtin_trap();
    // The list written back reads as the same list, with nothing left out.
    std::string text = GB_CheatsToText(gbm);
    std::string codes;
    for (int i = 0; i < n; i++) {
        std::string code, name, normal, why;
        int on;
        if (!GB_CheatGet(gbm, i, &code, &name, &on) || name.size() > GB_CHEAT_NAME_MAX)
            __builtin_trap();
        if (!GB_CheatCheck(code.c_str(), &normal, &why) || normal != code)
            __builtin_trap();
        codes += code + (on ? "+" : "-") + name + "\n";
    }
    GB_MachineRunFrame(gbm);
    std::string again;
    if (GB_CheatsFromText(gbm, text.data(), text.size(), &again) != n || !again.empty())
        __builtin_trap();
    for (int i = 0; i < n; i++) {
        std::string code, name;
        int on;
        GB_CheatGet(gbm, i, &code, &name, &on);
        std::string line = code + (on ? "+" : "-") + name + "\n";
        if (codes.compare(0, line.size(), line) != 0)
            __builtin_trap();
        codes.erase(0, line.size());
    }

    // Each line typed as a code: what is accepted is written back the same when checked again.
    size_t start = 0;
    while (start < size && start < 4096) {
        const char* p = (const char*)data + start;
        const char* nl = (const char*)memchr(p, '\n', size - start);
        size_t len = nl ? (size_t)(nl - p) : size - start;
        std::string line(p, len < 64 ? len : 64);
        line = line.c_str();  // as a C string: up to a NUL
        std::string normal, why, again_normal;
        if (GB_CheatCheck(line.c_str(), &normal, &why)) {
            if (!GB_CheatCheck(normal.c_str(), &again_normal, &why) || again_normal != normal)
                __builtin_trap();
        } else if (why.empty()) {
            __builtin_trap();  // a refusal says why
        }
        start += len + 1;
    }
    GB_CheatsClear(gbm);
    return 0;
}
