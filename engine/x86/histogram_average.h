// The divisions of the vector histogram row kernels. A file that includes this header defines
// CHROMELT_TARGET as its target attribute first (SSE2 at least); everything here has internal
// linkage.
//
// RoundedAverage of a pixel's totals by divisions in double precision, in SSE registers (never
// x87, whose precision a host may have lowered): each numerator and count are below 2^31 in size
// and the quotient at most 152, so where it is not whole it lies at least 1 / count (above 2^-31)
// from every whole number, far more than the division's error (below 152 * 2^-53), whatever the
// rounding mode; truncating it gives the integer quotient.
#pragma once

#ifndef CHROMELT_TARGET
#error "define CHROMELT_TARGET as the instruction set's target attribute before including this file"
#endif

#include <emmintrin.h>

#include <cstdint>

#include "engine/accumulate.h"

namespace {

// The averages of one pixel from its four totals as a kernel's Reduce leaves them (I's count and
// sum, Q's count and sum), in SSE2 alone.
CHROMELT_TARGET TChromaSample HistogramAverage(const int32_t* four, TChromaSample own) {
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(four));
    const __m128i counts = _mm_shuffle_epi32(t, _MM_SHUFFLE(2, 2, 2, 0)), sums = _mm_shuffle_epi32(t, _MM_SHUFFLE(3, 3, 3, 1));
    const __m128i numerators = _mm_add_epi32(sums, _mm_srai_epi32(counts, 1));
    // A count of 0 (never negative) divides by 1 and the pixel keeps its own value below.
    const __m128i divisors = _mm_sub_epi32(counts, _mm_cmpeq_epi32(counts, _mm_setzero_si128()));
    const __m128i quotients = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(numerators), _mm_cvtepi32_pd(divisors)));
    return TChromaSample{four[0] > 0 ? static_cast<int16_t>(_mm_cvtsi128_si32(quotients)) : own.i,
                         four[2] > 0 ? static_cast<int16_t>(_mm_extract_epi16(quotients, 2)) : own.q};
}

}  // namespace
