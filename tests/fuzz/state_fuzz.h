// The save state fuzzer: good states of busy machines, and mutation programs that change
// them field by field and set the checksum right, so that the changes reach the loader's
// checks behind it and, when a state is accepted, the machine that runs it.
//
// Nothing here knows the records inside a state. A file is read as the 48-byte header
// (magic, version at 8, payload size at 40, payload CRC-32 at 44) and the chunks after it:
// a 4-byte tag, a 4-byte little-endian size, that many bytes.
//
// A fuzz input:
//   byte 0  the base state (index into bases(), taken modulo their number)
//   byte 1  flags: bits 0-1 frames to run after an accepted load (2 + n modulo 3);
//           FLAG_RAW the rest is a whole state file instead of a mutation program;
//           FLAG_KEEP_CRC the payload CRC is left as it is; FLAG_FIX_SIZE the payload
//           size field is set to the payload's size; FLAG_CHECK_REFUSAL a refused state
//           must leave the machine as it was
//   then    the mutation program, at most kMaxOps operations of 5 bytes each (and RAW's
//           bytes):
//     0  op: bits 0-1 the width (1, 2, 4 or 8 bytes), bits 2-4 the kind (OP_*),
//            OP_FROM_END offsets count back from the chunk's end,
//            OP_BYTES offsets are in bytes rather than in widths,
//            OP_LIVE the offset picks one of the chunk's live words instead: the 4-byte
//            words where the base states of the cartridge differ (the fields that move
//            as the machine runs) and the other halves of their 8-byte pairs; width 8
//            takes the aligned pair holding it
//     1  the chunk, by index in the file's chunk list; the number of chunks means the
//        whole file, its header and the chunk heads included (taken modulo count + 1)
//     2  offset, 16 bits (modulo the places there are)
//     4  arg: an index into the value table, a signed delta, a bit number
// An accepted state is checked (bank pointers at banks, hooks untouched), read through
// the bus, run for its frames, checked, written back through the bus and checked again.
// A check that fails prints what is wrong and aborts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace sf {

// ---- state files ---------------------------------------------------------------

enum { HEADER = 48, PAYLOAD_SIZE_AT = 40 };

struct Chunk {
    char tag[5];
    size_t head;  // offset of the tag in the file
    size_t at;    // offset of the data
    size_t size;  // bytes of data
};

// The chunks after the header, in file order; the list ends at the first chunk whose head
// or data does not fit in the file. Empty for a file shorter than the header.
std::vector<Chunk> chunks(const std::vector<uint8_t>& file);

// Sets the payload size field to the payload's size (size) and the payload CRC (crc) of a
// file at least a header long.
void fix_header(std::vector<uint8_t>* file, bool crc, bool size);

// ---- mutation programs -----------------------------------------------------------

enum {
    FLAG_FRAMES = 0x03,
    FLAG_RAW = 0x04,
    FLAG_KEEP_CRC = 0x08,
    FLAG_FIX_SIZE = 0x10,
    FLAG_CHECK_REFUSAL = 0x20,
};

enum {
    OP_SET = 0,     // the value table's entry arg
    OP_NEGATE = 1,  // minus that entry
    OP_ADD = 2,     // plus arg as a signed byte (0 counts as 1)
    OP_FLIP = 3,    // bit arg (modulo the width's bits) inverted
    OP_RAW = 4,     // the width's bytes that follow the operation, little-endian
    OP_CUT = 5,     // the file ends at the place
    OP_COPY = 6,    // the chunk, head and data, once more at the file's end
    OP_DROP = 7,    // the chunk, head and data, taken out
};
enum { OP_FROM_END = 0x20, OP_BYTES = 0x40, OP_LIVE = 0x80 };
enum { OP_SIZE = 5, kMaxOps = 64 };

// Offsets (multiples of 4) of the live words of each chunk, in chunk order, then of the
// whole file.
typedef std::vector<std::vector<uint32_t>> LiveWords;

// The machine a state belongs to: its numbers for the value table, its live words.
struct Machine {
    uint32_t rom_banks;
    uint32_t ram_banks;
    const LiveWords* live;  // null: none known
    FILE* trace;            // each change is described here (null: not)
};

// The value table entry `index` (modulo its length) for a field of `chunk_size` bytes in a
// file of `file_size` bytes: small numbers and the ends of the ranges a machine uses (bank
// sizes, bank counts, dots of a line and a frame), the limits of signed and unsigned 32 and
// 64-bit words.
uint64_t value(unsigned index, const Machine& m, size_t chunk_size, size_t file_size);
unsigned value_count(void);

// One operation, encoded.
std::vector<uint8_t> op(int kind, int width_bytes, int chunk, int offset, int arg, int flags = 0);

// Where the operations of a program start, as mutate reads them (at most kMaxOps); the
// last entry is where the last whole one ends.
std::vector<size_t> operations(const uint8_t* program, size_t size);

// Applies a mutation program to a state file.
void mutate(std::vector<uint8_t>* file, const uint8_t* program, size_t size, const Machine& m);

// ---- mutating inputs ---------------------------------------------------------------

// A byte-level mutator (libFuzzer's LLVMFuzzerMutate): changes data[0, size) in place
// within max_size bytes and returns the new size.
typedef size_t (*ByteMutator)(uint8_t* data, size_t size, size_t max_size);

// Mutates a fuzz input in place within max_size bytes and returns its new size. Mostly by
// whole operations and fields: an operation added, removed, copied or given a new field
// (most of them on live words, with widths, kinds and values weighted towards fields), a
// new base or new flags; a share of the changes, and every change of a raw input, are
// the byte mutator's (none: raw inputs stay as they are).
size_t mutate_input(uint8_t* data, size_t size, size_t max_size, unsigned seed, ByteMutator bytes);

// Crosses two inputs: the first one's base and flags, some of its operations, then some
// of the second one's. Returns the size written to out (at most max_size).
size_t cross_over(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size, uint8_t* out, size_t max_size,
                  unsigned seed);

// ---- the harness -----------------------------------------------------------------

// A good state of a workout cartridge (tools/fixture/workout.h) at some moment.
struct Base {
    int workout;       // fx::WorkoutKind
    std::string name;  // "mbc3-halt", ...
    std::vector<uint8_t> state;
    LiveWords live;  // among the bases of its cartridge
};

// All base states: each workout at its start, mid-frame, mid-DMA, mid-serial-transfer,
// halted and with the LCD off; the colour one also in an HBlank DMA and at double
// speed; the Super Game Boy one also at five bits of a command's first and second packets.
// Made on the first call. Empty when a workout could not be loaded or run.
const std::vector<Base>& bases(void);

// Loads the base's cartridge (unless it is loaded) and powers the machine on.
bool power_on(const Base& base);

// One fuzz input (see above). With VANTLE_STATE_TRACE=1 in the environment the base, the
// flags and each change are described on stderr (to tell what a reproducer does).
void run(const uint8_t* data, size_t size);

// What is wrong with the live machine's pointers and hooks, or "" when nothing: every bank
// pointer at the start of a bank of its kind, the bank tables, memory controller and serial
// hooks as the cartridge's power-on set them, the renderer one of the machine's.
std::string machine_fault(void);

// The live words of each state: for each of its chunks (and then the whole file) the words
// that differ between it and any other state whose chunk of that index (whose file) is of the
// same size, with the other half of each such word's 8-byte-aligned pair.
std::vector<LiveWords> live_words(const std::vector<const std::vector<uint8_t>*>& states);

// Writes the seed corpus to `dir`: for every base its state unchanged, and for the first
// base of each cartridge the state as a raw file and per chunk (and the whole file) three
// one-operation programs: a word from the start, one from the end, a live word.
// Returns the number of files written, -1 when one could not be written.
int write_seeds(const std::string& dir);

}  // namespace sf
