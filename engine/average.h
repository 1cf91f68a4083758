// The rounded average of a window's totals, the one rounding rule of the engine, by integer
// division. The vector drivers divide through SSE floating point with the same results
// (engine/x86/vec.h says why that is exact).
#pragma once

#include <cstdint>

// The most samples one accumulator call is given: 215 samples of -152 are the most whose I total
// still fits a 16-bit field. Larger windows are totalled in bands of at most this many samples.
constexpr int32_t kMaxBandSamples = 215;

// (sum + count div 2) div count, truncating: halves of positive totals round up, negative totals
// move toward zero. The low 16 bits are kept; with no passing sample the pixel keeps its own value.
template <typename T>
int16_t RoundedAverage(T sum, T count, int16_t own) {
    if (count <= 0) return own;
    return static_cast<int16_t>(static_cast<uint16_t>((sum + count / 2) / count));
}

// RoundedAverage of a banded window's totals. A 64-bit division is a library call on 32-bit x86;
// wherever the numerator and the count fit 32 bits (every window of up to 65535 samples) the same
// quotient comes from a 32-bit division.
inline int16_t RoundedAverageWide(int64_t sum, int64_t count, int16_t own) {
    if (count <= 0) return own;
    const int64_t n = sum + count / 2;
    if (n >= INT32_MIN && n <= INT32_MAX && count <= INT32_MAX)
        return static_cast<int16_t>(static_cast<uint16_t>(static_cast<int32_t>(n) / static_cast<int32_t>(count)));
    return static_cast<int16_t>(static_cast<uint16_t>(n / count));
}
