// Small signal measurements for the sound tests: tone frequency, duty, level,
// run lengths and autocorrelation of captured 22050 Hz frames.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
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

// Index one past the last non-zero sample (0 when all are zero).
inline size_t end_of_sound(const std::vector<int16_t>& x)
{
    for (size_t i = x.size(); i > 0; i--)
        if (x[i - 1] != 0)
            return i;
    return 0;
}

inline bool all_equal(const std::vector<int16_t>& x, size_t b, size_t e, int16_t v)
{
    e = std::min(e, x.size());
    for (size_t i = b; i < e; i++)
        if (x[i] != v)
            return false;
    return true;
}

// Mean length in samples of the runs of equal samples (first and last run left out).
inline double mean_run(const std::vector<int16_t>& x, size_t b, size_t e)
{
    e = std::min(e, x.size());
    size_t start = 0, runs = 0, total = 0;
    bool started = false;
    for (size_t i = b + 1; i < e; i++) {
        if (x[i] != x[i - 1]) {
            if (started) {
                total += i - start;
                runs++;
            }
            started = true;
            start = i;
        }
    }
    return runs ? double(total) / double(runs) : 0;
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
