// Rewind: the last minutes of play kept as save states in memory, stepped back through
// one by one (the desktop's held rewind key, the runner and the tests).
//
// A state is kept every `interval` frames. The newest is held whole; each older one as
// its difference to the one after it (XOR, the runs of zero bytes counted), so that
// stepping back undoes one difference at a time. The oldest go when the ring holds
// more than `max_states` or its bytes pass `max_bytes`.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "vantle/types.h"

struct rewind_ring {
    int interval = 4;                   // frames between kept states
    size_t max_states = 60 * 60 / 4;    // 60 s at 60 frames a second
    size_t max_bytes = 64u << 20;       // all states together
    int frames = 0;                     // frames since the last kept state
    std::vector<u8> newest;             // the newest state, whole (empty: none kept)
    std::deque<std::vector<u8>> older;  // older[i] turns state i + 1 (from the oldest) into state i
    size_t bytes = 0;                   // newest plus all differences
    std::vector<u8> scratch;            // the state being taken
};

// Settings: a state every `interval` frames (1 or more), at least `seconds` of play kept
// (at 60 frames a second) within max_bytes. Empties the ring.
void Rewind_Setup(rewind_ring* r, int interval, int seconds, size_t max_bytes);
// Forgets every kept state (a new game, a reset, a state loaded from a file).
void Rewind_Clear(rewind_ring* r);
// Counts a frame just run; every interval-th one keeps the machine's state. Returns 1 when it kept one.
int Rewind_Push(rewind_ring* r, gb_machine* m);
// Puts the machine back to the newest kept state and forgets that state (the next step
// goes one further back). Returns 0 when no state is left (the machine is unchanged).
int Rewind_Step(rewind_ring* r, gb_machine* m);
// States kept, and the bytes they take.
size_t Rewind_Count(const rewind_ring* r);
size_t Rewind_Bytes(const rewind_ring* r);
