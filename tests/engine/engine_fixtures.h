// Small helpers shared by the engine's tests: an instance record, a plane run through SmoothChroma,
// and an accumulator that records the windows it is handed.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/accumulate.h"
#include "engine/filter_data.h"
#include "engine/smooth.h"
#include "host/vdfilter.h"

// Beside TChromaSample, so that comparisons of whole planes find it.
inline bool operator==(TChromaSample a, TChromaSample b) { return a.i == b.i && a.q == b.q; }

namespace engine_test {

inline TFilterData Instance(TAccumulateProc accumulate, int32_t diameter, int32_t threshold, uint8_t interlaced) {
    TFilterData fd{};
    fd.accumulate = accumulate;
    fd.diameter = diameter;
    fd.threshold = threshold;
    fd.interlaced = interlaced;
    UpdateDerived(&fd);
    return fd;
}

// SmoothChroma over a w by h plane; chromaOut starts as a sentinel so unwritten samples show.
inline std::vector<TChromaSample> Smooth(const TFilterData& fd, int32_t w, int32_t h,
                                         const std::vector<TChromaSample>& in) {
    VFBitmap src{};
    src.w = w;
    src.h = h;
    FilterActivation fa{};
    fa.src = &src;
    fa.filter_data = const_cast<TFilterData*>(&fd);
    std::vector<TChromaSample> out(in.size(), TChromaSample{0x5A5A, -0x5A5B});
    SmoothChroma(&fa, &fd, in.data(), out.data());
    return out;
}

// One call as the recording accumulator saw it, with the window's first sample as an index into
// the plane under test.
struct TRecordedCall {
    int64_t first;
    int32_t rows;
    int32_t columns;
    int32_t stride;
    int32_t limitSq;
    TChromaSample centre;
    bool zeroOnEntry;
};

struct TRecording {
    const TChromaSample* plane = nullptr;
    std::vector<TRecordedCall> calls;
};
inline TRecording recording;

// Records the call, then totals the window exactly as AccumulatePlain does.
inline void RecordingAccumulate(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns,
                                int32_t stride, int32_t limitSq, TChromaSample centre) {
    const bool zero = sums->sumI == 0 && sums->sumQ == 0 && sums->countI == 0 && sums->countQ == 0;
    recording.calls.push_back(TRecordedCall{first - recording.plane, rows, columns, stride, limitSq, centre, zero});
    AccumulatePlain(sums, first, rows, columns, stride, limitSq, centre);
}

// Runs SmoothChroma with the recording accumulator and returns the calls, pixel by pixel.
inline std::vector<TRecordedCall> RecordWindows(TFilterData fd, int32_t w, int32_t h,
                                                const std::vector<TChromaSample>& in) {
    fd.accumulate = RecordingAccumulate;
    recording.plane = in.data();
    recording.calls.clear();
    Smooth(fd, w, h, in);
    return recording.calls;
}

// Calls visit(index) for each plane index of the window of pixel (i, j), in memory order, worked
// out from the window's definition row by row and column by column. Only rows within the diameter
// of the pixel, and columns within the radius, can belong.
template <typename Visit>
void ForEachInWindow(const TFilterData& fd, int32_t w, int32_t h, int32_t i, int32_t j, Visit visit) {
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

inline std::vector<int64_t> ExpectedWindow(const TFilterData& fd, int32_t w, int32_t h, int32_t i, int32_t j) {
    std::vector<int64_t> window;
    ForEachInWindow(fd, w, h, i, j, [&](int64_t k) { window.push_back(k); });
    return window;
}

// The smoothing of row i written out plainly: a component passes when its exact squared difference
// is below limitSq (lanes false, AccumulatePlain) or at most limitSq (lanes true, AccumulateMMX);
// the averages come from 64-bit totals.
inline std::vector<TChromaSample> ReferenceSmoothRow(const TFilterData& fd, bool lanes, int32_t w, int32_t h,
                                                     const std::vector<TChromaSample>& in, int32_t i) {
    auto passes = [&](int16_t sample, int16_t centre) {
        const int64_t d = int64_t(sample) - centre;
        return lanes ? d * d <= fd.limitSq : d * d < fd.limitSq;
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

inline std::vector<TChromaSample> ReferenceSmooth(const TFilterData& fd, bool lanes, int32_t w, int32_t h,
                                                  const std::vector<TChromaSample>& in) {
    std::vector<TChromaSample> out;
    for (int32_t i = 0; i < h; ++i) {
        const std::vector<TChromaSample> row = ReferenceSmoothRow(fd, lanes, w, h, in, i);
        out.insert(out.end(), row.begin(), row.end());
    }
    return out;
}

// Chroma within the range the colour conversion yields.
inline std::vector<TChromaSample> RandomChroma(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> i(-152, 151), q(-134, 133);
    std::vector<TChromaSample> plane(n);
    for (TChromaSample& s : plane) s = TChromaSample{static_cast<int16_t>(i(rng)), static_cast<int16_t>(q(rng))};
    return plane;
}

}  // namespace engine_test
