// The similarity test of both accumulators as a saturating range test, written once over a vector
// type (engine/x86/vec.h) for every instruction set: MMX, SSE2, AVX2, AVX-512. The includer defines
// CHROMELT_TARGET first (see smooth_template.h); everything here has internal linkage.
#pragma once

#ifndef CHROMELT_TARGET
#error "define CHROMELT_TARGET as the instruction set's target attribute before including this file"
#endif

#include <cstdint>

#include "engine/accumulate.h"

namespace {

inline uint32_t SampleBits(TChromaSample s) { return uint32_t(uint16_t(s.i)) | uint32_t(uint16_t(s.q)) << 16; }

// The similarity test of both accumulators as bounds (engine/similarity.h): a component passes when
// it lies in centre - m .. centre + m. The bounds saturate at the 16-bit range, which no sample
// leaves, so the test is exact for every 16-bit sample; m above 32767 is added in two saturating
// steps, which saturate as one would. With low <= high, v lies in low .. high exactly when v - low,
// wrapped to 16 bits and read unsigned, is at most high - low; a signed comparison reads both with
// 2^15 added, which wrapped is low taken 2^15 lower.
template <class T>
struct RangeTest {
    typedef typename T::V V;
    static constexpr bool kDistances = false;
    V biasedLow, biasedWidth;

    // m: 0 .. 65535
    CHROMELT_TARGET static RangeTest Make(V centre, int32_t m) {
        const V first = T::Splat16(static_cast<int16_t>(m < 32767 ? m : 32767));
        const V rest = T::Splat16(static_cast<int16_t>(m < 32767 ? 0 : m - 32767));
        const V low = T::SubSat16(T::SubSat16(centre, first), rest);
        const V high = T::AddSat16(T::AddSat16(centre, first), rest);
        const V bias = T::Splat16(-32768);
        return {T::Sub16(low, bias), T::Sub16(T::Sub16(high, low), bias)};
    }
    CHROMELT_TARGET V Fails(V v) const { return T::Greater16(T::Sub16(v, biasedLow), biasedWidth); }
    CHROMELT_TARGET void Restore(V&, V&) const {}  // the loops' totals are the band's
};

// The same test where no bound saturates: c - m and c + m lie in the 16-bit range for every centre
// component c of the row (CentresLeaveRoom), for the sets that compare unsigned into mask registers
// (T::kDistanceTest). A component v passes exactly when its distance below the upper bound,
// e = c + m - v wrapped to 16 bits and read unsigned, is below span = 2m + 1 (as above: v above
// c + m wraps to at least c + m + 32769, which is at least span since c - m >= -32768). The loops
// add e, not v, into the sum, and span, not 1, into the tally: the bound and span are then the only
// values a window loop needs beside its totals, and span is the same vector for every lane and both
// vectors of a pair (a 32-bit build has eight vector registers). Restore turns a band's totals back:
// span is odd, so its inverse modulo 2^16 turns the tally n * span into n (at most 215), and the
// sum of the v that passed is n (c + m) less the sum of their e, both modulo 2^16 as the lane
// arithmetic's sums are.
template <class T>
struct UniformRangeTest {
    typedef typename T::V V;
    static constexpr bool kDistances = true;
    V high, span;
    uint16_t inverse;  // span * inverse is 1 modulo 2^16

    // m: 0 .. 32767, with c - m and c + m in the 16-bit range for every component c of centre
    CHROMELT_TARGET static UniformRangeTest Make(V centre, int32_t m) {
        const uint32_t span = 2 * uint32_t(m) + 1;
        uint32_t inverse = span;  // right in the low 3 bits (an odd square is 1 modulo 8); each step doubles them
        for (int k = 0; k < 3; ++k) inverse *= 2 - span * inverse;
        return {T::Add16(centre, T::Splat16(static_cast<int16_t>(m))), T::Splat16(static_cast<int16_t>(span)),
                static_cast<uint16_t>(inverse)};
    }
    // A band's sum of distances and tally of spans into its sum of samples and its counts.
    CHROMELT_TARGET void Restore(V& sum, V& tally) const {
        const V counts = T::MulLow16(tally, T::Splat16(static_cast<int16_t>(inverse)));
        sum = T::Sub16(T::MulLow16(counts, high), sum);
        tally = counts;
    }
};

// Whether c - m and c + m lie in the 16-bit range for every component c of the n samples at p (n at
// least T::kSamples), so that UniformRangeTest is exact for every centre among them.
template <class T>
CHROMELT_TARGET bool CentresLeaveRoom(const TChromaSample* p, int32_t n, int32_t m) {
    typedef typename T::V V;
    if (m > 32767) return false;
    V lowest = T::Load(p), highest = lowest;
    for (int32_t k = T::kSamples; k < n; k += T::kSamples) {
        const V v = T::Load(p + (k + T::kSamples <= n ? k : n - T::kSamples));
        lowest = T::Min16(lowest, v);
        highest = T::Max16(highest, v);
    }
    return !T::AnyGreater16(T::Splat16(static_cast<int16_t>(m - 32768)), lowest) &&
           !T::AnyGreater16(highest, T::Splat16(static_cast<int16_t>(32767 - m)));
}

}  // namespace
