// Passes 1 and 3 for processors with AVX-512BW and VL: the bytes of RgbToYiqRow_c and YiqToRgbRow_c.
#define CHROMELT_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl")))
#include "engine/x86/colour_template.h"
#include "engine/x86/kernels.h"

void RgbToYiqRow_avx512(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma) {
    RgbToYiqRowT<VecAvx512>(bgra, w, luma, chroma);
}

void YiqToRgbRow_avx512(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra) {
    YiqToRgbRowT<VecAvx512>(luma, chroma, w, bgra);
}
