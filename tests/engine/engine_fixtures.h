// Helpers of the engine's tests: a window kernel that records the windows it is handed, kernel sets
// built for a test, the classes of limitSq, the per-pixel average of one window, and kernels named
// with the processor they need.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <cstdint>
#include <vector>

#include "engine/accumulate.h"
#include "engine/kernels.h"
#include "engine/x86/dispatch.h"
#include "tests/support/engine_records.h"
#include "tests/support/random.h"
#include "tests/support/smooth_params.h"
#include "tests/support/smooth_reference.h"

// One call as the recording kernel saw it, with the window's first sample as an index into the
// plane under test.
struct TRecordedCall {
    int64_t first;
    int32_t rows;
    int32_t columns;
    int32_t stride;
    int32_t bound;
    TChromaSample centre;
};

struct TRecording {
    const TChromaSample* plane = nullptr;
    std::vector<TRecordedCall> calls;
};
inline TRecording recording;

// Records the call, then totals the window as WindowTotals_c does.
inline TWindowSums RecordingTotals(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                                   int32_t m, TChromaSample centre) {
    recording.calls.push_back(TRecordedCall{first - recording.plane, rows, columns, stride, m, centre});
    return WindowTotals_c(first, rows, columns, stride, m, centre);
}

// A kernel set whose every pixel goes through the given per-pixel routine (no row driver).
inline TEngineKernels PerPixelOnly(TEngineKernels kernels) {
    kernels.rows = nullptr;
    return kernels;
}
inline TEngineKernels PerPixelWith(TWindowTotalsProc totals) {
    TEngineKernels kernels = PerPixelOnly(KernelSet(kSimdNone));
    kernels.totals = totals;
    return kernels;
}

// Runs SmoothChroma with the recording kernel and returns the calls, pixel by pixel.
inline std::vector<TRecordedCall> RecordWindows(const TSmoothParams& params, int32_t w, int32_t h,
                                                const std::vector<TChromaSample>& in) {
    recording.plane = in.data();
    recording.calls.clear();
    Smooth(params, w, h, in, nullptr, PerPixelWith(RecordingTotals));
    return recording.calls;
}

// Every kernel set this processor runs, each with its row driver and without it.
inline std::vector<TEngineKernels> AvailableKernelSets() {
    std::vector<TEngineKernels> sets;
    for (int32_t level = kSimdNone; level <= ProcessorSimdLevel(); ++level) {
        const TEngineKernels& set = KernelSet(TSimdLevel(level));
        sets.push_back(set);
        if (set.rows) sets.push_back(PerPixelOnly(set));
    }
    return sets;
}
inline std::string SetName(const TEngineKernels& k) { return std::string(k.name) + (k.rows ? "" : ", per pixel"); }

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
            GTEST_SKIP() << this->GetParam().name << ": this processor has no "
                         << KernelSet(this->GetParam().level).name;
    }
};

// Names the case after its kernel.
struct KernelName {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return info.param.name;
    }
};
