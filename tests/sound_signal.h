// Small signal measurements for the sound tests: tone frequency, duty, level,
// edges, mean and autocorrelation of captured 22050 Hz frames. The output
// passes a high-pass filter, so flat parts droop: duty comes from the edges.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace sig {

const double kRate = 22050.0;

struct Capture {
    std::vector<int16_t> l, r;
    size_t size() const { return l.size(); }
    void push(const int16_t* frames, size_t n)
    {
        for (size_t i = 0; i < n; i++) {
            l.push_back(frames[2 * i]);
            r.push_back(frames[2 * i + 1]);
        }
    }
};

inline int peak_to_peak(const std::vector<int16_t>& x, size_t b, size_t e)
{
    e = std::min(e, x.size());
    if (b >= e)
        return 0;
    auto mm = std::minmax_element(x.begin() + b, x.begin() + e);
    return *mm.second - *mm.first;
}

inline double midpoint(const std::vector<int16_t>& x, size_t b, size_t e)
{
    auto mm = std::minmax_element(x.begin() + b, x.begin() + e);
    return (*mm.first + *mm.second) / 2.0;
}

// Frequency in Hz from the rising crossings of the midpoint; 0 when there are fewer than two.
inline double tone_hz(const std::vector<int16_t>& x, size_t b, size_t e)
{
    e = std::min(e, x.size());
    if (e <= b + 2)
        return 0;
    double mid = midpoint(x, b, e);
    long first = -1, last = -1, count = 0;
    for (size_t i = b + 1; i < e; i++) {
        if (x[i - 1] <= mid && x[i] > mid) {
            if (first < 0)
                first = (long)i;
            last = (long)i;
            count++;
        }
    }
    if (count < 2)
        return 0;
    return (count - 1) * kRate / double(last - first);
}

// Share of samples above the midpoint.
inline double high_fraction(const std::vector<int16_t>& x, size_t b, size_t e)
{
    e = std::min(e, x.size());
    double mid = midpoint(x, b, e);
    size_t high = 0;
    for (size_t i = b; i < e; i++)
        high += x[i] > mid;
    return double(high) / double(e - b);
}

// Edges: jumps over two samples larger than `step` (the frame in the middle
// may hold part of the edge). +1 rising, -1 falling.
struct Edge {
    size_t at;
    int dir;
};
inline std::vector<Edge> edges(const std::vector<int16_t>& x, size_t b, size_t e, int step)
{
    e = std::min(e, x.size());
    std::vector<Edge> out;
    for (size_t i = b + 1; i + 1 < e; i++) {
        int d = x[i + 1] - x[i - 1];
        if (std::abs(d) > step) {
            out.push_back({i, d > 0 ? 1 : -1});
            i++;
        }
    }
    return out;
}

// Share of each period spent high, from the first rising edge to the last; 0
// without two rising edges.
inline double edge_duty(const std::vector<int16_t>& x, size_t b, size_t e, int step)
{
    std::vector<Edge> ed = edges(x, b, e, step);
    long first = -1, last = -1;
    for (size_t k = 0; k < ed.size(); k++)
        if (ed[k].dir > 0) {
            if (first < 0)
                first = (long)k;
            last = (long)k;
        }
    if (first < 0 || first == last)
        return 0;
    double high = 0;
    for (long k = first; k < last; k++)
        if (ed[k].dir > 0 && ed[k + 1].dir < 0)
            high += double(ed[k + 1].at - ed[k].at);
    return high / double(ed[last].at - ed[first].at);
}

// Index of the last jump larger than `step` (0 when there is none).
inline size_t last_edge(const std::vector<int16_t>& x, int step)
{
    for (size_t i = x.size(); i > 1; i--)
        if (std::abs(x[i - 1] - x[i - 2]) > step)
            return i - 1;
    return 0;
}

inline double mean(const std::vector<int16_t>& x, size_t b, size_t e)
{
    e = std::min(e, x.size());
    if (b >= e)
        return 0;
    double sum = 0;
    for (size_t i = b; i < e; i++)
        sum += x[i];
    return sum / double(e - b);
}

inline bool all_equal(const std::vector<int16_t>& x, size_t b, size_t e, int16_t v)
{
    e = std::min(e, x.size());
    for (size_t i = b; i < e; i++)
        if (x[i] != v)
            return false;
    return true;
}

// Normalised autocorrelation of the signs around the mean at a lag.
inline double autocorr(const std::vector<int16_t>& x, size_t b, size_t e, size_t lag)
{
    e = std::min(e, x.size());
    if (b + lag >= e)
        return 0;
    double mean = 0;
    for (size_t i = b; i < e; i++)
        mean += x[i];
    mean /= double(e - b);
    double sum = 0;
    size_t n = 0;
    for (size_t i = b; i + lag < e; i++, n++)
        sum += (x[i] > mean ? 1 : -1) * (x[i + lag] > mean ? 1 : -1);
    return sum / double(n);
}

}  // namespace sig
