// Passes 1 and 3 written once over a vector width (engine/x86/vec.h), one vector element per pixel,
// bit for bit the integer formulas of engine/colour.cpp. The includer defines CHROMELT_TARGET first
// (see engine/x86/smooth_template.h). A row's last pixels that fill no vector go through the C row
// kernel itself.
//
// The 16.16 coefficients go through the 16-bit multiply-add, two pixel components at a time; a
// coefficient outside the signed 16-bit range is taken as its low 16 bits and the multiple of 2^16
// it lost is added back as a shifted component. All 32-bit sums wrap as the formulas define.
#pragma once

#ifndef CHROMELT_TARGET
#error "define CHROMELT_TARGET as the instruction set's target attribute before including this file"
#endif

#include "engine/colour.h"
#include "engine/x86/vec.h"

namespace {

// Two 16-bit coefficients in one 32-bit element, the first in the low half.
constexpr uint32_t Pair(int32_t low, int32_t high) { return uint32_t(uint16_t(low)) | uint32_t(uint16_t(high)) << 16; }

template <class T>
CHROMELT_TARGET void RgbToYiqRowT(const uint8_t* line, int32_t w, uint8_t* luma, TChromaSample* chroma) {
    typedef typename T::V V;
    constexpr int32_t K = T::kSamples;
    const V lowBytes = T::Splat32(0x000000ff), blueRed = T::Splat32(0x00ff00ff), red = T::Splat32(0x00ff0000);
    const V high = T::Splat32(0xffff0000);
    // (blue, red) and (green, 0) against each output's weights.
    const V yBR = T::Splat32(Pair(7471, 19595)), yG = T::Splat32(Pair(38470 - 65536, 0));
    const V iBR = T::Splat32(Pair(-21103, 39059 - 65536)), iG = T::Splat32(Pair(-17957, 0));
    const V qBR = T::Splat32(Pair(20382, 13894)), qG = T::Splat32(Pair(-34275 + 65536, 0));
    int32_t x = 0;
    for (; x + K <= w; x += K) {
        const V px = T::Load(line + 4 * x);
        const V br = T::And(px, blueRed);
        const V g = T::And(T::template ShiftRight32<8>(px), lowBytes);
        const V g16 = T::template ShiftLeft32<16>(g);
        const V sumY = T::Add32(T::Add32(T::MulAdd16(br, yBR), T::MulAdd16(g, yG)), g16);
        const V sumI = T::Add32(T::Add32(T::MulAdd16(br, iBR), T::MulAdd16(g, iG)), T::And(px, red));
        const V sumQ = T::Sub32(T::Add32(T::MulAdd16(br, qBR), T::MulAdd16(g, qG)), g16);
        T::StoreLowBytes(luma + x, T::template ShiftRight32<16>(sumY));
        // I is bits 16..31 of its sum, Q those of its own, already in the high half.
        T::Store(chroma + x, T::Or(T::template ShiftRight32<16>(sumI), T::And(sumQ, high)));
    }
    if (x < w) RgbToYiqRow_c(line + 4 * x, w - x, luma + x, chroma + x);
}

// A 16.16 sum shifted down is a signed 16-bit value, sign-extended to 32 bits; clamped as two 16-bit
// lanes, the value goes to 0 .. 255 and its extension to 0.
template <class T>
CHROMELT_TARGET typename T::V Clamped(typename T::V sum) {
    return T::Min16(T::Max16(T::template ShiftRightArith32<16>(sum), T::Zero()), T::Splat32(255));
}

template <class T>
CHROMELT_TARGET void YiqToRgbRowT(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* line) {
    typedef typename T::V V;
    constexpr int32_t K = T::kSamples;
    const V high = T::Splat32(0xffff0000), fourth = T::Splat32(0xff000000);
    const V kR = T::Splat32(Pair(62652 - 65536, 40698 - 65536));
    const V kG = T::Splat32(Pair(-17826, -42402 + 65536));
    const V kB = T::Splat32(Pair(-72417 + 65536, 111542 - 131072));
    int32_t x = 0;
    for (; x + K <= w; x += K) {
        const V base = T::LoadBytesHigh(luma + x);  // Y times 2^16
        const V s = T::Load(chroma + x);
        const V i16 = T::template ShiftLeft32<16>(s);  // I times 2^16, modulo 2^32
        const V q16 = T::And(s, high);                 // Q times 2^16, modulo 2^32
        const V r = T::Add32(T::Add32(base, T::MulAdd16(s, kR)), T::Add32(i16, q16));
        const V g = T::Sub32(T::Add32(base, T::MulAdd16(s, kG)), q16);
        const V b = T::Add32(T::Sub32(T::Add32(base, T::MulAdd16(s, kB)), i16), T::Add32(q16, q16));
        uint8_t* p = line + 4 * x;
        const V rgb = T::Or(T::Or(Clamped<T>(b), T::template ShiftLeft32<8>(Clamped<T>(g))),
                            T::template ShiftLeft32<16>(Clamped<T>(r)));
        T::Store(p, T::Or(rgb, T::And(T::Load(p), fourth)));
    }
    if (x < w) YiqToRgbRow_c(luma + x, chroma + x, w - x, line + 4 * x);
}

}  // namespace
