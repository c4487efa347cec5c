// The save state fuzzer's pieces: chunks of a state file, mutation programs and the
// harness that makes the busy machines' good states and checks what a load leaves.
#include "state_fuzz.h"
#include "common/settings_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/instance.h"
#include "core/memory.h"
#include "core/sgb.h"
#include "core/video.h"
#include "fixture/fixture.h"
#include "fixture/workout.h"
#include "runner/console_host.h"
#include "vantle/machine.h"
#include "vantle/state.h"

namespace sf {

static_assert((int)HEADER == (int)GB_STATE_HEADER_SIZE, "the header is 48 bytes");

static uint32_t get32(const uint8_t* p)
{
    return p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static void put_le(uint8_t* p, uint64_t v, int width)
{
    for (int i = 0; i < width; i++)
        p[i] = uint8_t(v >> (8 * i));
}

static uint64_t get_le(const uint8_t* p, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; i++)
        v |= (uint64_t)p[i] << (8 * i);
    return v;
}

// ---- state files ---------------------------------------------------------------

std::vector<Chunk> chunks(const std::vector<uint8_t>& file)
{
    std::vector<Chunk> list;
    for (size_t at = HEADER; at <= file.size() && file.size() - at >= 8;) {
        size_t size = get32(&file[at + 4]);
        if (size > file.size() - at - 8)
            break;
        Chunk c;
        memcpy(c.tag, &file[at], 4);
        c.tag[4] = '\0';
        c.head = at;
        c.at = at + 8;
        c.size = size;
        list.push_back(c);
        at += 8 + size;
    }
    return list;
}

void fix_header(std::vector<uint8_t>* file, bool crc, bool size)
{
    if (file->size() < HEADER)
        return;
    size_t payload = file->size() - HEADER;
    if (size)
        put_le(file->data() + PAYLOAD_SIZE_AT, (uint32_t)payload, 4);
    if (crc)
        put_le(file->data() + GB_STATE_PAYLOAD_CRC_AT, GB_Crc32(file->data() + HEADER, payload), 4);
}

// ---- mutation programs -----------------------------------------------------------

static const uint64_t kValues[] = {
    0,
    1,
    2,
    3,
    4,
    5,
    7,
    8,
    9,
    12,
    15,
    16,
    17,
    31,
    32,
    63,
    64,
    127,
    128,
    144,
    153,
    159,
    160,
    255,
    256,
    456,
    511,
    512,
    0x7FF,
    0x800,
    0xFFF,
    0x1000,
    0x1E00,
    0x1FFF,
    0x2000,
    0x3FFF,
    0x4000,
    0x7FFF,
    0x8000,
    0xFFFF,
    0x10000,
    70224,
    2 * 70224,
    4194304,
    0x7FFFFFFF,
    0x80000000,
    0xFFFFFFFE,
    0xFFFFFFFF,
    0x100000000,
    0x7FFFFFFFFFFFFFFF,
    0x8000000000000000,
    0xFFFFFFFFFFFFFFFF,
};
enum { FIXED = sizeof(kValues) / sizeof(kValues[0]), DERIVED = 10 };

unsigned value_count(void) { return FIXED + DERIVED; }

uint64_t value(unsigned index, const Machine& m, size_t chunk_size, size_t file_size)
{
    index %= value_count();
    if (index < FIXED)
        return kValues[index];
    switch (index - FIXED) {
    case 0:
        return m.rom_banks;
    case 1:
        return m.rom_banks - 1;
    case 2:
        return m.rom_banks + 1;
    case 3:
        return m.ram_banks;
    case 4:
        return m.ram_banks - 1;
    case 5:
        return m.ram_banks + 1;
    case 6:
        return (uint64_t)m.ram_banks * 0x2000;
    case 7:
        return chunk_size;
    case 8:
        return chunk_size - 1;
    default:
        return file_size;
    }
}

std::vector<uint8_t> op(int kind, int width_bytes, int chunk, int offset, int arg, int flags)
{
    int w = width_bytes >= 8 ? 3 : width_bytes >= 4 ? 2 : width_bytes >= 2 ? 1 : 0;
    return {uint8_t(w | (kind & 7) << 2 | (flags & (OP_FROM_END | OP_BYTES | OP_LIVE))), uint8_t(chunk),
            uint8_t(offset & 0xFF), uint8_t((offset >> 8) & 0xFF), uint8_t(arg)};
}

std::vector<size_t> operations(const uint8_t* program, size_t size)
{
    std::vector<size_t> at = {0};
    for (size_t i = 0; at.size() <= kMaxOps && size - i >= OP_SIZE;) {
        size_t n = OP_SIZE;
        if (((program[i] >> 2) & 7) == OP_RAW) {
            n += size_t(1) << (program[i] & 3);
            if (size - i < n)
                break;
        }
        i += n;
        at.push_back(i);
    }
    return at;
}

void mutate(std::vector<uint8_t>* file, const uint8_t* program, size_t size, const Machine& m)
{
    std::vector<Chunk> list = chunks(*file);
    const std::vector<size_t> ops = operations(program, size);
    for (size_t k = 0; k + 1 < ops.size(); k++) {
        const uint8_t* o = program + ops[k];
        const uint8_t* raw = o + OP_SIZE;  // OP_RAW's bytes
        int kind = (o[0] >> 2) & 7, width = 1 << (o[0] & 3);
        size_t pick = o[1] % (list.size() + 1);
        bool whole = pick == list.size();
        size_t base = whole ? 0 : list[pick].at, room = whole ? file->size() : list[pick].size;
        if (kind == OP_COPY || kind == OP_DROP) {
            if (whole)
                continue;
            const Chunk& c = list[pick];
            if (m.trace)
                fprintf(m.trace, "  %s the chunk \"%s\" (at %zu, %zu bytes)\n", kind == OP_COPY ? "copy of" : "without",
                        c.tag, c.head, c.size);
            std::vector<uint8_t> piece(file->begin() + c.head, file->begin() + c.at + c.size);
            if (kind == OP_COPY)
                file->insert(file->end(), piece.begin(), piece.end());
            else
                file->erase(file->begin() + c.head, file->begin() + c.at + c.size);
            list = chunks(*file);
            continue;
        }
        if (kind == OP_CUT)
            width = 1;
        if (room < (size_t)width)
            continue;
        // The place: a live word, in widths from the chunk's start (or back from its end), or in bytes.
        size_t offset = o[2] | (size_t)o[3] << 8, at;
        if (o[0] & OP_LIVE) {
            // Only while the chunks are those the live words were found in.
            if (!m.live || m.live->size() != list.size() + 1 || (*m.live)[pick].empty())
                continue;
            const std::vector<uint32_t>& words = (*m.live)[pick];
            size_t n = offset % words.size();
            at = words[(o[0] & OP_FROM_END) ? words.size() - 1 - n : n] & ~(size_t)(width - 1);
            if (at + width > room)
                continue;
        } else if (o[0] & OP_BYTES) {
            size_t places = room - width + 1, n = offset % places;
            at = (o[0] & OP_FROM_END) ? places - 1 - n : n;
        } else {
            size_t places = room / width, n = offset % places;
            at = ((o[0] & OP_FROM_END) ? places - 1 - n : n) * width;
        }
        uint8_t* p = file->data() + base + at;
        uint64_t v = get_le(p, width);
        uint64_t table = value(o[4], m, room, file->size());
        switch (kind) {
        case OP_SET:
            v = table;
            break;
        case OP_NEGATE:
            v = 0 - table;
            break;
        case OP_ADD:
            v += (uint64_t)(int64_t)(o[4] ? (int8_t)o[4] : 1);
            break;
        case OP_FLIP:
            v ^= 1ull << (o[4] % (8 * width));
            break;
        case OP_RAW:
            v = get_le(raw, width);
            break;
        case OP_CUT:
            if (m.trace)
                fprintf(m.trace, "  the file cut at %zu\n", base + at);
            file->resize(base + at);
            list = chunks(*file);
            continue;
        default:
            break;
        }
        if (width < 8)
            v &= (1ull << (8 * width)) - 1;
        if (m.trace)
            fprintf(m.trace, "  %s+%zu (%d bytes, file offset %zu): 0x%llX -> 0x%llX\n",
                    whole ? "file" : list[pick].tag, at, width, base + at, (unsigned long long)get_le(p, width),
                    (unsigned long long)v);
        put_le(p, v, width);
        // A chunk's size field may have changed.
        if (whole)
            list = chunks(*file);
    }
}

// ---- mutating inputs ---------------------------------------------------------------

namespace {

struct Random {
    uint64_t s;
    uint32_t next()
    {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(s >> 33);
    }
    uint32_t below(uint32_t n) { return n ? next() % n : 0; }
};

int random_width(Random& r)
{
    static const int kWidths[8] = {1, 2, 4, 4, 4, 4, 8, 8};
    return kWidths[r.below(8)];
}

int random_kind(Random& r)
{
    static const int kKinds[20] = {OP_SET,  OP_SET,    OP_SET,    OP_SET, OP_SET, OP_SET, OP_SET,
                                   OP_SET,  OP_NEGATE, OP_NEGATE, OP_ADD, OP_ADD, OP_ADD, OP_ADD,
                                   OP_FLIP, OP_FLIP,   OP_FLIP,   OP_RAW, OP_RAW, OP_CUT};
    int k = kKinds[r.below(20)];
    return k == OP_CUT ? OP_CUT + int(r.below(3)) : k;  // cut, copy or drop
}

int random_flags(Random& r)
{
    static const int kFlags[10] = {
        OP_LIVE,     OP_LIVE,     OP_LIVE,  OP_LIVE, OP_LIVE | OP_FROM_END, OP_LIVE | OP_FROM_END,
        OP_FROM_END, OP_FROM_END, OP_BYTES, 0};
    return kFlags[r.below(10)];
}

int random_offset(Random& r, int flags)
{
    // Back from a chunk's end the fields of a record's tail are near; live words are few.
    if ((flags & OP_FROM_END) && !(flags & OP_LIVE) && r.below(2))
        return int(r.below(512));
    return int(r.next() & 0xFFFF);
}

int random_arg(Random& r, int kind)
{
    switch (kind) {
    case OP_ADD:
        return int(r.below(2) ? r.below(8) + 1 : 256 - 1 - r.below(8));  // +1..+8, -1..-8
    case OP_FLIP:
        return int(r.below(64));
    case OP_SET:
    case OP_NEGATE:
        return int(r.below(2) ? r.below(16) : r.below(value_count()));  // small numbers half the time
    default:
        return int(r.next() & 0xFF);
    }
}

std::vector<uint8_t> random_op(Random& r)
{
    int kind = random_kind(r), width = random_width(r), flags = random_flags(r);
    std::vector<uint8_t> o = op(kind, width, int(r.below(8)), random_offset(r, flags), random_arg(r, kind), flags);
    if (kind == OP_RAW)
        for (int i = 0; i < width; i++)
            o.push_back(uint8_t(r.next()));
    return o;
}

}  // namespace

size_t mutate_input(uint8_t* data, size_t size, size_t max_size, unsigned seed, ByteMutator bytes)
{
    Random r{seed * 0x9E3779B97F4A7C15ull + 1};
    if (max_size < 2)
        return bytes ? bytes(data, size, max_size) : size;
    if (size < 2) {
        data[0] = uint8_t(r.next());
        data[1] = 0;
        size = 2;
    }
    if (data[1] & FLAG_RAW)
        return bytes ? bytes(data, size, max_size) : size;
    std::vector<uint8_t> program(data + 2, data + size);
    std::vector<size_t> at = operations(program.data(), program.size());
    program.resize(at.back());  // a partial operation at the end goes
    const size_t ops = at.size() - 1;
    switch (r.below(16)) {
    case 0:
    case 1:
    case 2:
        if (bytes)
            return bytes(data, size, max_size);
        break;
    case 3:
        data[0] = uint8_t(r.next());
        break;
    case 4:  // the checksum kept wrong rarely: such a state is only refused
        data[1] = uint8_t((r.next() & FLAG_FRAMES) | (r.below(2) ? FLAG_FIX_SIZE : 0) |
                          (r.below(4) ? 0 : FLAG_CHECK_REFUSAL) | (r.below(8) ? 0 : FLAG_KEEP_CRC));
        break;
    case 5:  // a field of an operation anew
    case 6:
    case 7:
    case 8:
    case 9: {
        if (ops == 0)
            break;
        size_t k = r.below(uint32_t(ops));
        uint8_t* o = &program[at[k]];
        int kind = (o[0] >> 2) & 7;
        switch (r.below(5)) {
        case 0:  // width, kind and flags: a new operation at the same place
        {
            std::vector<uint8_t> n = random_op(r);
            n[1] = o[1], n[2] = o[2], n[3] = o[3];
            program.erase(program.begin() + long(at[k]), program.begin() + long(at[k + 1]));
            program.insert(program.begin() + long(at[k]), n.begin(), n.end());
            break;
        }
        case 1:
            o[1] = uint8_t(r.below(8));
            break;
        case 2: {
            int offset = random_offset(r, o[0]);
            o[2] = uint8_t(offset), o[3] = uint8_t(offset >> 8);
            break;
        }
        case 3: {  // the next or the previous place
            int offset = (o[2] | o[3] << 8) + (r.below(2) ? 1 : -1);
            o[2] = uint8_t(offset), o[3] = uint8_t(offset >> 8);
            break;
        }
        default:
            o[4] = uint8_t(random_arg(r, kind));
            break;
        }
        break;
    }
    case 10:  // one more, with the value of another at another place, or a new one
    case 11:
    case 12:
    case 13: {
        std::vector<uint8_t> n = random_op(r);
        if (ops > 0 && r.below(2)) {
            const uint8_t* o = &program[at[r.below(uint32_t(ops))]];
            n.assign(o, o + OP_SIZE);
            if (((o[0] >> 2) & 7) == OP_RAW)
                n.insert(n.end(), o + OP_SIZE, o + OP_SIZE + (size_t(1) << (o[0] & 3)));
            int offset = random_offset(r, n[0]);
            n[2] = uint8_t(offset), n[3] = uint8_t(offset >> 8);
        }
        if (ops < kMaxOps)
            program.insert(program.begin() + long(at[r.below(uint32_t(ops + 1))]), n.begin(), n.end());
        break;
    }
    case 14:
        if (ops > 0) {
            size_t k = r.below(uint32_t(ops));
            program.erase(program.begin() + long(at[k]), program.begin() + long(at[k + 1]));
        }
        break;
    default:
        program = random_op(r);
        break;
    }
    if (program.size() > max_size - 2)
        program.resize(operations(program.data(), max_size - 2).back());
    if (!program.empty())
        memcpy(data + 2, program.data(), program.size());
    return 2 + program.size();
}

size_t cross_over(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size, uint8_t* out, size_t max_size,
                  unsigned seed)
{
    Random r{seed * 0x9E3779B97F4A7C15ull + 7};
    if (a_size < 2 || max_size < 2)
        return 0;
    out[0] = a[0], out[1] = a[1];
    if ((a[1] & FLAG_RAW) || b_size < 2 || (b[1] & FLAG_RAW)) {
        size_t n = a_size < max_size ? a_size : max_size;
        memcpy(out, a, n);
        return n;
    }
    std::vector<size_t> at_a = operations(a + 2, a_size - 2), at_b = operations(b + 2, b_size - 2);
    size_t from_a = at_a[r.below(uint32_t(at_a.size()))];
    size_t from_b = at_b[r.below(uint32_t(at_b.size()))];
    std::vector<uint8_t> program(a + 2, a + 2 + from_a);
    program.insert(program.end(), b + 2 + from_b, b + 2 + at_b.back());
    std::vector<size_t> at = operations(program.data(), program.size() < max_size - 2 ? program.size() : max_size - 2);
    if (at.back())
        memcpy(out + 2, program.data(), at.back());
    return 2 + at.back();
}

// ---- the harness -----------------------------------------------------------------

namespace {

fx::Workout carts[fx::WORKOUT_KINDS];
int loaded = -1;  // workout kind in the machine

// What power-on set up, for machine_fault.
struct Hooks {
    mapper_write_fn mapper_write;
    mapper_read_fn mapper_read;
    serial_send_fn_ptr serial_send;
    serial_recv_fn_ptr serial_recv;
    u8* rom;
    u8* boot_rom;
    char* save_filename;
    u8* rom_switch[512];
    u8* extern_ram[16];
    u8* wram_switch[7];
};
Hooks hooks;

void take_hooks(void)
{
    const gb_memory& m = gbm->gb.Memory;
    const gb_emulator& e = gbm->gb.Emulator;
    hooks.mapper_write = m.MapperWrite;
    hooks.mapper_read = m.MapperRead;
    hooks.serial_send = e.SerialSend_Fn;
    hooks.serial_recv = e.SerialRecv_Fn;
    hooks.rom = e.RomImage;
    hooks.boot_rom = e.boot_rom;
    hooks.save_filename = e.save_filename;
    memcpy(hooks.rom_switch, m.ROM_Switch, sizeof(hooks.rom_switch));
    memcpy(hooks.extern_ram, m.ExternRAM, sizeof(hooks.extern_ram));
    memcpy(hooks.wram_switch, m.WorkRAM_Switch, sizeof(hooks.wram_switch));
}

bool load_cart(int kind)
{
    // Still ours: someone else (a test) may have loaded another cartridge meanwhile.
    const u8* rom = gbm->gb.Emulator.RomImage;
    if (loaded == kind && GB_MachineIsLoaded(gbm) && rom && gbm->gb.Emulator.ROM_Banks == (u32)carts[kind].rom_banks &&
        memcmp(rom + 0x134, carts[kind].image.data() + 0x134, 0x1C) == 0)
        return true;
    if (carts[kind].image.empty())
        carts[kind] = fx::workout(fx::WorkoutKind(kind));
    const fx::Workout& w = carts[kind];
    console_set_quiet(true);
    console_set_boot_folder(nullptr);
    EmulatorConfig.load_from_boot_rom = 0;
    EmulatorConfig.debug_msg_enable = 0;
    EmulatorConfig.serial_device = 0;
    EmulatorConfig.hardware_type = w.hardware;
    loaded = -1;
    u8* buffer = (u8*)malloc(w.image.size());
    if (!buffer)
        return false;
    memcpy(buffer, w.image.data(), w.image.size());
    if (GB_MachineLoad(gbm, buffer, (u32)w.image.size()) != GB_LOAD_OK)
        return false;
    loaded = kind;
    return true;
}

// Steps until the next instruction is at `pc` (stepping off it first when it is already there).
bool run_to(uint16_t pc, u32 steps = 4000000)
{
    if (gbm->gb.CPU.Reg16.PC == pc)
        GB_MachineStep(gbm);
    gb_run_limits l = GB_RunLimitsNone();
    l.pc = pc;
    l.steps = steps;
    return (GB_MachineRun(gbm, &l) & GB_STOP_PC) != 0 && gbm->gb.CPU.Reg16.PC == pc;
}

void run_frames(u32 frames)
{
    gb_run_limits l = GB_RunLimitsNone();
    l.frames = frames;
    l.steps = frames * 100000;
    GB_MachineRun(gbm, &l);
}

std::vector<Base> made;

void keep(int kind, const char* moment, bool ok)
{
    std::vector<u8> state;
    if (!ok || GB_StateSave(gbm, &state) != GB_STATE_OK) {
        fprintf(stderr, "fuzz_state: the %s workout never got to its %s moment\n", carts[kind].name, moment);
        return;
    }
    made.push_back(Base{kind, std::string(carts[kind].name) + "-" + moment, std::move(state), LiveWords()});
}

void make_bases(int kind)
{
    if (!load_cart(kind))
        return;
    const fx::Workout& w = carts[kind];
    GB_MachinePowerOn(gbm);
    keep(kind, "start", run_to(w.init));
    run_frames(6);
    gb_run_limits l = GB_RunLimitsNone();
    l.clocks = GB_MachineClocks(gbm) + 30000;
    keep(kind, "frame", (GB_MachineRun(gbm, &l) & GB_STOP_CLOCKS) != 0);
    bool ok = run_to(w.dma_wait);
    for (int i = 0; i < 8 && ok; i++)
        GB_MachineStep(gbm);
    keep(kind, "dma", ok && gbm->gb.Emulator.OAMDMA.running);
    ok = false;
    for (int tries = 0; tries < 8 && !ok; tries++)
        ok = run_to(w.serial_started) && gbm->gb.Emulator.serial_enabled == 1;
    keep(kind, "serial", ok);
    ok = false;
    for (int tries = 0; tries < 8 && !ok; tries++) {  // not woken at once by a pending interrupt
        ok = run_to(w.halt);
        if (ok)
            GB_MachineStep(gbm);
        ok = ok && gbm->gb.Emulator.cpu_state;
    }
    keep(kind, "halt", ok);
    keep(kind, "lcdoff", run_to(w.lcd_off) && !gbm->gb.Emulator.lcd_on);
    if (w.hdma_started) {
        ok = false;
        for (int tries = 0; tries < 8 && !ok; tries++)
            ok = run_to(w.hdma_started) && gbm->gb.Emulator.hdma_mode == HDMA_HBLANK;
        keep(kind, "hdma", ok);
        ok = false;
        for (int tries = 0; tries < 4 && !ok; tries++)
            ok = run_to(w.speed_switched) && gbm->gb.Emulator.DoubleSpeed == 1;
        keep(kind, "double", ok);
    }
    if (w.sgb_send) {
        // A command of two packets, at three bits of its first packet and two of its second.
        ok = false;
        for (int tries = 0; tries < 32 && !ok; tries++)
            ok = run_to(w.sgb_send) && gbm->gb.CPU.Reg8.B == 2;
        static const struct {
            int bit;
            const char* name;
            u32 packet;
        } kBits[] = {
            {10, "packet", 0}, {60, "packet2", 0}, {120, "packet3", 0}, {150, "second", 1}, {240, "second2", 1}};
        for (int bit = 0, i = 0; i < 5; i++) {
            for (; bit < kBits[i].bit && ok; bit++)
                ok = run_to(w.sgb_bit);
            keep(kind, kBits[i].name, ok && gbm->sgb.sending && gbm->sgb.currpacket == kBits[i].packet);
        }
    }
    GB_MachinePowerOff(gbm);
}

// The first and the last byte of every page of video RAM, cartridge RAM, work RAM, its
// echo, OAM and high RAM read through the bus, and with `write` written back: a bank
// pointer that is off by any amount reaches past its bank at the end of its window.
void poke(bool write)
{
    for (u32 page = 0x80; page < 0x100; page++)
        for (u32 a : {page << 8, page << 8 | 0xFF}) {
            if (a >= 0xFF00 && a < 0xFF80)
                continue;  // registers
            if (a == 0xFFFF)
                a = 0xFFFE;  // not IE
            u32 v = GB_MemRead8(gbm, a);
            if (write)
                GB_MemWrite8(gbm, a, v);
        }
}

bool strict = true;  // machine_fault is checked (VANTLE_STATE_LOOSE=1: only the sanitizers')

void check(const char* when)
{
    if (!strict)
        return;
    std::string fault = machine_fault();
    if (fault.empty())
        return;
    fprintf(stderr, "fuzz_state: %s %s\n", when, fault.c_str());
    abort();
}

}  // namespace

const std::vector<Base>& bases(void)
{
    static bool ready = false;
    if (!ready) {
        ready = true;
        const char* loose = getenv("VANTLE_STATE_LOOSE");
        strict = !(loose && strcmp(loose, "1") == 0);
        // Live words among the moments of a cartridge: between cartridges the RAM that
        // starts random differs everywhere.
        for (int kind = 0; kind < fx::WORKOUT_KINDS; kind++) {
            size_t first = made.size();
            make_bases(kind);
            std::vector<const std::vector<uint8_t>*> states;
            for (size_t i = first; i < made.size(); i++)
                states.push_back(&made[i].state);
            std::vector<LiveWords> live = live_words(states);
            for (size_t i = first; i < made.size(); i++)
                made[i].live = std::move(live[i - first]);
        }
    }
    return made;
}

std::vector<LiveWords> live_words(const std::vector<const std::vector<uint8_t>*>& states)
{
    // Each state's chunks, the whole file last.
    std::vector<std::vector<Chunk>> lists;
    for (const std::vector<uint8_t>* s : states) {
        lists.push_back(chunks(*s));
        lists.back().push_back(Chunk{"", 0, 0, s->size()});
    }
    std::vector<LiveWords> live(states.size());
    for (size_t i = 0; i < states.size(); i++)
        live[i].resize(lists[i].size());
    std::vector<bool> done(states.size());
    for (size_t c = 0;; c++) {
        bool any = false;
        std::fill(done.begin(), done.end(), false);
        for (size_t i = 0; i < states.size(); i++) {
            if (c >= lists[i].size() || done[i])
                continue;
            any = true;
            // The states whose chunk c is of this size (for the whole file: whose size is this).
            const bool whole_i = c + 1 == lists[i].size();
            std::vector<size_t> group;
            for (size_t j = i; j < states.size(); j++)
                if (!done[j] && c < lists[j].size() && (c + 1 == lists[j].size()) == whole_i &&
                    lists[j][c].size == lists[i][c].size) {
                    group.push_back(j);
                    done[j] = true;
                }
            const Chunk& first = lists[i][c];
            std::vector<bool> moves(first.size / 4);
            for (size_t j : group)
                for (size_t w = 0; w < moves.size(); w++)
                    if (memcmp(states[j]->data() + lists[j][c].at + 4 * w, states[i]->data() + first.at + 4 * w, 4) !=
                        0)
                        moves[w] = true;
            std::vector<uint32_t> words;
            for (size_t w = 0; w < moves.size(); w++)
                if (moves[w] || ((w ^ 1) < moves.size() && moves[w ^ 1]))  // with the other half of its pair
                    words.push_back(uint32_t(4 * w));
            for (size_t j : group)
                live[j][c] = words;
        }
        if (!any)
            break;
    }
    return live;
}

bool power_on(const Base& base)
{
    if (!load_cart(base.workout))
        return false;
    GB_MachinePowerOn(gbm);
    take_hooks();
    return true;
}

std::string machine_fault(void)
{
    const gb_memory& m = gbm->gb.Memory;
    const gb_emulator& e = gbm->gb.Emulator;
    if (m.MapperWrite != hooks.mapper_write || m.MapperRead != hooks.mapper_read)
        return "the memory controller's hooks were overwritten.";
    if (e.SerialSend_Fn != hooks.serial_send || e.SerialRecv_Fn != hooks.serial_recv)
        return "the serial port's hooks were overwritten.";
    if (e.RomImage != hooks.rom || e.boot_rom != hooks.boot_rom || e.save_filename != hooks.save_filename)
        return "the cartridge's image, boot ROM or save name pointer was overwritten.";
    if (memcmp(m.ROM_Switch, hooks.rom_switch, sizeof(hooks.rom_switch)) != 0 ||
        memcmp(m.ExternRAM, hooks.extern_ram, sizeof(hooks.extern_ram)) != 0 ||
        memcmp(m.WorkRAM_Switch, hooks.wram_switch, sizeof(hooks.wram_switch)) != 0)
        return "a table of bank pointers was overwritten.";
    auto in = [](const u8* p, u8* const* table, u32 n) {
        for (u32 i = 0; i < n; i++)
            if (table[i] && p == table[i])
                return true;
        return false;
    };
    u32 rom_banks = e.ROM_Banks < 512 ? e.ROM_Banks : 512, ram_banks = e.RAM_Banks < 16 ? e.RAM_Banks : 16;
    if (!in(m.ROM_Base, m.ROM_Switch, rom_banks))
        return "ROM_Base is not at the start of a ROM bank.";
    if (!in(m.ROM_Curr, m.ROM_Switch, rom_banks))
        return "ROM_Curr is not at the start of a ROM bank.";
    if (!(ram_banks == 0 && m.RAM_Curr == nullptr) && !in(m.RAM_Curr, m.ExternRAM, ram_banks))
        return "RAM_Curr is not at the start of a cartridge RAM bank.";
    if (!in(m.WorkRAM_Curr, m.WorkRAM_Switch, e.CGBEnabled == 1 ? 7 : 1))
        return "WorkRAM_Curr is not at the start of a work RAM bank.";
    if (m.VideoRAM_Curr != m.VideoRAM && m.VideoRAM_Curr != m.VideoRAM + 0x2000)
        return "VideoRAM_Curr is not at the start of a video RAM bank.";
    draw_scanline_fn_ptr draw = e.DrawScanlineFn;
    if (draw != GB_ScreenDrawScanline && draw != GBC_ScreenDrawScanline && draw != GBC_GB_ScreenDrawScanline &&
        draw != SGB_ScreenDrawScanline)
        return "the renderer hook is none of the renderers.";
    return "";
}

void run(const uint8_t* data, size_t size)
{
    const std::vector<Base>& all = bases();
    if (size < 2 || all.empty())
        return;
    const Base& base = all[data[0] % all.size()];
    const uint8_t flags = data[1];
    if (!power_on(base))
        return;
    static const bool tracing = getenv("VANTLE_STATE_TRACE") && strcmp(getenv("VANTLE_STATE_TRACE"), "1") == 0;
    FILE* trace = tracing ? stderr : nullptr;
    if (trace)
        fprintf(trace, "fuzz_state: base %s, %s, %s checksum%s, %u frames\n", base.name.c_str(),
                flags & FLAG_RAW ? "a raw file" : "a mutation program", flags & FLAG_KEEP_CRC ? "its own" : "a good",
                flags & FLAG_FIX_SIZE ? ", payload size set" : "", 2 + (flags & FLAG_FRAMES) % 3);
    std::vector<uint8_t> file;
    if (flags & FLAG_RAW) {
        file.assign(data + 2, data + size);
    } else {
        file = base.state;
        const fx::Workout& w = carts[base.workout];
        mutate(&file, data + 2, size - 2, Machine{(uint32_t)w.rom_banks, (uint32_t)w.ram_banks, &base.live, trace});
    }
    fix_header(&file, !(flags & FLAG_KEEP_CRC), (flags & FLAG_FIX_SIZE) != 0);

    const bool check_refusal = (flags & FLAG_CHECK_REFUSAL) != 0;
    u64 before = check_refusal ? GB_MachineStateHash(gbm) : 0;
    std::string why;
    const int loaded_state = GB_StateLoad(gbm, file.data(), file.size(), &why);
    if (trace)
        fprintf(trace, "fuzz_state: %s\n", loaded_state == GB_STATE_OK ? "the state is taken" : why.c_str());
    if (loaded_state != GB_STATE_OK) {
        if (why.empty() || why.back() != '.') {
            fprintf(stderr, "fuzz_state: a refusal without a sentence: \"%s\"\n", why.c_str());
            abort();
        }
        if (check_refusal && GB_MachineStateHash(gbm) != before) {
            fprintf(stderr, "fuzz_state: a refused state changed the machine (%s)\n", why.c_str());
            abort();
        }
        GB_MachinePowerOff(gbm);
        return;
    }
    check("after the load,");
    poke(false);
    u32 frames = 2 + (flags & FLAG_FRAMES) % 3;
    gb_run_limits l = GB_RunLimitsNone();
    l.frames = 1;
    l.steps = 100000;
    for (u32 f = 0; f < frames; f++)
        if (GB_MachineRun(gbm, &l) & GB_STOP_BREAK)
            GB_MachineSetPaused(gbm, 0);
    check("after running,");
    poke(true);
    check("after writing to memory,");
    GB_MachinePowerOff(gbm);
}

int write_seeds(const std::string& dir)
{
    const std::vector<Base>& all = bases();
    int written = 0;
    auto put = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        if (!fx::write_image(dir + "/" + name, bytes))
            return false;
        written++;
        return true;
    };
    int last = -1;
    for (size_t i = 0; i < all.size(); i++) {
        const Base& b = all[i];
        std::string name = "base-" + std::to_string(i) + "-" + b.name;
        if (!put(name, {uint8_t(i), 0x00}))
            return -1;
        if (b.workout == last)
            continue;
        last = b.workout;
        std::vector<uint8_t> raw = {uint8_t(i), FLAG_RAW};
        raw.insert(raw.end(), b.state.begin(), b.state.end());
        if (!put(name + "-raw", raw))
            return -1;
        size_t n = chunks(b.state).size();
        static const struct {
            int flags;
            const char* name;
        } kWays[] = {{0, ""}, {OP_FROM_END, "-end"}, {OP_LIVE, "-live"}};
        for (size_t c = 0; c <= n; c++)
            for (const auto& way : kWays) {
                std::vector<uint8_t> seed = {uint8_t(i), 0x00};
                std::vector<uint8_t> o = op(OP_SET, 4, int(c), 0, 0, way.flags);
                seed.insert(seed.end(), o.begin(), o.end());
                if (!put(name + "-chunk" + std::to_string(c) + way.name, seed))
                    return -1;
            }
    }
    return written;
}

}  // namespace sf
