#include "engine/x86/dispatch.h"

#include <cpuid.h>

#include <atomic>
#include <iterator>

#include "engine/x86/float_state.h"
#include "engine/x86/kernels.h"

namespace {

TSimdLevel ReadProcessor() {
    unsigned a, b, c, d;
    // __get_cpuid fails on a processor without the cpuid instruction.
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(d & bit_MMX)) return kSimdNone;
    if (!(d & bit_SSE2)) return kSimdMMX;
    // AVX2 needs the processor's AVX and AVX2 and an operating system that saves the SSE and AVX
    // register state (XCR0 bits 1 and 2), which only xgetbv tells, and only where OSXSAVE is set.
    if (!(c & bit_OSXSAVE) || !(c & bit_AVX)) return kSimdSSE2;
    unsigned xcr0Low, xcr0High;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    if ((xcr0Low & 6) != 6) return kSimdSSE2;
    if (__get_cpuid_max(0, nullptr) < 7) return kSimdSSE2;
    __cpuid_count(7, 0, a, b, c, d);
    if (!(b & bit_AVX2)) return kSimdSSE2;
    // AVX-512 needs F, BW (the 16-bit lanes) and VL, and an operating system that saves the opmask
    // registers and both parts of the 512-bit state (XCR0 bits 5, 6 and 7) besides SSE and AVX.
    const unsigned avx512 = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
    if ((b & avx512) != avx512 || (xcr0Low & 0xe6) != 0xe6) return kSimdAVX2;
    return kSimdAVX512;
}

// One set per level, in the order of TSimdLevel. From SSE2 on, every kernel runs in vector
// registers and the MMX unit is left alone, and each frame runs under the engine's own MXCSR (the
// row drivers divide in SSE floating point); the MMX level has no row driver. The histogram path's
// break-even: the first diameter from which it was the faster in both modes, measured side by side
// with the direct path on the bench's picture (chromelt_bench --histogram 3 sets, every set in the
// same rounds; docs/performance.md has the figures). Three sets' break-evens differ between the
// 32-bit and the 64-bit build (ms per frame, histogram / direct, progressive, one run each):
//   SSE2:    32-bit from 15 (d=11 17.85 / 8.00, d=15 18.33 / 20.33); 64-bit from 19
//            (d=15 16.30 / 15.32, d=19 16.62 / 24.50)
//   AVX2:    32-bit from 21 (d=19 11.00 / 9.38, d=21 11.12 / 11.78); 64-bit from 25
//            (d=21 interlaced 10.41 / 10.16, d=25 10.40 / 14.13)
//   AVX-512: 32-bit from 29 (d=27 9.40 / 9.07, d=29 9.45 / 10.55); 64-bit from 27
//            (d=25 7.91 / 7.65, d=27 8.50 / 8.87)
constexpr bool k64Bit = sizeof(void*) == 8;
constexpr int32_t kSse2HistogramFrom = k64Bit ? 19 : 15;
constexpr int32_t kAvx2HistogramFrom = k64Bit ? 25 : 21;
constexpr int32_t kAvx512HistogramFrom = k64Bit ? 27 : 29;
constexpr TEngineKernels kSets[] = {
    {
        .name = "c",
        .totals = WindowTotals_c,
        .rows = nullptr,
        .rgbToYiqRow = RgbToYiqRow_c,
        .yiqToRgbRow = YiqToRgbRow_c,
        .finishPlane = nullptr,
        .histogramRow = HistogramRow_c,
        .histogramFrom = 7,
        .enterFrame = nullptr,
        .leaveFrame = nullptr,
    },
    {
        .name = "mmx",
        .totals = WindowTotals_mmx,
        .rows = nullptr,
        .rgbToYiqRow = RgbToYiqRow_c,
        .yiqToRgbRow = YiqToRgbRow_c,
        .finishPlane = EmptyMMXState,
        .histogramRow = HistogramRow_c,
        .histogramFrom = 15,
        .enterFrame = nullptr,
        .leaveFrame = nullptr,
    },
    {
        .name = "sse2",
        .totals = WindowTotals_sse2,
        .rows = SmoothRow_sse2,
        .rgbToYiqRow = RgbToYiqRow_sse2,
        .yiqToRgbRow = YiqToRgbRow_sse2,
        .finishPlane = nullptr,
        .histogramRow = HistogramRow_sse2,
        .histogramFrom = kSse2HistogramFrom,
        .enterFrame = EnterEngineMxcsr,
        .leaveFrame = LeaveEngineMxcsr,
    },
    {
        .name = "avx2",
        .totals = WindowTotals_avx2,
        .rows = SmoothRow_avx2,
        .rgbToYiqRow = RgbToYiqRow_avx2,
        .yiqToRgbRow = YiqToRgbRow_avx2,
        .finishPlane = nullptr,
        .histogramRow = HistogramRow_avx2,
        .histogramFrom = kAvx2HistogramFrom,
        .enterFrame = EnterEngineMxcsr,
        .leaveFrame = LeaveEngineMxcsr,
    },
    {
        .name = "avx512",
        .totals = WindowTotals_avx512,
        .rows = SmoothRow_avx512,
        .rgbToYiqRow = RgbToYiqRow_avx512,
        .yiqToRgbRow = YiqToRgbRow_avx512,
        .finishPlane = nullptr,
        .histogramRow = HistogramRow_avx512,
        .histogramFrom = kAvx512HistogramFrom,
        .enterFrame = EnterEngineMxcsr,
        .leaveFrame = LeaveEngineMxcsr,
    },
};
static_assert(std::size(kSets) == kSimdLevels, "one kernel set per level");

// No function-local static with a dynamic initializer: the product is built without thread-safe
// statics, and a host may start instances on two threads at once. Both variables are constant-
// initialized; a thread that finds the level unread reads it and stores it. Threads that race there
// store the same value, and the stores and loads are single lock-free moves on x86 (no library call,
// no lock), so any order of them leaves the same result.
constexpr int32_t kLevelUnread = -1;
std::atomic<int32_t> processorLevel{kLevelUnread};
std::atomic<int32_t> ceiling{kSimdLevels};
static_assert(std::atomic<int32_t>::is_always_lock_free);

}  // namespace

TSimdLevel ProcessorSimdLevel() {
    int32_t level = processorLevel.load(std::memory_order_relaxed);
    if (level == kLevelUnread) {
        level = ReadProcessor();
        processorLevel.store(level, std::memory_order_relaxed);
    }
    return static_cast<TSimdLevel>(level);
}

const TEngineKernels& KernelSet(TSimdLevel level) { return kSets[level]; }

const TEngineKernels& EngineKernels(bool mmxAllowed) {
    int32_t level = ProcessorSimdLevel();
    const int32_t limit = ceiling.load(std::memory_order_relaxed);
    if (level > limit) level = limit;
    if (level == kSimdMMX && !mmxAllowed) level = kSimdNone;
    return kSets[level];
}

void LimitEngineKernels(TSimdLevel level) {
    ceiling.store(level < kSimdNone ? kSimdNone : level > kSimdLevels ? kSimdLevels : level,
                  std::memory_order_relaxed);
}
