// The smoothing as the engine runs it, and as its definition says it must come out: SmoothChroma on
// a plane with sentinels and guard samples, and each pixel's window written out from its definition
// row by row and column by column, with 64-bit totals.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/accumulate.h"
#include "engine/smooth.h"
#include "engine/smooth_frame.h"
#include "engine/x86/dispatch.h"
#include "tests/support/engine_records.h"

constexpr int32_t kGuardSamples = 9;  // samples after an output plane that nothing may write
const TChromaSample kSentinel = {0x5A5A, -0x5A5B};

// SmoothChroma over a w by h plane with the given kernels (by default the set the processor runs
// best). The output starts as the sentinel, so unwritten samples show; *guarded tells whether the
// samples after the plane kept it.
inline std::vector<TChromaSample> Smooth(const TSmoothParams& params, int32_t w, int32_t h,
                                         const std::vector<TChromaSample>& in, bool* guarded = nullptr,
                                         const TEngineKernels& kernels = EngineKernels()) {
    std::vector<TChromaSample> out(in.size() + kGuardSamples, kSentinel);
    SmoothChroma(params, kernels, w, h, in.data(), out.data());
    const bool intact =
        std::all_of(out.end() - kGuardSamples, out.end(), [](TChromaSample s) { return s == kSentinel; });
    if (guarded) *guarded = intact;
    out.resize(in.size());
    return out;
}

// Calls visit(index) for each plane index of the window of pixel (i, j), in memory order, worked
// out from the window's definition row by row and column by column. Only rows within the diameter
// of the pixel, and columns within the radius, can belong.
template <typename Visit>
void ForEachInWindow(const TSmoothParams& fd, int32_t w, int32_t h, int32_t i, int32_t j, Visit visit) {
    const int64_t r = fd.radius, d = fd.diameter;
    const int64_t rowReach = std::min<int64_t>(std::abs(d) + 1, h), columnReach = std::min<int64_t>(std::abs(r), w);
    for (int64_t y = std::max<int64_t>(0, i - rowReach); y <= std::min<int64_t>(h - 1, i + rowReach); ++y) {
        bool inside = false;
        if (!fd.interlaced) {
            inside = r >= 0 && std::abs(y - i) <= r;
        } else if (d >= 1) {
            const int64_t top = i - d + 1 < 0 ? (i & 1) : i - d + 1;
            inside = y >= top && y <= i + d - 1 && (y - top) % 2 == 0;
        }
        if (!inside) continue;
        for (int64_t x = std::max<int64_t>(0, j - columnReach); x <= std::min<int64_t>(w - 1, j + columnReach); ++x) {
            if (r >= 0 && std::abs(x - j) <= r) visit(y * w + x);
        }
    }
}

inline std::vector<int64_t> ExpectedWindow(const TSmoothParams& fd, int32_t w, int32_t h, int32_t i, int32_t j) {
    std::vector<int64_t> window;
    ForEachInWindow(fd, w, h, i, j, [&](int64_t k) { window.push_back(k); });
    return window;
}

// The smoothing of row i written out plainly: a component passes when its exact squared difference
// is below limitSq or at most limitSq, as the parameters' test says; the averages come from 64-bit
// totals.
inline std::vector<TChromaSample> ReferenceSmoothRow(const TSmoothParams& fd, int32_t w, int32_t h,
                                                     const std::vector<TChromaSample>& in, int32_t i) {
    auto passes = [&](int16_t sample, int16_t centre) {
        const int64_t d = int64_t(sample) - centre;
        return fd.test == kSquareAtMostLimit ? d * d <= fd.limitSq : d * d < fd.limitSq;
    };
    auto average = [](int64_t sum, int64_t count, int16_t own) {
        return count > 0 ? static_cast<int16_t>((sum + count / 2) / count) : own;
    };
    std::vector<TChromaSample> out(static_cast<size_t>(w));
    for (int32_t j = 0; j < w; ++j) {
        const TChromaSample own = in[static_cast<size_t>(i) * w + j];
        int64_t sumI = 0, sumQ = 0, countI = 0, countQ = 0;
        ForEachInWindow(fd, w, h, i, j, [&](int64_t k) {
            const TChromaSample s = in[static_cast<size_t>(k)];
            if (passes(s.i, own.i)) sumI += s.i, ++countI;
            if (passes(s.q, own.q)) sumQ += s.q, ++countQ;
        });
        out[static_cast<size_t>(j)] = TChromaSample{average(sumI, countI, own.i), average(sumQ, countQ, own.q)};
    }
    return out;
}

inline std::vector<TChromaSample> ReferenceSmooth(const TSmoothParams& fd, int32_t w, int32_t h,
                                                  const std::vector<TChromaSample>& in) {
    std::vector<TChromaSample> out;
    for (int32_t i = 0; i < h; ++i) {
        const std::vector<TChromaSample> row = ReferenceSmoothRow(fd, w, h, in, i);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

