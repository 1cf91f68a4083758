// Passes 1 and 3 for processors with SSE2: the bytes of RgbToYiqRow_c and YiqToRgbRow_c.
#define CHROMELT_TARGET __attribute__((target("sse2")))
#include "engine/x86/colour_template.h"
#include "engine/x86/kernels.h"

void RgbToYiqRow_sse2(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma) {
    RgbToYiqRowT<VecSse2>(bgra, w, luma, chroma);
}

void YiqToRgbRow_sse2(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra) {
    YiqToRgbRowT<VecSse2>(luma, chroma, w, bgra);
}
