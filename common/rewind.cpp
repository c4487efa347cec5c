// Rewind ring: states in memory, each older one as its XOR difference to the next.
#include "rewind.h"

#include <cstring>

#include "vantle/state.h"

// A difference is a list of (zero bytes to skip, n, n bytes to XOR in), counts as LEB128.
static void put_count(std::vector<u8>* out, size_t n)
{
    while (n >= 0x80) {
        out->push_back((u8)(n | 0x80));
        n >>= 7;
    }
    out->push_back((u8)n);
}

static bool get_count(const u8** p, const u8* end, size_t* n)
{
    size_t v = 0;
    for (int shift = 0; *p < end && shift < 64; shift += 7) {
        u8 b = *(*p)++;
        v |= (size_t)(b & 0x7F) << shift;
        if (!(b & 0x80)) {
            *n = v;
            return true;
        }
    }
    return false;
}

// The difference that turns `from` into `to` (of the same size).
static void diff(const std::vector<u8>& from, const std::vector<u8>& to, std::vector<u8>* out)
{
    out->clear();
    const size_t size = to.size();
    // A run of fewer equal bytes than this stays inside the literal (cheaper than two counts).
    const size_t kSplit = 4;
    size_t i = 0;
    while (i < size) {
        size_t start = i;
        while (i < size && from[i] == to[i])
            i++;
        if (i == size)
            break;
        size_t zeros = i - start;
        size_t lit = i;
        size_t same = 0;
        while (i < size && same < kSplit) {
            same = from[i] == to[i] ? same + 1 : 0;
            i++;
        }
        size_t lit_end = same >= kSplit ? i - same : i;
        i = lit_end;
        put_count(out, zeros);
        put_count(out, lit_end - lit);
        for (size_t k = lit; k < lit_end; k++)
            out->push_back(from[k] ^ to[k]);
    }
}

// Applies a difference in place; false when it does not fit the state (then the state is unusable).
static bool patch(std::vector<u8>* state, const std::vector<u8>& d)
{
    const u8* p = d.data();
    const u8* end = p + d.size();
    size_t at = 0;
    while (p < end) {
        size_t zeros, n;
        if (!get_count(&p, end, &zeros) || !get_count(&p, end, &n))
            return false;
        if (zeros > state->size() - at || n > state->size() - at - zeros || n > (size_t)(end - p))
            return false;
        at += zeros;
        for (size_t k = 0; k < n; k++)
            (*state)[at + k] ^= p[k];
        at += n;
        p += n;
    }
    return true;
}

void Rewind_Setup(rewind_ring* r, int interval, int seconds, size_t max_bytes)
{
    r->interval = interval < 1 ? 1 : interval;
    if (seconds < 1)
        seconds = 1;
    r->max_states = (size_t)seconds * 60 / (size_t)r->interval + 1;
    r->max_bytes = max_bytes;
    Rewind_Clear(r);
}

void Rewind_Clear(rewind_ring* r)
{
    r->frames = 0;
    r->newest.clear();
    r->older.clear();
    r->bytes = 0;
}

int Rewind_Push(rewind_ring* r, gb_machine* m)
{
    if (++r->frames < r->interval)
        return 0;
    r->frames = 0;
    if (GB_StateSave(m, &r->scratch) != GB_STATE_OK)
        return 0;
    if (!r->newest.empty() && r->newest.size() == r->scratch.size()) {
        std::vector<u8> d;
        diff(r->scratch, r->newest, &d);
        d.shrink_to_fit();
        r->bytes += d.size();
        r->older.push_back(std::move(d));
    } else {
        Rewind_Clear(r);  // another cartridge or layout: nothing older fits
    }
    r->bytes += r->scratch.size();
    r->bytes -= r->newest.size();
    r->newest.swap(r->scratch);
    while (!r->older.empty() && (r->older.size() + 1 > r->max_states || r->bytes > r->max_bytes)) {
        r->bytes -= r->older.front().size();
        r->older.pop_front();
    }
    return 1;
}

int Rewind_Step(rewind_ring* r, gb_machine* m)
{
    if (r->newest.empty())
        return 0;
    if (GB_StateLoad(m, r->newest.data(), r->newest.size(), nullptr) != GB_STATE_OK) {
        Rewind_Clear(r);
        return 0;
    }
    r->frames = 0;
    r->bytes -= r->newest.size();
    if (r->older.empty()) {
        r->newest.clear();
        return 1;
    }
    bool ok = patch(&r->newest, r->older.back());
    r->bytes -= r->older.back().size();
    r->older.pop_back();
    if (!ok)
        Rewind_Clear(r);
    else
        r->bytes += r->newest.size();
    return 1;
}

size_t Rewind_Count(const rewind_ring* r) { return r->newest.empty() ? 0 : r->older.size() + 1; }
size_t Rewind_Bytes(const rewind_ring* r) { return r->bytes; }
