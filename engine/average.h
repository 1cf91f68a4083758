// The rounded average of a window's totals, the one rounding rule of the engine, in two forms with
// the same results: by integer division (the readable form, for totals of any width) and through
// floating-point division (the vector drivers' form).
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

// n div c, truncating, through single precision, as the vector drivers divide one band's
// totals: exact for every |n| below 2^24 and c from 1 on. Where n div c is not whole, n / c lies at
// least 1 / c from every whole number, and the rounding error of the quotient, at most
// |n / c| * 2^-24, is smaller than that; so truncating the rounded quotient gives n div c. With
// double precision the same holds for every 32-bit n.
inline int32_t QuotientBySinglePrecision(int32_t n, int32_t c) {
    const volatile float quotient = static_cast<float>(n) / static_cast<float>(c);
    return static_cast<int32_t>(quotient);
}

// RoundedAverage of one band's 16-bit totals (counts up to kMaxBandSamples) by that division.
inline int16_t RoundedAverageBySinglePrecision(int16_t sum, int16_t count, int16_t own) {
    if (count <= 0) return own;
    return static_cast<int16_t>(static_cast<uint16_t>(QuotientBySinglePrecision(int32_t(sum) + count / 2, count)));
}
