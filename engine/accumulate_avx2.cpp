// The window kernels and row drivers for processors with AVX2; engine/simd_kernels.h says what
// each must match.
#define CHROMELT_TARGET __attribute__((target("avx2")))
#include "engine/simd_accumulate.h"

// Nothing here checks the processor, so the caller must already know that it has AVX2.
void AccumulateLane_avx2(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                         int32_t limitSq, TChromaSample centre) {
    // The arithmetic lives in the shared template, so a change there reaches the SSE2 kernel too.
    AccumulateLaneT<VecAvx2>(sums, first, rows, columns, stride, limitSq, centre);
}

void AccumulatePlain_avx2(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                          int32_t limitSq, TChromaSample centre) {
    AccumulatePlainT<VecAvx2>(sums, first, rows, columns, stride, limitSq, centre);
}

// The row drivers return the template's result untouched.
int32_t SmoothRowLane_avx2(const TSmoothRow& row) { return SmoothRowLaneT<VecAvx2>(row); }

int32_t SmoothRowPlain_avx2(const TSmoothRow& row) { return SmoothRowPlainT<VecAvx2>(row); }
