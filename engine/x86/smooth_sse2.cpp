// The window kernel and row driver for processors with SSE2; engine/x86/kernels.h says what
// each must match.
#define CHROMELT_TARGET __attribute__((target("sse2")))
#include "engine/x86/kernels.h"
#include "engine/x86/smooth_template.h"

TWindowSums WindowTotals_sse2(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride, int32_t m,
                              TChromaSample centre) {
    return WindowTotalsT<VecSse2>(first, rows, columns, stride, m, centre);
}

int32_t SmoothRow_sse2(const TSmoothRow& row) { return SmoothRowT<VecSse2>(row); }
