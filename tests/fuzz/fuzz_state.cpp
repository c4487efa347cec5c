// Fuzz target: any bytes as a save state. The first byte picks the cartridge the state is
// loaded into (bits 0-1: monochrome, colour, Super Game Boy) and, with bit 7, has the
// payload checksum set right, so that damage inside the records reaches the checks behind
// it. An accepted state runs for two frames.
//
// With VANTLE_STATE_SEEDS=DIR in the environment, valid states of the three machines
// are written to DIR first (the seed corpus).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixture/sgb.h"
#include "gb/machine.h"
#include "gb/state.h"
#include "tools/console_host.h"

static std::vector<uint8_t> cartridge(int kind)
{
    fx::Options o = kind == 2 ? fx::sgb_options() : fx::Options();
    o.cart_type = 0x03;  // MBC1 + RAM + battery
    o.ram_size_code = 0x03;
    o.rom_size_code = 0x01;
    if (kind == 1)
        o.cgb_flag = 0x80;
    fx::Fixture f(o);
    f.db({0x3E, 0x0A, 0xEA, 0x00, 0x00});        // RAM on
    f.db({0x3E, 0x91, 0xE0, 0x40});              // LCD on
    f.label("loop");
    f.db({0x21, 0x00, 0xC0, 0x34});              // inc (0xC000)
    f.db({0x21, 0x00, 0xA0, 0x34});              // inc (0xA000)
    f.db({0x3E, 0x02, 0xEA, 0x00, 0x20});        // ROM bank 2... reduced to the image
    f.db({0xFA, 0x00, 0x40});                    // ld a,(0x4000)
    f.db({0xE0, 0x47});                          // ldh (BGP),a
    f.jr("loop");
    return f.build();
}

static int loaded_kind = -1;

static bool load(int kind)
{
    if (kind == loaded_kind)
        return true;
    console_set_quiet(true);
    console_set_boot_folder(nullptr);
    EmulatorConfig.load_from_boot_rom = 0;
    EmulatorConfig.debug_msg_enable = 0;
    EmulatorConfig.hardware_type = kind == 0 ? 0 : kind == 1 ? 4 : 2;
    std::vector<uint8_t> image = cartridge(kind);
    u8* buffer = (u8*)malloc(image.size());
    if (!buffer)
        return false;
    memcpy(buffer, image.data(), image.size());
    loaded_kind = -1;
    if (GB_MachineLoad(buffer, (u32)image.size()) != GB_LOAD_OK)
        return false;
    loaded_kind = kind;
    return true;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* seeds = getenv("VANTLE_STATE_SEEDS");
    if (!seeds)
        return 0;
    for (int kind = 0; kind < 3; kind++) {
        if (!load(kind))
            continue;
        GB_MachinePowerOn();
        for (int frames : {0, 20}) {
            gb_run_limits l = GB_RunLimitsNone();
            l.frames = (u32)frames;
            if (frames)
                GB_MachineRun(&l);
            std::vector<u8> state;
            if (GB_StateSave(&state) != GB_STATE_OK)
                continue;
            std::string path = std::string(seeds) + "/state-" + std::to_string(kind) + "-" + std::to_string(frames);
            FILE* f = fopen(path.c_str(), "wb");
            if (!f)
                continue;
            fputc(0x80 | kind, f);
            fwrite(state.data(), 1, state.size(), f);
            fclose(f);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    int kind = (data[0] & 3) % 3;
    bool fix_crc = (data[0] & 0x80) != 0;
    if (!load(kind))
        return 0;
    GB_MachinePowerOn();
    std::vector<u8> state(data + 1, data + size);
    if (fix_crc && state.size() >= GB_STATE_HEADER_SIZE) {
        u32 crc = GB_Crc32(state.data() + GB_STATE_HEADER_SIZE, state.size() - GB_STATE_HEADER_SIZE);
        memcpy(state.data() + GB_STATE_PAYLOAD_CRC_AT, &crc, 4);
    }
    std::string why;
    if (GB_StateLoad(state.data(), state.size(), &why) == GB_STATE_OK) {
        gb_run_limits limits = GB_RunLimitsNone();
        limits.frames = 2;
        limits.steps = 100000;
        for (int run = 0; run < 3; run++) {
            if (!(GB_MachineRun(&limits) & GB_STOP_BREAK))
                break;
            GB_MachineSetPaused(0);
        }
    }
    GB_MachinePowerOff();
    return 0;
}
