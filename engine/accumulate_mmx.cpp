// AccumulateMMX: the accumulator on the MMX unit. It must give the bits of AccumulateLaneModel for
// every window of at least one row and one column; WindowTotalsMMX is its loop, given the bound.
//
// Lanes, low to high: I, Q, count of I, count of Q, the order of TWindowSums.
#include <mmintrin.h>

#include <cstring>

#include "engine/accumulate.h"
#include "engine/similarity.h"

#define MMX_CODE __attribute__((target("mmx")))

MMX_CODE TWindowSums WindowTotalsMMX(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                                     int32_t m, TChromaSample centre) {
    // The component passes when it lies in centre - m .. centre + m.
    if (m < 0) return TWindowSums{0, 0, 0, 0};  // nothing passes
    // The bounds saturate at the 16-bit range, which no sample leaves, so the range test is exact
    // for every sample; an m above 32767 is added in two saturating steps, which saturate as one would.
    const __m64 centreLanes = _mm_set_pi16(0, 0, centre.q, centre.i);
    const __m64 near = _mm_set1_pi16(static_cast<int16_t>(m < 32767 ? m : 32767));
    const __m64 rest = _mm_set1_pi16(static_cast<int16_t>(m < 32767 ? 0 : m - 32767));
    const __m64 low = _mm_subs_pi16(_mm_subs_pi16(centreLanes, near), rest);
    const __m64 high = _mm_adds_pi16(_mm_adds_pi16(centreLanes, near), rest);
    // v lies in low .. high exactly when v - low, wrapped and read unsigned, is at most high - low;
    // the signed comparison reads both with 2^15 added, which wrapped is low taken 2^15 lower.
    const __m64 bias = _mm_set1_pi16(-32768);
    const __m64 biasedLow = _mm_sub_pi16(low, bias);
    const __m64 biasedWidth = _mm_sub_pi16(_mm_sub_pi16(high, low), bias);
    const __m64 countOnes = _mm_set_pi16(1, 1, 0, 0);
    __m64 total = _mm_setzero_si64();

    const unsigned char* row = reinterpret_cast<const unsigned char*>(first);
    // Both loops run their body before they test their counter.
    int32_t y = rows;
    for (;;) {
        const unsigned char* sample = row;
        int32_t x = columns;
        do {
            int32_t raw;
            std::memcpy(&raw, sample, sizeof raw);
            const __m64 v = _mm_cvtsi32_si64(raw);
            const __m64 fails = _mm_cmpgt_pi16(_mm_sub_pi16(v, biasedLow), biasedWidth);
            // Each count lane takes its component's verdict: (I, Q, I, Q).
            const __m64 failMask = _mm_unpacklo_pi32(fails, fails);
            total = _mm_add_pi16(total, _mm_andnot_si64(failMask, _mm_or_si64(v, countOnes)));
            sample += sizeof(TChromaSample);
        } while (--x > 0);
        if (--y <= 0) break;
        row += stride;
    }

    // The record is the image of the word, lane by lane. Its halves are read out of the register:
    // copying the word itself into the record made MinGW's build keep the total in memory and store
    // and reload it on every sample.
    const uint32_t sumLanes = static_cast<uint32_t>(_mm_cvtsi64_si32(total));
    const uint32_t countLanes = static_cast<uint32_t>(_mm_cvtsi64_si32(_mm_srli_si64(total, 32)));
    return TWindowSums{Wrap16(sumLanes), Wrap16(sumLanes >> 16), Wrap16(countLanes), Wrap16(countLanes >> 16)};
}

MMX_CODE void AccumulateMMX(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns,
                            int32_t stride, int32_t limitSq, TChromaSample centre) {
    // d * d <= limitSq is |d| <= m. The record need not be 8-byte aligned.
    const TWindowSums totals = WindowTotalsMMX(first, rows, columns, stride, LargestDifferenceAtMost(limitSq), centre);
    std::memcpy(sums, &totals, sizeof *sums);
}

MMX_CODE void EmptyMMXState() { _mm_empty(); }
