// The similarity test of both accumulators as a saturating range test, written once over a vector
// type (engine/x86/vec.h) for every instruction set: MMX, SSE2, AVX2. The includer defines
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
};

}  // namespace
