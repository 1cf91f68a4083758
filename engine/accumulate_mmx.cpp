// AccumulateMMX: the 16-bit lane accumulator on the MMX unit. It must give the bits of
// AccumulateLaneModel for every window of at least one row and one column.
//
// Lanes, low to high: I, Q, count of I, count of Q, the order of TWindowSums.
#include <mmintrin.h>

#include <cstring>

#include "engine/accumulate.h"

#define MMX_CODE __attribute__((target("mmx")))

MMX_CODE void AccumulateMMX(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns,
                            int32_t stride, int32_t limitSq, TChromaSample centre) {
    // The count lanes of the centre are 0, so their difference is the 1 of each sample.
    const __m64 centreLanes = _mm_set_pi16(0, 0, centre.q, centre.i);
    const __m64 countOnes = _mm_set_pi16(1, 1, 0, 0);
    const __m64 limit = _mm_set1_pi16(static_cast<int16_t>(static_cast<uint16_t>(limitSq)));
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
            const __m64 v = _mm_or_si64(_mm_cvtsi32_si64(raw), countOnes);
            const __m64 e = _mm_sub_pi16(v, centreLanes);
            const __m64 fails = _mm_cmpgt_pi16(_mm_mullo_pi16(e, e), limit);
            // Each count lane takes its component's verdict: (I, Q, I, Q).
            const __m64 failMask = _mm_unpacklo_pi32(fails, fails);
            total = _mm_add_pi16(total, _mm_andnot_si64(failMask, v));
            sample += sizeof(TChromaSample);
        } while (--x > 0);
        if (--y <= 0) break;
        row += stride;
    }

    // The record is the image of the word; it need not be 8-byte aligned.
    std::memcpy(sums, &total, sizeof *sums);
}

MMX_CODE void EmptyMMXState() { _mm_empty(); }
