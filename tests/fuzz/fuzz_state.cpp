// Fuzz target: save states of busy machines changed by mutation programs, and whole
// files of any bytes (the format of an input is in tests/fuzz/state_fuzz.h). The
// programs are mutated by whole operations and fields.
//
// With VANTLE_STATE_SEEDS=DIR in the environment the seed corpus is written to DIR first.
// With VANTLE_STATE_LOOSE=1 only the sanitizers find faults, not the check of the bank
// pointers and hooks after a load.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz/state_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (sf::bases().empty()) {
        fprintf(stderr, "fuzz_state: no base state could be made\n");
        exit(1);
    }
    const char* seeds = getenv("VANTLE_STATE_SEEDS");
    if (seeds && sf::write_seeds(seeds) < 0) {
        fprintf(stderr, "fuzz_state: the seeds could not be written to %s\n", seeds);
        exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    sf::run(data, size);
    return 0;
}

// Mutations by operations and fields, part of them libFuzzer's own.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t max_size);

extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t max_size, unsigned int seed)
{
    return sf::mutate_input(data, size, max_size, seed, LLVMFuzzerMutate);
}

extern "C" size_t LLVMFuzzerCustomCrossOver(const uint8_t* a, size_t a_size, const uint8_t* b, size_t b_size,
                                            uint8_t* out, size_t max_out, unsigned int seed)
{
    return sf::cross_over(a, a_size, b, b_size, out, max_out, seed);
}
