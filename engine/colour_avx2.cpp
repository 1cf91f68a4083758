// Passes 1 and 3 for processors with AVX2: the bytes of RgbToYiq and YiqToRgb.
#define CHROMELT_TARGET __attribute__((target("avx2")))
#include "engine/simd_colour.h"

void RgbToYiq_avx2(const VFBitmap& src, int32_t w, int32_t h, uint8_t* luma, TChromaSample* chroma) {
    RgbToYiqT<VecAvx2>(src, w, h, luma, chroma);
}

void YiqToRgb_avx2(const uint8_t* luma, const TChromaSample* chroma, int32_t w, int32_t h, const VFBitmap& dst) {
    YiqToRgbT<VecAvx2>(luma, chroma, w, h, dst);
}
