// The x86 kernels, one set per instruction set (the suffix names it). Each has the contract of its
// C reference in engine/accumulate.h, engine/colour.h or engine/kernels.h and gives its results bit
// for bit, for every input; the tests hold every kernel to its reference. Call a kernel only on a
// processor that has its instruction set; engine/x86/dispatch.cpp gathers them into sets.
#pragma once

#include <cstdint>

#include "engine/accumulate.h"
#include "engine/colour.h"
#include "engine/kernels.h"

// WindowTotals_c's results for every window of at least one row and one column and every bound.
// The MMX kernel leaves the MMX state in use (EmptyMMXState hands it back); the others use no MMX
// register.
TWindowSums WindowTotals_mmx(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride, int32_t m,
                             TChromaSample centre);
TWindowSums WindowTotals_sse2(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride, int32_t m,
                              TChromaSample centre);
TWindowSums WindowTotals_avx2(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride, int32_t m,
                              TChromaSample centre);
TWindowSums WindowTotals_avx512(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                                int32_t m, TChromaSample centre);

// The row drivers (TSmoothRowProc); the bound makes either test.
int32_t SmoothRow_sse2(const TSmoothRow& row);
int32_t SmoothRow_avx2(const TSmoothRow& row);
int32_t SmoothRow_avx512(const TSmoothRow& row);

// The bytes of RgbToYiqRow_c and YiqToRgbRow_c for every row.
void RgbToYiqRow_sse2(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma);
void RgbToYiqRow_avx2(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma);
void RgbToYiqRow_avx512(const uint8_t* bgra, int32_t w, uint8_t* luma, TChromaSample* chroma);
void YiqToRgbRow_sse2(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra);
void YiqToRgbRow_avx2(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra);
void YiqToRgbRow_avx512(const uint8_t* luma, const TChromaSample* chroma, int32_t w, uint8_t* bgra);

// HistogramRow_c's results (engine/histogram_smooth.h) for every row.
void HistogramRow_sse2(const THistogramRow& row);
void HistogramRow_avx2(const THistogramRow& row);
void HistogramRow_avx512(const THistogramRow& row);

// The accumulator on the MMX unit (TAccumulateProc): the at-most test (d * d <= limitSq, the
// equality counted) in four 16-bit lanes (I, Q and their counts) that wrap, giving
// AccumulateLaneModel's bits; stores the window's totals over sums. Needs at least one row and one
// column. Leaves the MMX state in use.
void AccumulateMMX(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns,
                   int32_t stride, int32_t limitSq, TChromaSample centre);

// EMMS: hands the registers the MMX kernels used back to the x87 unit. Once per plane, after the
// last call.
void EmptyMMXState();
