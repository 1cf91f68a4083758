/*
 * Converts pixels between interleaved blue, green and red bytes and separate luma and chroma
 * planes. The frame loops hand each row to the kernel they were given. Between rows the pixel
 * pointer also skips the padding, while the planes advance by exactly w cells.
 */
#include "engine/colour.h"

#include <cstddef>

namespace {
// Pass 3's sums are defined to wrap at 32 bits; unsigned arithmetic makes the wrap well-defined.
int32_t Wrapped(uint32_t v) { return static_cast<int32_t>(v); }

uint8_t ClampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }

ptrdiff_t RowBytes(int32_t w, ptrdiff_t modulo) { return 4 * ptrdiff_t(w) + modulo; }
}  // namespace

void RgbToYiqRow_c(const uint8_t* p, int32_t w, uint8_t* luma, TChromaSample* chroma) {
    for (int32_t x = 0; x < w; ++x, p += 4) {
        const int32_t b = p[0], g = p[1], r = p[2];
        // The weights sum to 65536, so a grey keeps its value exactly: 255 gives 255.
        luma[x] = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b) >> 16);
        // Arithmetic shifts: the floor of the quotient by 2^16.
        chroma[x].i = static_cast<int16_t>((39059 * r - 17957 * g - 21103 * b) >> 16);
        chroma[x].q = static_cast<int16_t>((13894 * r - 34275 * g + 20382 * b) >> 16);
    }
}

void YiqToRgbRow_c(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* p) {
    for (int32_t x = 0; x < w; ++x, p += 4) {
        const uint32_t base = uint32_t(luma[x]) << 16;
        // Sign extension comes first, so a negative sample multiplies modulo 2^32 as its signed
        // value would.
        const uint32_t i = static_cast<uint32_t>(int32_t(chroma[x].i));
        const uint32_t q = static_cast<uint32_t>(int32_t(chroma[x].q));
        // Luma 255 with I = 151 and Q = 0 gives 399 here, which the clamp brings down to 255.
        const int32_t r = Wrapped(base + 62652u * i + 40698u * q) >> 16;
        const int32_t g = Wrapped(base - 17826u * i - 42402u * q) >> 16;
        const int32_t b = Wrapped(base - 72417u * i + 111542u * q) >> 16;
        p[0] = ClampByte(b);
        p[1] = ClampByte(g);
        p[2] = ClampByte(r);
    }
}

void RgbToYiq(const uint8_t* bgra, ptrdiff_t modulo, int32_t w, int32_t h, uint8_t* luma, TChromaSample* chroma,
              TRgbToYiqRowProc row) {
    if (w <= 0) return;
    for (int32_t y = 0; y < h; ++y, bgra += RowBytes(w, modulo), luma += w, chroma += w) row(bgra, w, luma, chroma);
}

void YiqToRgb(const uint8_t* luma, const TChromaSample* chroma, int32_t w, int32_t h, uint8_t* bgra, ptrdiff_t modulo,
              TYiqToRgbRowProc row) {
    if (w <= 0) return;
    for (int32_t y = 0; y < h; ++y, bgra += RowBytes(w, modulo), luma += w, chroma += w) row(luma, chroma, w, bgra);
}
