// Save states. The file: a 48-byte header, then chunks (tag, size, bytes).
//
//   0  "VNTLSTAT"          16 CRC-32 of the cartridge image   40 payload size
//   8  format version      20 ROM banks                       44 CRC-32 of the payload
//   12 hardware model      24 title (16 bytes)                48 payload
//
// All numbers little-endian. Chunks: "CORE" the machine record with its pointers
// replaced by places, "XRAM" the cartridge RAM banks, "WRAM" the switchable work
// RAM banks, "SND " the sound unit without its ring, "SGB " the Super Game Boy,
// "VIDE" the window line counter, the drawing index and both pictures.
#include "state.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host.h"
#include "interrupts.h"
#include "machine.h"
#include "mbc.h"
#include "sgb.h"
#include "sound.h"
#include "util.h"
#include "video.h"

// Eight characters without a terminator, so it is written and compared by length.
static const char kMagic[8] = {'V', 'N', 'T', 'L', 'S', 'T', 'A', 'T'};

// ---- checksums -----------------------------------------------------------------

u32 GB_Crc32(const u8* data, size_t size, u32 crc)
{
    // Built on the first call and kept. Each entry is one byte value pushed through eight shifts,
    // low bit first, so the main loop handles a whole byte per lookup.
    static u32 table[256];
    static bool ready = false;
    if (!ready) {
        for (u32 i = 0; i < 256; i++) {
            u32 c = i;
            for (int k = 0; k < 8; k++)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        ready = true;
    }
    // Inverting on entry and on return lets a result be passed back in as crc: the CRC of block A
    // given to a call on block B yields the CRC of A followed by B. With size 0 the given value
    // comes back unchanged.
    crc = ~crc;
    for (size_t i = 0; i < size; i++)
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

static u32 cartridge_crc(void)
{
    const u8* rom = (const u8*)GameBoy.Emulator.Rom_Pointer;
    return rom ? GB_Crc32(rom, (size_t)GameBoy.Emulator.ROM_Banks * 0x4000) : 0;
}

// ---- places: a pointer as (block, offset) ------------------------------------------

enum { PLACE_NULL = 0, PLACE_ROM = 1, PLACE_VRAM = 2, PLACE_WRAM0 = 3, PLACE_XRAM = 0x10, PLACE_WRAMX = 0x20,
       // Bank numbers are added to PLACE_XRAM and PLACE_WRAMX, giving 0x10 to 0x1F and 0x20 to
       // 0x26, so the ranges don't meet. PLACE_UNKNOWN matches no branch in pointer_of, so a state
       // holding it is refused.
       PLACE_UNKNOWN = 0xFF };

// The block goes in the upper 32 bits, the offset in the lower. A pointer to ROM bank 5 lies 5 *
// 0x4000 = 0x14000 bytes in and becomes 0x100014000. Host addresses can change from run to run and
// this number doesn't, so it can be stored and hashed.
static u64 place_of(const u8* p)
{
    if (p == nullptr)
        return 0;
    const _GB_MEMORY_& m = GameBoy.Memory;
    auto within = [p](const u8* base, size_t size) { return base && p >= base && p < base + size; };
    const u8* rom = (const u8*)GameBoy.Emulator.Rom_Pointer;
    if (within(rom, (size_t)GameBoy.Emulator.ROM_Banks * 0x4000))
        return ((u64)PLACE_ROM << 32) | (u64)(p - rom);
    if (within(m.VideoRAM, sizeof(m.VideoRAM)))
        return ((u64)PLACE_VRAM << 32) | (u64)(p - m.VideoRAM);
    if (within(m.WorkRAM, sizeof(m.WorkRAM)))
        return ((u64)PLACE_WRAM0 << 32) | (u64)(p - m.WorkRAM);
    for (int i = 0; i < 16; i++)
        if (within(m.ExternRAM[i], 0x2000))
            return ((u64)(PLACE_XRAM + i) << 32) | (u64)(p - m.ExternRAM[i]);
    for (int i = 0; i < 7; i++)
        if (within(m.WorkRAM_Switch[i], 0x1000))
            return ((u64)(PLACE_WRAMX + i) << 32) | (u64)(p - m.WorkRAM_Switch[i]);
    return (u64)PLACE_UNKNOWN << 32;
}

// The pointer of a place in the live machine, with `window` bytes readable from it.
static bool pointer_of(u64 place, u32 window, u8** out)
{
    const _GB_MEMORY_& m = GameBoy.Memory;
    u32 block = (u32)(place >> 32), offset = (u32)place;
    u8* base = nullptr;
    size_t size = 0;
    if (block == PLACE_NULL) {
        *out = nullptr;
        // Null is a valid place only with offset 0. The result is true, so a caller that can't use
        // a null pointer must test for it.
        return offset == 0;
    } else if (block == PLACE_ROM) {
        base = (u8*)GameBoy.Emulator.Rom_Pointer;
        size = (size_t)GameBoy.Emulator.ROM_Banks * 0x4000;
    } else if (block == PLACE_VRAM) {
        base = (u8*)m.VideoRAM;
        size = sizeof(m.VideoRAM);
    } else if (block == PLACE_WRAM0) {
        base = (u8*)m.WorkRAM;
        size = sizeof(m.WorkRAM);
    } else if (block >= PLACE_XRAM && block < PLACE_XRAM + 16) {
        base = m.ExternRAM[block - PLACE_XRAM];
        size = 0x2000;
    } else if (block >= PLACE_WRAMX && block < PLACE_WRAMX + 7) {
        base = m.WorkRAM_Switch[block - PLACE_WRAMX];
        size = 0x1000;
    }
    // The sum is made in size_t, so a huge offset can't wrap past the test. In a ROM of 0x8000
    // bytes with a window of 0x4000 the highest offset accepted is 0x4000. An unmatched block
    // number or an absent bank arrives here with a null base.
    if (base == nullptr || (size_t)offset + window > size)
        return false;
    *out = base + offset;
    return true;
}

// The file stores the index in this table. Reordering the entries would make existing states pick
// another renderer, so a new one belongs at the end. Entry 0 stands for no function.
static const draw_scanline_fn_ptr kRenderers[] = {nullptr, GB_ScreenDrawScanline, GBC_ScreenDrawScanline,
                                                  GBC_GB_ScreenDrawScanline, SGB_ScreenDrawScanline};
enum { RENDERERS = sizeof(kRenderers) / sizeof(kRenderers[0]) };

// A pointer field holds its place (the record keeps 8-byte pointers on this host).
static_assert(sizeof(u8*) == sizeof(u64), "places are stored in the pointer fields");
// Puts the raw 64 bits over the pointer. The field must not be followed until GB_StateLoad has
// replaced them with an address; get_place reads the same bits back.
template <typename T>
static void put_place(T*& field, u64 place)
{
    memcpy((void*)&field, &place, sizeof(place));
}
template <typename T>
static u64 get_place(T* const& field)
{
    u64 place;
    memcpy(&place, (const void*)&field, sizeof(place));
    return place;
}

// The machine record as stored: places for pointers, nothing of the host.
static void core_encode(_GB_CONTEXT_* c)
{
    GB_RTCLock();  // the timer thread ticks the clock in the record
    *c = GameBoy;
    GB_RTCUnlock();
    _GB_MEMORY_& m = c->Memory;
    _EMULATOR_INFO_& e = c->Emulator;
    put_place(m.ROM_Base, place_of(GameBoy.Memory.ROM_Base));
    put_place(m.ROM_Curr, place_of(GameBoy.Memory.ROM_Curr));
    put_place(m.RAM_Curr, place_of(GameBoy.Memory.RAM_Curr));
    put_place(m.WorkRAM_Curr, place_of(GameBoy.Memory.WorkRAM_Curr));
    put_place(m.VideoRAM_Curr, place_of(GameBoy.Memory.VideoRAM_Curr));
    // Rebuilt from the loaded cartridge.
    memset(m.ROM_Switch, 0, sizeof(m.ROM_Switch));
    memset(m.ExternRAM, 0, sizeof(m.ExternRAM));
    memset(m.WorkRAM_Switch, 0, sizeof(m.WorkRAM_Switch));
    // Host addresses left in the copy would make the payload, and so GB_StateHash, differ between
    // runs of the same machine. GB_StateLoad takes these fields from the live record.
    m.MapperWrite = nullptr;
    m.MapperRead = nullptr;
    e.Rom_Pointer = nullptr;
    e.save_filename = nullptr;
    e.boot_rom = nullptr;
    e.SerialSend_Fn = nullptr;
    e.SerialRecv_Fn = nullptr;
    // A function missing from the table stays 0xFF, beyond the last index, and GB_StateLoad
    // refuses it.
    u64 renderer = PLACE_UNKNOWN;
    for (u32 i = 0; i < RENDERERS; i++)
        if (kRenderers[i] == GameBoy.Emulator.DrawScanlineFn)
            renderer = i;
    put_place(e.DrawScanlineFn, renderer);
    // Host-side counters of the once-a-second timer.
    e.FrameCount = 0;
    e.FPS = 0;
}

// ---- writing -------------------------------------------------------------------

static void put32(std::vector<u8>* out, u32 v)
{
    // Lowest byte first: 0x12345678 is appended as 78 56 34 12, which get32 reverses.
    for (int i = 0; i < 4; i++)
        out->push_back((u8)(v >> (8 * i)));
}

static u32 get32(const u8* p) { return (u32)p[0] | ((u32)p[1] << 8) | ((u32)p[2] << 16) | ((u32)p[3] << 24); }

// The tag must have four characters, which is why two of them end in a space. Chunks follow each
// other without padding, and an empty one still takes 8 bytes for tag and size.
static void put_chunk(std::vector<u8>* out, const char* tag, const void* data, size_t size)
{
    out->insert(out->end(), tag, tag + 4);
    put32(out, (u32)size);
    const u8* b = (const u8*)data;
    out->insert(out->end(), b, b + size);
}

// Sizes the WRAM chunk on both sides: 7 * 0x1000 = 0x7000 bytes when CGBEnabled is exactly 1,
// otherwise 0x1000. Writer and reader agree because loading keeps the live CGBEnabled.
static u32 wram_banks(void) { return GameBoy.Emulator.CGBEnabled == 1 ? 7 : 1; }

// Collects the machine's parts and clears what belongs to the host. GB_StateSave puts a header
// before the result and GB_StateHash hashes it, so a change here alters both. The large records
// use static buffers, so two calls must not overlap.
static void payload(std::vector<u8>* out)
{
    static _GB_CONTEXT_ core;  // large: not on the stack
    core_encode(&core);
    put_chunk(out, "CORE", &core, sizeof(core));

    std::vector<u8> banks;
    // Banks are joined without numbers, since the reader expects bank i at i * 0x2000. A cartridge
    // without RAM gives an empty chunk.
    for (u32 i = 0; i < GameBoy.Emulator.RAM_Banks && i < 16; i++)
        if (GameBoy.Memory.ExternRAM[i])
            banks.insert(banks.end(), GameBoy.Memory.ExternRAM[i], GameBoy.Memory.ExternRAM[i] + 0x2000);
    put_chunk(out, "XRAM", banks.data(), banks.size());
    banks.clear();
    for (u32 i = 0; i < wram_banks(); i++)
        if (GameBoy.Memory.WorkRAM_Switch[i])
            banks.insert(banks.end(), GameBoy.Memory.WorkRAM_Switch[i], GameBoy.Memory.WorkRAM_Switch[i] + 0x1000);
    put_chunk(out, "WRAM", banks.data(), banks.size());

    static _GB_SOUND_HARDWARE_ sound;
    GB_HostAudioLock();
    sound = Sound;
    GB_HostAudioUnlock();
    // Samples waiting for output and the ring positions depend on the host's pace. Left in, they
    // would change the hash with no change in the machine.
    memset(sound.buffer, 0, sizeof(sound.buffer));
    sound.buffer_next_input_sample = sound.buffer_next_output_sample = 0;
    sound.samples_left_to_input = sound.samples_left_to_output = 0;
    sound.device_paced = 0;
    put_chunk(out, "SND ", &sound, sizeof(sound));

    put_chunk(out, "SGB ", &SGBInfo, sizeof(SGBInfo));

    // The CORE record holds window_line too. On loading, this copy is written after the record and
    // wins.
    std::vector<u8> video(8 + sizeof(framebuffer));
    memcpy(&video[0], &GameBoy.Emulator.LCD.window_line, 4);
    memcpy(&video[4], &cur_fb, 4);
    memcpy(&video[8], framebuffer, sizeof(framebuffer));
    put_chunk(out, "VIDE", video.data(), video.size());
}

int GB_StateSave(std::vector<u8>* out)
{
    out->clear();
    if (!GB_MachineIsLoaded() || GameBoy.Emulator.Rom_Pointer == nullptr)
        return GB_STATE_NO_GAME;
    // The body is made first because the header holds its size and CRC. The header fields add up
    // to 8 + 4 * 4 + 16 + 2 * 4 = 48 bytes and must keep this order, as GB_StateLoad reads them at
    // fixed offsets.
    std::vector<u8> body;
    payload(&body);
    out->insert(out->end(), kMagic, kMagic + 8);
    put32(out, GB_STATE_VERSION);
    put32(out, GameBoy.Emulator.HardwareType);
    put32(out, cartridge_crc());
    put32(out, GameBoy.Emulator.ROM_Banks);
    out->insert(out->end(), GameBoy.Emulator.Title, GameBoy.Emulator.Title + 16);
    put32(out, (u32)body.size());
    put32(out, GB_Crc32(body.data(), body.size()));
    out->insert(out->end(), body.begin(), body.end());
    return GB_STATE_OK;
}

u64 GB_StateHash(void)
{
    // With no machine loaded the body stays empty and the starting value of the hash is returned
    // as it is.
    std::vector<u8> body;
    if (GB_MachineIsLoaded())
        payload(&body);
    u64 h = 0xCBF29CE484222325ull;
    for (u8 b : body)
        h = (h ^ b) * 0x100000001B3ull;
    return h;
}

// ---- reading -------------------------------------------------------------------

static int refuse(std::string* why, int code, const char* text)
{
    if (why)
        *why = text;
    return code;
}

static const char* const kModelNames[] = {"Game Boy", "Game Boy Pocket", "Super Game Boy", "Super Game Boy 2",
                                          "Game Boy Color", "Game Boy Advance"};

// hw can come from a file header, which the checksum doesn't cover, so it is tested before
// indexing.
static const char* model_name(u32 hw) { return hw < 6 ? kModelNames[hw] : "an unknown model"; }

static bool within(float v, float limit) { return std::isfinite(v) && v >= -limit && v <= limit; }

// The timer may lie between -140448 and 8388608. The other limits are the largest values of a bit
// width, such as 2047 for 11 bits and 15 for 4, apart from length, which may reach 256 itself.
static bool channel_is_sane(const _GB_SOUND_CHANNEL_& c)
{
    // Between two steps a running timer has time left (at most the noise channel's longest
    // period); the catch-up takes it below zero by no more than a frame.
    return c.length <= 256 && c.freq <= 2047 &&
           c.timer >= -2 * 70224 && c.timer <= (1 << 23) && c.vol <= 15 && c.env_period <= 7 && c.output <= 15;
}

// Integer limits are inclusive, so Chn3.position has 32 values and fs_step 8. The floats must also
// be finite, since a NaN taken into a running sum stays there.
static bool sound_is_sane(const _GB_SOUND_HARDWARE_& s)
{
    return channel_is_sane(s.Chn1) && channel_is_sane(s.Chn2) && channel_is_sane(s.Chn3) && channel_is_sane(s.Chn4) &&
           s.Chn1.duty_pos <= 7 && s.Chn2.duty_pos <= 7 && s.Chn1.sweep_shadow <= 2047 && s.Chn3.position <= 31 &&
           s.Chn4.lfsr <= 0x7FFF && s.fs_step <= 7 && s.pending_clocks <= (1u << 20) &&
           s.frame_countdown <= (1u << 20) && s.nextsample_clocks <= 2 * 4194304u && within(s.level_left, 64) &&
           within(s.level_right, 64) && within(s.sum_left, 1e9f) && within(s.sum_right, 1e9f) &&
           within(s.highpass_left, 1e4f) && within(s.highpass_right, 1e4f);
}

// Values the machine indexes with or loops on: outside their range the state is damaged.
static bool core_is_sane(const _GB_CONTEXT_& c, const _GB_SOUND_HARDWARE_& s, const _SGB_INFO_& g)
{
    const _GB_CPU_16BIT_& r = c.CPU.Reg16;
    if (r.AF > 0xFFFF || (r.AF & 0x0F) || r.BC > 0xFFFF || r.DE > 0xFFFF || r.HL > 0xFFFF || r.SP > 0xFFFF ||
        r.PC > 0xFFFF)
        return false;
    const _GB_MEMORY_& m = c.Memory;
    if (m.selected_rom >= 512 || m.selected_ram >= 16 || m.selected_wram >= 8 || m.selected_vram > 1)
        return false;
    const _EMULATOR_INFO_& e = c.Emulator;
    if (e.Clocks < 0 || e.Clocks > 2 * 70224 || e.LCD.step > 12 || e.LCD.next_dot > 70224 ||
        e.LCD.mode3_end > 456 || e.LCD.irq_mode > 4 || e.CurrentScanLine > 153 || e.ScreenMode > 3)
        return false;
    u32 t = e.timer_total_clocks;
    if (t != 16 && t != 64 && t != 256 && t != 1024)
        return false;
    if (e.DoubleSpeed > 1 || e.OAMDMA.index > 0xA0 || e.OAMDMA.source > 0xFFFF || e.OAMDMA.pending > 0xFFFF ||
        e.lcd_on > 1 || e.CPUHalt > 2)
        return false;
    if (!sound_is_sane(s))
        return false;
    if (g.currbit > 7 || g.currbyte > 16 || g.currpacket > 7 || g.numpackets > 7 || g.current_joypad > 3 ||
        g.curr_ATF >= SGB_ATF_COUNT || g.freeze_screen > 3)
        return false;
    // A packet being received has its row: it comes before the command's last one.
    if (g.sending > 1 || (g.sending && g.currpacket >= g.numpackets))
        return false;
    if ((g.multiplayer != 0 && g.multiplayer != 2 && g.multiplayer != 4) ||
        (g.multiplayer && g.current_joypad >= g.multiplayer) || (g.p1_last & ~0x30u))
        return false;
    for (u32 i = 0; i < SGB_ATF_COUNT; i++)
        for (u32 k = 0; k < SGB_ATF_CELLS; k++)
            if (g.ATF_list[i][k] > 3)
                return false;
    return true;
}

// A view into the caller's bytes, valid only as long as they are. A null data means the tag hasn't
// been seen; an empty chunk that was found still has a non-null one.
struct chunk {
    const u8* data;
    u32 size;
};

// Checks the header, splits the payload, decodes the records into copies, and only then overwrites
// the live machine. Every refusal comes before the assignment to GameBoy, and a new check has to
// go there too, because nothing can be undone after it.
int GB_StateLoad(const u8* data, size_t size, std::string* why)
{
    if (!GB_MachineIsLoaded() || GameBoy.Emulator.Rom_Pointer == nullptr)
        return refuse(why, GB_STATE_NO_GAME, "No game is running.");
    if (size < 8 || memcmp(data, kMagic, 8) != 0)
        return refuse(why, GB_STATE_NOT_A_STATE, "This is not a Vantle save state.");
    if (size < GB_STATE_HEADER_SIZE)
        return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (it is cut short).");
    u32 version = get32(data + 8);
    if (version != GB_STATE_VERSION) {
        if (why) {
            char text[160];
            snprintf(text, sizeof(text), "The save state was made by another version of Vantle (format %u, this one reads %d).",
                     version, GB_STATE_VERSION);
            *why = text;
        }
        return GB_STATE_OTHER_VERSION;
    }
    u32 hardware = get32(data + 12);
    if (get32(data + 16) != cartridge_crc() || get32(data + 20) != GameBoy.Emulator.ROM_Banks) {
        if (why) {
            // The stored title may fill all 16 bytes without a terminator, hence the 17th. Bytes
            // outside 0x20 to 0x7E are shown as question marks.
            char title[17];
            memcpy(title, data + 24, 16);
            title[16] = '\0';
            for (char* p = title; *p; p++)
                if ((u8)*p < 0x20 || (u8)*p >= 0x7F)
                    *p = '?';
            *why = std::string("The save state belongs to another cartridge (\"") + title + "\").";
        }
        return GB_STATE_OTHER_CARTRIDGE;
    }
    if (hardware != GameBoy.Emulator.HardwareType) {
        if (why)
            *why = std::string("The save state was made on the ") + model_name(hardware) + ", this game runs on the " +
                   model_name(GameBoy.Emulator.HardwareType) + ".";
        return GB_STATE_OTHER_MACHINE;
    }
    u32 body_size = get32(data + 40);
    const u8* body = data + GB_STATE_HEADER_SIZE;
    // The length must match exactly, so missing and surplus bytes are both refused. It is compared
    // before the CRC is taken, which keeps the CRC from reading past the input.
    if (body_size != size - GB_STATE_HEADER_SIZE || GB_Crc32(body, body_size) != get32(data + GB_STATE_PAYLOAD_CRC_AT))
        return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (its checksum is wrong).");

    // Chunks: each tag once, in any order.
    static const char* const kTags[] = {"CORE", "XRAM", "WRAM", "SND ", "SGB ", "VIDE"};
    enum { CORE, XRAM, WRAM, SND, SGB, VIDE, TAGS };
    chunk found[TAGS] = {};
    // at never exceeds body_size, so the subtractions can't wrap. In a body of 20 bytes the first
    // chunk may have a len of at most 20 - 0 - 8 = 12; at then becomes 20 and the loop ends. An
    // unknown tag is stepped over.
    for (size_t at = 0; at < body_size;) {
        if (body_size - at < 8)
            return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (a part is cut short).");
        u32 len = get32(body + at + 4);
        if (len > body_size - at - 8)
            return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (a part is cut short).");
        for (int t = 0; t < TAGS; t++)
            if (memcmp(body + at, kTags[t], 4) == 0) {
                if (found[t].data)
                    return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (a part is there twice).");
                found[t].data = body + at + 8;
                found[t].size = len;
            }
        at += 8 + (size_t)len;
    }
    // Sizes follow from the live machine: 4 RAM banks make 0x8000 bytes. Only XRAM can be expected
    // empty, and then its chunk may be absent. The loop below proves the other five present, so
    // their data can be used without a null test.
    const size_t expected[TAGS] = {sizeof(_GB_CONTEXT_), (size_t)GameBoy.Emulator.RAM_Banks * 0x2000,
                                   (size_t)wram_banks() * 0x1000, sizeof(_GB_SOUND_HARDWARE_), sizeof(_SGB_INFO_),
                                   8 + sizeof(framebuffer)};
    for (int t = 0; t < TAGS; t++) {
        if (!found[t].data && expected[t] != 0)
            return refuse(why, GB_STATE_DAMAGED, "The save state is damaged (a part is missing).");
        // The checksum has matched by now, so a different size points to another record layout and
        // not to broken bytes.
        if (found[t].data && found[t].size != expected[t])
            return refuse(why, GB_STATE_OTHER_VERSION,
                          "The save state was made by another build of Vantle (its machine record differs).");
    }

    // Decode into copies; the live machine changes only when all is well.
    static _GB_CONTEXT_ core;
    static _GB_SOUND_HARDWARE_ sound;
    static _SGB_INFO_ sgb;
    memcpy(&core, found[CORE].data, sizeof(core));
    memcpy(&sound, found[SND].data, sizeof(sound));
    memcpy(&sgb, found[SGB].data, sizeof(sgb));
    u32 video_line = get32(found[VIDE].data), video_fb = get32(found[VIDE].data + 4);
    const char* damaged = "The save state is damaged (its machine record is not valid).";

    _GB_MEMORY_& m = core.Memory;
    _EMULATOR_INFO_& e = core.Emulator;
    const _GB_MEMORY_& live_m = GameBoy.Memory;
    const _EMULATOR_INFO_& live_e = GameBoy.Emulator;
    u8 *rom_base, *rom_curr, *ram_curr, *wram_curr, *vram_curr;
    // Each pointer must have its full window inside the block: 0x4000 bytes for ROM, 0x1000 for
    // work RAM, 0x2000 for video RAM. Results go to locals because the fields still hold places.
    // RAM_Curr alone may turn out null.
    if (!pointer_of(get_place(m.ROM_Base), 0x4000, &rom_base) || !pointer_of(get_place(m.ROM_Curr), 0x4000, &rom_curr) ||
        !pointer_of(get_place(m.RAM_Curr), 0x200, &ram_curr) ||
        !pointer_of(get_place(m.WorkRAM_Curr), 0x1000, &wram_curr) ||
        !pointer_of(get_place(m.VideoRAM_Curr), 0x2000, &vram_curr))
        return refuse(why, GB_STATE_DAMAGED, damaged);
    if (rom_base == nullptr || rom_curr == nullptr || wram_curr == nullptr || vram_curr == nullptr)
        return refuse(why, GB_STATE_DAMAGED, damaged);
    u64 renderer = get_place(e.DrawScanlineFn);
    if (renderer >= RENDERERS || video_fb > 1 || !core_is_sane(core, sound, sgb))
        return refuse(why, GB_STATE_DAMAGED, damaged);
    if (e.enable_boot_rom && live_e.boot_rom == nullptr)
        return refuse(why, GB_STATE_NEEDS_BOOT_ROM,
                      "The save state was made while the boot ROM ran, and no boot ROM is loaded now.");

    // All checks have passed. The places give way to addresses, still in the copy. They point into
    // the live blocks, whose contents are replaced further down.
    m.ROM_Base = rom_base;
    m.ROM_Curr = rom_curr;
    m.RAM_Curr = ram_curr;
    m.WorkRAM_Curr = wram_curr;
    m.VideoRAM_Curr = vram_curr;
    // core_encode stored these tables as zeros. Without the live ones the machine would lose its
    // banks at the assignment to GameBoy.
    memcpy(m.ROM_Switch, live_m.ROM_Switch, sizeof(m.ROM_Switch));
    memcpy(m.ExternRAM, live_m.ExternRAM, sizeof(m.ExternRAM));
    memcpy(m.WorkRAM_Switch, live_m.WorkRAM_Switch, sizeof(m.WorkRAM_Switch));
    m.MapperWrite = live_m.MapperWrite;
    m.MapperRead = live_m.MapperRead;
    e.DrawScanlineFn = kRenderers[renderer];
    // What the loaded cartridge and the host decide.
    e.selected_hardware = live_e.selected_hardware;
    e.HardwareType = live_e.HardwareType;
    memcpy(e.Title, live_e.Title, sizeof(e.Title));
    e.ROM_Banks = live_e.ROM_Banks;
    e.RAM_Banks = live_e.RAM_Banks;
    e.MemoryController = live_e.MemoryController;
    e.HasBattery = live_e.HasBattery;
    e.HasTimer = live_e.HasTimer;
    e.EnableBank0Switch = live_e.EnableBank0Switch;
    e.Rom_Pointer = live_e.Rom_Pointer;
    e.save_filename = live_e.save_filename;
    e.boot_rom = live_e.boot_rom;
    e.boot_rom_loaded = live_e.boot_rom_loaded;
    e.boot_rom_size = live_e.boot_rom_size;
    e.CGBEnabled = live_e.CGBEnabled;
    e.SGBEnabled = live_e.SGBEnabled;
    e.serial_device = live_e.serial_device;
    e.SerialSend_Fn = live_e.SerialSend_Fn;
    e.SerialRecv_Fn = live_e.SerialRecv_Fn;

    // The swap is made under the lock so that a clock tick can't fall into the middle of it. The
    // two counters come from the live machine because the state holds zeros for them.
    GB_RTCLock();
    e.FrameCount = __atomic_load_n(&live_e.FrameCount, __ATOMIC_RELAXED);
    e.FPS = __atomic_load_n(&live_e.FPS, __ATOMIC_RELAXED);
    GameBoy = core;
    GB_RTCUnlock();
    // The bank pointers are the live ones, so the bytes land in the existing allocations. x moves
    // on even past an absent bank, keeping bank i at i * 0x2000. It may be null when there is no
    // RAM, and then the loop doesn't run.
    const u8* x = found[XRAM].data;
    for (u32 i = 0; i < GameBoy.Emulator.RAM_Banks && i < 16; i++, x += 0x2000)
        if (GameBoy.Memory.ExternRAM[i])
            memcpy(GameBoy.Memory.ExternRAM[i], x, 0x2000);
    const u8* w = found[WRAM].data;
    for (u32 i = 0; i < wram_banks(); i++, w += 0x1000)
        if (GameBoy.Memory.WorkRAM_Switch[i])
            memcpy(GameBoy.Memory.WorkRAM_Switch[i], w, 0x1000);
    SGBInfo = sgb;
    GameBoy.Emulator.LCD.window_line = video_line;
    cur_fb = video_fb;
    memcpy(framebuffer, found[VIDE].data + 8, sizeof(framebuffer));

    // The ring stays the host's: the restored unit starts on an empty one.
    GB_HostAudioLock();
    // device_paced, the ring and its four counters are kept from the live unit and put back after
    // the assignment. One lock spans it all, so the zeros stored in the state aren't exposed in
    // between.
    sound.device_paced = Sound.device_paced;
    static s16 ring[SOUND_BUFFER_SLOTS];
    memcpy(ring, Sound.buffer, sizeof(ring));
    u32 in = Sound.buffer_next_input_sample, outp = Sound.buffer_next_output_sample;
    int left_in = Sound.samples_left_to_input, left_out = Sound.samples_left_to_output;
    Sound = sound;
    memcpy(Sound.buffer, ring, sizeof(ring));
    Sound.buffer_next_input_sample = in;
    Sound.buffer_next_output_sample = outp;
    Sound.samples_left_to_input = left_in;
    Sound.samples_left_to_output = left_out;
    GB_HostAudioUnlock();
    GB_SoundResetBufferPointers();
    GameBoy.Emulator.FrameDrawn = 0;
    return GB_STATE_OK;
}

// ---- files ---------------------------------------------------------------------

int GB_StateSaveFile(const char* path, std::string* why)
{
    std::vector<u8> image;
    int result = GB_StateSave(&image);
    if (result != GB_STATE_OK)
        return refuse(why, result, "No game is running.");
    const void* parts[1] = {image.data()};
    size_t sizes[1] = {image.size()};
    // Cleared so that a failure which sets no errno isn't explained by an earlier one.
    errno = 0;
    if (!GB_SaveFile(path, parts, sizes, 1)) {
        if (why)
            *why = std::string("Couldn't write ") + path + ": " + (errno ? strerror(errno) : "unknown error") + ".";
        return GB_STATE_UNREADABLE;
    }
    return GB_STATE_OK;
}

int GB_StateLoadFile(const char* path, std::string* why)
{
    auto fail = [&](const char* what, int err) {
        if (why)
            *why = std::string(what) + path + ": " + strerror(err) + ".";
        return GB_STATE_UNREADABLE;
    };
    // Non-blocking open: a pipe or a device never holds the program.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return fail("Couldn't open ", errno);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // close may change errno, so it is kept first.
        int err = errno;
        close(fd);
        return fail("Couldn't read ", err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        if (S_ISDIR(st.st_mode))
            return fail("Couldn't open ", EISDIR);
        if (why)
            *why = std::string("Couldn't open ") + path + ": not a regular file.";
        return GB_STATE_UNREADABLE;
    }
    // A state is well under 2 MiB; anything much larger is not one.
    if (st.st_size > (off_t)(16u << 20)) {
        close(fd);
        return refuse(why, GB_STATE_NOT_A_STATE, "This file is far too large to be a Vantle save state.");
    }
    // Reads no more than the size fstat gave. A file that ends sooner is trimmed to what arrived
    // and left to the checks in GB_StateLoad, where an empty one fails the magic test.
    std::vector<u8> data((size_t)st.st_size);
    size_t got = 0;
    while (got < data.size()) {
        ssize_t n = read(fd, data.data() + got, data.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            close(fd);
            return fail("Couldn't read ", err);
        }
        if (n == 0)
            break;
        got += (size_t)n;
    }
    close(fd);
    data.resize(got);
    return GB_StateLoad(data.data(), data.size(), why);
}

std::string GB_StatePath(int slot)
{
    // The slot limits keep the suffix at four characters. With a save_filename of "game", slot 3
    // gives "game.st3", while slot 0 or 10 gives an empty string.
    if (GameBoy.Emulator.save_filename == nullptr || slot < 1 || slot > GB_STATE_SLOTS)
        return std::string();
    char ext[8];
    snprintf(ext, sizeof(ext), ".st%d", slot);
    return std::string(GameBoy.Emulator.save_filename) + ext;
}
