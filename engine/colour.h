// Passes 1 and 3 of a frame: RGB to Y, I, Q and back, in 16.16 fixed point. A row kernel converts
// one row; the plane loops here carry it over the rows and their padding, for every kernel alike.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/accumulate.h"

// Pass 1 on one row: reads the first three bytes of each of w pixels at bgra (blue, green, red,
// fourth) into luma and chroma, one cell per pixel.
typedef void (*TRgbToYiqRowProc)(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma);
// Pass 3 on one row: writes blue, green and red of each of w pixels at bgra; the fourth bytes are
// left as they are.
typedef void (*TYiqToRgbRowProc)(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra);

// The chroma pass 1 yields, for every colour. Each of I and Q is a linear form in R, G and B shifted
// right arithmetically, so its extremes over 0..255 on each channel lie at corners of the colour
// cube: the positive weights at 255 and the negative ones at 0 give the largest value, the reverse
// the smallest. The assertions below work both out; a test runs every colour through the kernels.
constexpr int32_t kColourIMin = -152, kColourIMax = 151;
constexpr int32_t kColourQMin = -134, kColourQMax = 133;
static_assert(((39059 * 0 - 17957 * 255 - 21103 * 255) >> 16) == kColourIMin);
static_assert(((39059 * 255 - 17957 * 0 - 21103 * 0) >> 16) == kColourIMax);
static_assert(((13894 * 0 - 34275 * 255 + 20382 * 0) >> 16) == kColourQMin);
static_assert(((13894 * 255 - 34275 * 0 + 20382 * 255) >> 16) == kColourQMax);

// The readable row kernels that every faster one must match byte for byte.
void RgbToYiqRow_c(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma);
void YiqToRgbRow_c(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra);

// Pass 1 over a w by h frame whose rows are each followed by modulo bytes, into planes without gaps.
void RgbToYiq(const uint8_t* bgra, ptrdiff_t modulo, int32_t w, int32_t h, uint8_t* luma, TChromaSample* chroma,
              TRgbToYiqRowProc row = RgbToYiqRow_c);
// Pass 3 over a w by h frame; the fourth bytes and the modulo bytes are left as they are.
void YiqToRgb(const uint8_t* luma, const TChromaSample* chroma, int32_t w, int32_t h, uint8_t* bgra, ptrdiff_t modulo,
              TYiqToRgbRowProc row = YiqToRgbRow_c);
