// The window kernel on the MMX unit and AccumulateMMX around it. They must give the bits of
// WindowTotals_c and AccumulateLaneModel for every window of at least one row and one column.
//
// Lanes, low to high: I, Q, count of I, count of Q, the order of TWindowSums.
#define CHROMELT_TARGET __attribute__((target("mmx")))
#include <mmintrin.h>

#include <cstring>

#include "engine/similarity.h"
#include "engine/x86/kernels.h"
#include "engine/x86/range_test_template.h"
#include "engine/x86/vec.h"

CHROMELT_TARGET TWindowSums WindowTotals_mmx(const TChromaSample* first, int32_t rows, int32_t columns,
                                             int32_t stride, int32_t m, TChromaSample centre) {
    if (m < 0) return TWindowSums{0, 0, 0, 0};  // nothing passes
    const RangeTest<VecMmx> test = RangeTest<VecMmx>::Make(VecMmx::Splat32(SampleBits(centre)), m);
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
            const __m64 fails = test.Fails(v);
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

CHROMELT_TARGET void AccumulateMMX(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns,
                                   int32_t stride, int32_t limitSq, TChromaSample centre) {
    // d * d <= limitSq is |d| <= m. The record need not be 8-byte aligned.
    const TWindowSums totals =
        WindowTotals_mmx(first, rows, columns, stride, LargestDifferenceAtMost(limitSq), centre);
    std::memcpy(sums, &totals, sizeof *sums);
}

CHROMELT_TARGET void EmptyMMXState() { _mm_empty(); }
