// Milliseconds per frame of the whole filter (FilterStart once, FilterRun per frame) with each
// accumulator, on noisy 720 by 576 frames at diameter 11 and threshold 200.
//   engine_bench [frames]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/filter_data.h"
#include "engine/pipeline.h"

namespace {
// Times a table of configurations on one shared pair of bitmaps and prints each time as a ratio to
// the first row's. Each row gets a fresh zeroed TFilterData, so no filter settings carry over
// between rows. main's vectors own the pixels and the bitmaps only point into them, so the vectors
// must outlive every run.
struct TMeasure {
    const char* name;
    TAccumulateProc accumulate;
    uint8_t interlaced;
};

double MillisecondsPerFrame(const TMeasure& m, VFBitmap& src, VFBitmap& dst, int frames) {
    TFilterData fd{};
    fd.accumulate = m.accumulate;
    fd.diameter = 11;
    fd.threshold = 200;
    fd.interlaced = m.interlaced;
    FilterActivation fa{};
    fa.filter_data = &fd;
    fa.src = &src;
    fa.dst = &dst;
    const FilterFunctions ff{};
    // A nonzero start result gives -1 in place of a time, with no run and no FilterEnd.
    if (FilterStart(&fa, &ff) != 0) return -1;
    FilterRun(&fa, &ff);  // warm-up
    double best = 1e30;
    for (int k = 0; k < frames; ++k) {
        const auto t0 = std::chrono::steady_clock::now();
        FilterRun(&fa, &ff);
        const auto t1 = std::chrono::steady_clock::now();
        // Interruptions only lengthen a frame, so the minimum is the steadiest figure.
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    FilterEnd(&fa, &ff);
    return best;
}
}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number parses as 0 and is raised to 1, so the timing loop runs at least
    // once.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int32_t w = 720, h = 576;
    std::vector<uint8_t> in(size_t(w) * h * 4), out(in.size());
    // The fixed seed gives every run the same noise.
    std::mt19937 rng(1);
    for (uint8_t& b : in) b = static_cast<uint8_t>(rng());
    VFBitmap src{}, dst{};
    src.data = in.data();
    dst.data = out.data();
    src.w = dst.w = w;
    src.h = dst.h = h;

    const TMeasure measures[] = {{"AccumulateMMX", AccumulateMMX, 0}, {"AccumulatePlain", AccumulatePlain, 0},
                                 {"AccumulateMMX, interlaced", AccumulateMMX, 1},
                                 {"AccumulatePlain, interlaced", AccumulatePlain, 1}};
    std::printf("%dx%d, diameter 11, threshold 200, noisy frames; best of %d\n", w, h, frames);
    double first = 0;
    for (const TMeasure& m : measures) {
        const double ms = MillisecondsPerFrame(m, src, dst, frames);
        // Row one sets the divisor: 6 ms after a first 4 ms prints 1.50x, meaning slower.
        if (first == 0) first = ms;
        std::printf("  %-28s %8.2f ms/frame  %5.2fx AccumulateMMX\n", m.name, ms, ms / first);
    }
    return 0;
}
