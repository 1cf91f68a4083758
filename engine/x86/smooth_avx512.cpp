// The window kernel and row driver for processors with AVX-512BW and VL; engine/x86/kernels.h says
// what each must match.
#define CHROMELT_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
#include "engine/x86/kernels.h"
#include "engine/x86/smooth_template.h"

TWindowSums WindowTotals_avx512(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                                int32_t m, TChromaSample centre) {
    return WindowTotalsT<VecAvx512>(first, rows, columns, stride, m, centre);
}

int32_t SmoothRow_avx512(const TSmoothRow& row) { return SmoothRowT<VecAvx512>(row); }
