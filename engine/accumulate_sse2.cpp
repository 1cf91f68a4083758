// The window kernels and row drivers for processors with SSE2; engine/simd_kernels.h says what
// each must match.
#define CHROMELT_TARGET __attribute__((target("sse2")))
#include "engine/simd_accumulate.h"

// Must not be called before the processor is known to have SSE2; there is no fallback here.
void AccumulateLane_sse2(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                         int32_t limitSq, TChromaSample centre) {
    AccumulateLaneT<VecSse2>(sums, first, rows, columns, stride, limitSq, centre);
}

void AccumulatePlain_sse2(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                          int32_t limitSq, TChromaSample centre) {
    // The AVX2 kernel runs this same template over VecAvx2, so an edit to the template changes
    // both.
    AccumulatePlainT<VecSse2>(sums, first, rows, columns, stride, limitSq, centre);
}

int32_t SmoothRowLane_sse2(const TSmoothRow& row) { return SmoothRowLaneT<VecSse2>(row); }

// The result is the template's own, handed back unchanged.
int32_t SmoothRowPlain_sse2(const TSmoothRow& row) { return SmoothRowPlainT<VecSse2>(row); }
