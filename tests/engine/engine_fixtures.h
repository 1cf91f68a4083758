// Small helpers shared by the engine's tests: an instance record, a plane run through SmoothChroma,
// and an accumulator that records the windows it is handed.
#pragma once

#include <cstdint>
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

}  // namespace engine_test
