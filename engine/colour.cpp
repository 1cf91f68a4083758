#include "engine/colour.h"

namespace {
// Pass 3's sums are defined to wrap at 32 bits; unsigned arithmetic makes the wrap well-defined.
int32_t Wrapped(uint32_t v) { return static_cast<int32_t>(v); }

uint8_t ClampByte(int32_t v) { return v < 0 ? 0 : v > 255 ? 255 : static_cast<uint8_t>(v); }
}  // namespace

void RgbToYiq(const VFBitmap& src, int32_t w, int32_t h, uint8_t* luma, TChromaSample* chroma) {
    const uint8_t* p = static_cast<const uint8_t*>(src.data);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x, p += 4) {
            const int32_t b = p[0], g = p[1], r = p[2];
            *luma++ = static_cast<uint8_t>((19595 * r + 38470 * g + 7471 * b) >> 16);
            // Arithmetic shifts: the floor of the quotient by 2^16.
            chroma->i = static_cast<int16_t>((39059 * r - 17957 * g - 21103 * b) >> 16);
            chroma->q = static_cast<int16_t>((13894 * r - 34275 * g + 20382 * b) >> 16);
            ++chroma;
        }
        p += src.modulo;
    }
}

void YiqToRgb(const uint8_t* luma, const TChromaSample* chroma, int32_t w, int32_t h, const VFBitmap& dst) {
    uint8_t* p = static_cast<uint8_t*>(dst.data);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x, p += 4, ++chroma) {
            const uint32_t base = uint32_t(*luma++) << 16;
            const uint32_t i = static_cast<uint32_t>(int32_t(chroma->i));
            const uint32_t q = static_cast<uint32_t>(int32_t(chroma->q));
            const int32_t r = Wrapped(base + 62652u * i + 40698u * q) >> 16;
            const int32_t g = Wrapped(base - 17826u * i - 42402u * q) >> 16;
            const int32_t b = Wrapped(base - 72417u * i + 111542u * q) >> 16;
            p[0] = ClampByte(b);
            p[1] = ClampByte(g);
            p[2] = ClampByte(r);
        }
        p += dst.modulo;
    }
}
