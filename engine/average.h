// The rounded average of a window's totals, the one rounding rule of the engine, in two forms with
// the same results: by division (the readable form, for totals of any width) and by a table of
// reciprocals (the vector kernels' form, for the 16-bit totals of one band).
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

// 2^31 div c + 1 for every count c of one band (0 for 0): a quotient by c is then one
// multiplication and a shift by 31, exact for every numerator below 2^16, since the error of the
// reciprocal (at most c) times the numerator stays below 2^31.
struct TReciprocals {
    uint32_t of[kMaxBandSamples + 1];
    constexpr TReciprocals() : of() {
        for (int32_t c = 1; c <= kMaxBandSamples; ++c) of[c] = uint32_t((uint64_t(1) << 31) / uint32_t(c) + 1);
    }
};
inline constexpr TReciprocals kReciprocals;

// RoundedAverage of the sign-extended 16-bit fields of one band (counts up to kMaxBandSamples),
// through the reciprocal table.
inline int16_t RoundedAverageByReciprocal(int16_t sum, int16_t count, int16_t own) {
    if (count <= 0) return own;
    const int32_t n = int32_t(sum) + count / 2;
    const uint32_t sign = uint32_t(n >> 31);  // all ones for a negative numerator
    const uint32_t size = (uint32_t(n) ^ sign) - sign;
    const uint32_t quotient = uint32_t((uint64_t(size) * kReciprocals.of[count]) >> 31);
    return static_cast<int16_t>((quotient ^ sign) - sign);
}
