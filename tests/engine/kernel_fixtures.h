// Helpers of the fast kernels' tests: a small deterministic generator, random planes and frames,
// the classes of limitSq, and skipping what the processor cannot run.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <vector>

#include "engine/accumulate.h"
#include "engine/cpu_dispatch.h"
#include "host/vdfilter.h"

inline bool operator==(TChromaSample a, TChromaSample b) { return a.i == b.i && a.q == b.q; }
inline void PrintTo(const TChromaSample& s, std::ostream* os) { *os << "(" << s.i << ", " << s.q << ")"; }
inline bool operator==(const TWindowSums& a, const TWindowSums& b) {
    return a.sumI == b.sumI && a.sumQ == b.sumQ && a.countI == b.countI && a.countQ == b.countQ;
}
inline void PrintTo(const TWindowSums& s, std::ostream* os) {
    *os << "{" << s.sumI << ", " << s.sumQ << ", " << s.countI << ", " << s.countQ << "}";
}

namespace kernel_test {

// xorshift32: the same numbers in both builds.
class TRandom {
public:
    explicit TRandom(uint32_t seed) : state_(seed ? seed : 1) {}
    uint32_t Next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return state_;
    }
    uint32_t Below(uint32_t n) { return Next() % n; }
    int32_t Between(int32_t low, int32_t high) { return low + int32_t(Below(uint32_t(high - low + 1))); }

private:
    uint32_t state_;
};

enum TSampleRange {
    kNear,       // within 24 of one value of the converted range: most components pass
    kConverted,  // anywhere in the range pass 1 yields, I -152 .. 151, Q -134 .. 133
    kAnySample,  // any 16-bit values, the extremes often
};

inline TChromaSample RandomSample(TRandom& random, TSampleRange range, TChromaSample base = {0, 0}) {
    switch (range) {
        case kNear:
            return {int16_t(base.i + random.Between(-24, 24)), int16_t(base.q + random.Between(-24, 24))};
        case kConverted:
            return {int16_t(random.Between(-152, 151)), int16_t(random.Between(-134, 133))};
        default: {
            static const int16_t extremes[] = {-32768, 32767, 0, -1};
            auto any = [&]() { return random.Below(6) == 0 ? extremes[random.Below(4)] : int16_t(random.Next()); };
            const int16_t i = any();
            return {i, any()};
        }
    }
}

inline std::vector<TChromaSample> RandomPlane(TRandom& random, size_t n, TSampleRange range) {
    const TChromaSample base = {int16_t(random.Between(-120, 120)), int16_t(random.Between(-100, 100))};
    std::vector<TChromaSample> plane(n);
    for (TChromaSample& s : plane) s = RandomSample(random, range, base);
    return plane;
}

// The classes of limitSq: 0, perfect squares and their neighbours, the dialog's values, the ends of
// the 16-bit lane range and beyond, negative values, and limits whose root passes 32767.
const int32_t kLimitClasses[] = {0,          1,          2,          16,        225,          1496,       3333,
                                 32761,      32767,      32768,      65535,     65536 + 1496, 1073676289, 1073676290,
                                 1073741824, 2147395600, 2147395601, INT32_MAX, -1,           -1496,      INT32_MIN};

constexpr int32_t kGuard = 9;  // samples after an output plane that nothing may write
const TChromaSample kSentinel = {0x5A5A, -0x5A5B};

// The per-pixel average of a window's totals (or the pixel's own component where nothing passed).
inline TChromaSample Averaged(const TWindowSums& s, TChromaSample own) {
    auto average = [](int16_t sum, int16_t count, int16_t own) {
        return count > 0 ? int16_t((int32_t(sum) + count / 2) / count) : own;
    };
    return {average(s.sumI, s.countI, own.i), average(s.sumQ, s.countQ, own.q)};
}

inline const char* SimdName(TSimdLevel level) {
    static const char* const names[] = {"plain C++", "MMX", "SSE2", "AVX2"};
    return names[level];
}

// Whether the processor runs `level`; if not, says that `what` is skipped.
inline bool Runs(TSimdLevel level, const char* what) {
    if (ProcessorSimdLevel() >= level) return true;
    std::printf("[ SKIPPED  ] %s: this processor has no %s\n", what, SimdName(level));
    return false;
}

// Marks the test skipped when none of its kernels ran (call it last in the test).
#define SKIP_IF_NONE_RAN(level) \
    if (ProcessorSimdLevel() < (level)) GTEST_SKIP() << "this processor has no " << SimdName(level)

// A frame of random bytes: w by h pixels, each row followed by modulo bytes, and guard bytes after it.
struct TFrame {
    std::vector<uint8_t> bytes;
    VFBitmap bitmap{};

    TFrame(int32_t w, int32_t h, int32_t modulo, TRandom& random)
        : bytes(size_t(h > 0 ? h : 0) * (4 * size_t(w > 0 ? w : 0) + modulo) + 16) {
        for (uint8_t& b : bytes) b = uint8_t(random.Next());
        bitmap.w = w;
        bitmap.h = h;
        bitmap.modulo = modulo;
        bitmap.pitch = 4 * w + modulo;
        bitmap.data = bytes.data();
    }
    TFrame(const TFrame& other) : bytes(other.bytes), bitmap(other.bitmap) { bitmap.data = bytes.data(); }
    TFrame& operator=(const TFrame&) = delete;
};

}  // namespace kernel_test
