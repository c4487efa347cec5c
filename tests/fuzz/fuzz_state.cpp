// Fuzz target: save states of busy machines changed by mutation programs, and whole
// files of any bytes (the format of an input is in tests/fuzz/state_fuzz.h).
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
