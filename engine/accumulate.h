// The chroma sample, the window totals, and the routines that total one window: the accumulators
// (TAccumulateProc, given limitSq: AccumulatePlain here, AccumulateMMX in engine/x86) and the
// engine's window kernels (TWindowTotalsProc, given the test's bound), with their C references.
#pragma once

#include <cstdint>

// One pixel's chroma: I then Q, signed 16-bit each, 32 bits together.
struct TChromaSample {
    int16_t i;
    int16_t q;
};

// Totals of one window: the image of one 64-bit word of four 16-bit lanes. Additions wrap at 16 bits.
struct TWindowSums {
    int16_t sumI;
    int16_t sumQ;
    int16_t countI;
    int16_t countQ;
};

static_assert(sizeof(TChromaSample) == 4);
static_assert(sizeof(TWindowSums) == 8);

// A total taken modulo 2^16, as the fields of TWindowSums keep it.
inline int16_t Wrap16(uint32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }

// sums: read and written; first: the window's top-left sample; rows, columns: its size;
// stride: bytes from one row's first sample to the next row's; limitSq: the similarity limit;
// centre: the pixel's own sample.
typedef void (*TAccumulateProc)(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns,
                                int32_t stride, int32_t limitSq, TChromaSample centre);

// Exact test (d * d < limitSq); adds the window's totals to what sums holds; an empty window leaves it.
void AccumulatePlain(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns,
                     int32_t stride, int32_t limitSq, TChromaSample centre);

// The readable model of AccumulateMMX (engine/x86/kernels.h) that it must match bit for bit:
// plain C++, one sample at a time, no vector registers. The test is exact (d * d <= limitSq); the
// totals are 16-bit lanes that wrap, stored over the record, and a window given no rows or no
// columns is taken as one row or one column, as the MMX loops test their counters after the body.
void AccumulateLaneModel(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns,
                         int32_t stride, int32_t limitSq, TChromaSample centre);

// The engine's per-pixel window kernels, given the test's bound m (engine/similarity.h) that
// SmoothChroma works out once per frame instead of limitSq: the totals of a window of at least one
// row and one column whose components pass when |d| <= m; none passes when m is negative. With
// LargestDifferenceAtMost(limitSq) the result is AccumulateLaneModel's; with
// LargestDifferenceBelow(limitSq), what AccumulatePlain adds to a record of zeros. Every kernel of
// this type (engine/x86/kernels.h) gives WindowTotals_c's bits.
typedef TWindowSums (*TWindowTotalsProc)(const TChromaSample* first, int32_t rows, int32_t columns,
                                         int32_t stride, int32_t m, TChromaSample centre);

// The reference: plain C++, one sample at a time.
TWindowSums WindowTotals_c(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride, int32_t m,
                           TChromaSample centre);
