// Fuzz target: any bytes as a save state. The first byte picks the cartridge the state is
// loaded into (bits 0-1: monochrome, colour, Super Game Boy) and what the rest is (bits 4-5):
// 0 a whole state file, which with bit 7 gets its payload checksum set right; 1, 2, 3 the
// bytes of the machine record, the sound unit or the Super Game Boy record, put into a
// good state of that machine (checksum set), so that the mutations land in the records
// and reach the checks behind the checksum. An accepted state runs for two frames.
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
static std::vector<u8> reference[3];  // a good state of each machine, 20 frames in
static const char* const kParts[4] = {nullptr, "CORE", "SND ", "SGB "};

static size_t part_at(const std::vector<u8>& s, const char* tag, u32* len)
{
    for (size_t at = GB_STATE_HEADER_SIZE; at + 8 <= s.size();) {
        memcpy(len, &s[at + 4], 4);
        if (memcmp(&s[at], tag, 4) == 0)
            return at + 8;
        at += 8 + *len;
    }
    *len = 0;
    return 0;
}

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
    if (reference[kind].empty()) {
        GB_MachinePowerOn();
        gb_run_limits l = GB_RunLimitsNone();
        l.frames = 20;
        GB_MachineRun(&l);
        GB_StateSave(&reference[kind]);
    }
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
        for (int frames : {0, 20, -1}) {
            if (frames < 0) {
                // The records alone, for the modes that put them into the reference state.
                for (int part = 1; part < 4; part++) {
                    u32 len;
                    size_t at = part_at(reference[kind], kParts[part], &len);
                    std::string path = std::string(seeds) + "/part-" + std::to_string(kind) + "-" + std::to_string(part);
                    FILE* f = fopen(path.c_str(), "wb");
                    if (!f || !at)
                        continue;
                    fputc(kind | (part << 4), f);
                    fwrite(&reference[kind][at], 1, len, f);
                    fclose(f);
                }
                continue;
            }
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
    int part = (data[0] >> 4) & 3;
    bool fix_crc = part != 0 || (data[0] & 0x80) != 0;
    if (!load(kind))
        return 0;
    GB_MachinePowerOn();
    std::vector<u8> state;
    if (part == 0) {
        state.assign(data + 1, data + size);
    } else {
        state = reference[kind];
        u32 len;
        size_t at = part_at(state, kParts[part], &len);
        if (!at)
            return 0;
        memcpy(&state[at], data + 1, size - 1 < len ? size - 1 : len);
    }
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
