// The kernel record: every routine the engine runs on a frame, one set per instruction set
// (engine/x86/dispatch.h gives the sets for x86 processors). Each routine has the contract and the
// bits of its C reference; the engine calls only what the record names, so a caller picks the set
// once and hands it down. Kernels see pointers, counts and the engine's plain records only.
#pragma once

#include <cstdint>

#include "engine/accumulate.h"
#include "engine/colour.h"
#include "engine/histogram_smooth.h"

// One output row handed to a fast row driver.
struct TSmoothRow {
    TChromaSample* out;              // the output row, column 0
    const TChromaSample* centre;     // the same row of the input plane: each pixel's own sample
    const TChromaSample* windowTop;  // the first row of the row's windows in the input plane, column 0
    int32_t width;                   // samples in a row
    int32_t rows;                    // rows in each window
    int32_t stride;                  // bytes from one window row to the next
    int32_t radius;                  // a window spans columns j - radius .. j + radius, cut at the row's ends
    int32_t bound;                   // the test's m (engine/similarity.h): |d| <= m passes; none when negative
};

// A fast row driver smooths a whole row, many pixels at a time, with the results the per-pixel
// path gives (SmoothPixel with a kernel of the same bound), in the same bands for windows of more
// than kMaxBandSamples samples. Pixels whose windows are cut at the row's ends take vector lanes
// too, the columns outside the row masked. It returns 1 when it wrote every pixel of the row once,
// and 0, writing nothing, when it leaves the row to the per-pixel path (a row narrower than a
// vector, no rows, a negative radius).
typedef int32_t (*TSmoothRowProc)(const TSmoothRow& row);

struct TEngineKernels {
    const char* name;                // the instruction set, as the kernels' suffix names it: "c", "sse2"
    TWindowTotalsProc totals;        // one window's totals: the per-pixel path
    TSmoothRowProc rows;             // whole rows at a time, or null: every pixel through `totals`
    TRgbToYiqRowProc rgbToYiqRow;    // pass 1
    TYiqToRgbRowProc yiqToRgbRow;    // pass 3
    void (*finishPlane)();           // null, or what must follow a smoothed plane (EMMS after the MMX unit)
    THistogramRowProc histogramRow;  // the histogram path's rows (engine/histogram_smooth.h)
    int32_t histogramFrom;           // the set's break-even: the diameter from which that path is faster
    // Null, or what brackets a frame where the kernels need a processor state of their own (the
    // x86 SSE sets: their MXCSR, engine/x86/float_state.h): enterFrame sets it and returns the
    // caller's, which leaveFrame puts back. No destructor does it: that would bring the C++
    // unwinder, and with it a threading runtime, into the product.
    uint32_t (*enterFrame)();
    void (*leaveFrame)(uint32_t caller);
};
