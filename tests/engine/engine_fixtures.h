// Helpers of the engine's tests: an accumulator that records the windows it is handed, the classes
// of limitSq, the per-pixel average of one window, and kernels named with the processor they need.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <cstdint>
#include <vector>

#include "engine/accumulate.h"
#include "engine/cpu_dispatch.h"
#include "tests/support/engine_records.h"
#include "tests/support/kernel_override.h"
#include "tests/support/random.h"
#include "tests/support/smooth_reference.h"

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

// The classes of limitSq: 0, perfect squares and their neighbours, the dialog's values, the ends of
// the 16-bit lane range and beyond, negative values, and limits whose root passes 32767.
const int32_t kLimitClasses[] = {0,          1,          2,          16,        225,          1496,       3333,
                                 32761,      32767,      32768,      65535,     65536 + 1496, 1073676289, 1073676290,
                                 1073741824, 2147395600, 2147395601, INT32_MAX, -1,           -1496,      INT32_MIN};

// The per-pixel average of a window's totals (or the pixel's own component where nothing passed).
inline TChromaSample Averaged(const TWindowSums& s, TChromaSample own) {
    return {RoundedAverage<int32_t>(s.sumI, s.countI, own.i), RoundedAverage<int32_t>(s.sumQ, s.countQ, own.q)};
}

// The parameter of a kernel test names its kernel and the instruction set it needs; a processor
// without it skips the case and says so.
template <typename Kernel>
class KernelTest : public testing::TestWithParam<Kernel> {
protected:
    void SetUp() override {
        if (ProcessorSimdLevel() < this->GetParam().level)
            GTEST_SKIP() << this->GetParam().name << ": this processor has no " << SimdName(this->GetParam().level);
    }
};

// Names the case after its kernel.
struct KernelName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return info.param.name;
    }
};
