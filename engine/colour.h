// Passes 1 and 3 of a frame: RGB to Y, I, Q and back, in 16.16 fixed point.
#pragma once

#include <cstdint>

#include "engine/accumulate.h"
#include "host/vdfilter.h"

// Pass 1: reads the first three bytes of every pixel of src (w by h, rows followed by src.modulo
// bytes) into luma and chroma, one cell per pixel, rows without gaps.
void RgbToYiq(const VFBitmap& src, int32_t w, int32_t h, uint8_t* luma, TChromaSample* chroma);

// Pass 3: writes blue, green and red of every pixel of dst (w by h); the fourth byte and the
// modulo bytes are left as they are.
void YiqToRgb(const uint8_t* luma, const TChromaSample* chroma, int32_t w, int32_t h, const VFBitmap& dst);
