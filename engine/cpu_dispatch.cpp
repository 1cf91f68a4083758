#include "engine/cpu_dispatch.h"

#include <cpuid.h>

#include <atomic>

#include "engine/colour.h"
#include "engine/similarity.h"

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
    // AVX-512 needs F, BW (16-bit lanes) and VL, and the operating system saving the opmask
    // registers and both parts of the 512-bit state (XCR0 bits 5, 6 and 7) besides SSE and AVX.
    const unsigned avx512 = bit_AVX512F | bit_AVX512BW | bit_AVX512VL;
    if ((b & avx512) != avx512 || (xcr0Low & 0xe6) != 0xe6) return kSimdAVX2;
    return kSimdAVX512;
}

// One set per instruction set. On SSE2 and better the lane test runs in vector registers, not on
// the MMX unit (same bits); without MMX it runs as its plain C++ model. Both tests are one kernel
// with two bounds.
constexpr TSmoothKernels Lane(TWindowTotalsProc totals, TSmoothRowProc rows) {
    return {.accumulate = nullptr, .totals = totals, .rows = rows, .bound = LargestDifferenceAtMost, .emptiesMMX = true};
}
constexpr TSmoothKernels Plain(TWindowTotalsProc totals, TSmoothRowProc rows) {
    return {.accumulate = nullptr, .totals = totals, .rows = rows, .bound = LargestDifferenceBelow, .emptiesMMX = false};
}

constexpr TEngineKernels kAvx512 = {
    .level = kSimdAVX512,
    .fastDrivers = true,
    .lane = Lane(WindowTotals_avx512, SmoothRow_avx512),
    .plain = Plain(WindowTotals_avx512, SmoothRow_avx512),
    .rgbToYiqRow = RgbToYiqRow_avx512,
    .yiqToRgbRow = YiqToRgbRow_avx512,
};
constexpr TEngineKernels kAvx2 = {
    .level = kSimdAVX2,
    .fastDrivers = true,
    .lane = Lane(WindowTotals_avx2, SmoothRow_avx2),
    .plain = Plain(WindowTotals_avx2, SmoothRow_avx2),
    .rgbToYiqRow = RgbToYiqRow_avx2,
    .yiqToRgbRow = YiqToRgbRow_avx2,
};
constexpr TEngineKernels kSse2 = {
    .level = kSimdSSE2,
    .fastDrivers = true,
    .lane = Lane(WindowTotals_sse2, SmoothRow_sse2),
    .plain = Plain(WindowTotals_sse2, SmoothRow_sse2),
    .rgbToYiqRow = RgbToYiqRow_sse2,
    .yiqToRgbRow = YiqToRgbRow_sse2,
};
constexpr TEngineKernels kMmx = {
    .level = kSimdMMX,
    .fastDrivers = true,
    .lane = Lane(WindowTotalsMMX, nullptr),
    .plain = Plain(WindowTotalsModel, nullptr),
    .rgbToYiqRow = RgbToYiqRow_C,
    .yiqToRgbRow = YiqToRgbRow_C,
};
constexpr TEngineKernels kPlainCpp = {
    .level = kSimdNone,
    .fastDrivers = true,
    .lane = Lane(WindowTotalsModel, nullptr),
    .plain = Plain(WindowTotalsModel, nullptr),
    .rgbToYiqRow = RgbToYiqRow_C,
    .yiqToRgbRow = YiqToRgbRow_C,
};

// The same sets with every pixel through the per-pixel path (tests and benchmarks only).
constexpr TEngineKernels PerPixelOnly(TEngineKernels k) {
    k.fastDrivers = false;
    k.lane.rows = k.plain.rows = nullptr;
    return k;
}
constexpr TEngineKernels kAvx512PerPixel = PerPixelOnly(kAvx512);
constexpr TEngineKernels kAvx2PerPixel = PerPixelOnly(kAvx2);
constexpr TEngineKernels kSse2PerPixel = PerPixelOnly(kSse2);
constexpr TEngineKernels kMmxPerPixel = PerPixelOnly(kMmx);
constexpr TEngineKernels kPlainCppPerPixel = PerPixelOnly(kPlainCpp);

const TEngineKernels* Choose(TSimdLevel level, bool fastDrivers) {
    if (level >= kSimdAVX512) return fastDrivers ? &kAvx512 : &kAvx512PerPixel;
    if (level == kSimdAVX2) return fastDrivers ? &kAvx2 : &kAvx2PerPixel;
    if (level == kSimdSSE2) return fastDrivers ? &kSse2 : &kSse2PerPixel;
    if (level == kSimdMMX) return fastDrivers ? &kMmx : &kMmxPerPixel;
    return fastDrivers ? &kPlainCpp : &kPlainCppPerPixel;
}

// No function-local static with a dynamic initializer: the product is built without thread-safe
// statics, and a host may start instances on two threads at once. Both variables are constant-
// initialized; a thread that finds one unset works the value out and stores it. Threads that race
// there work out the same value, and the stores and loads are single lock-free moves on x86 (no
// library call, no lock), so any order of them leaves the same result. The sets themselves are
// constant tables, so a pointer read with acquire order sees a whole table.
constexpr int32_t kLevelUnread = -1;
std::atomic<int32_t> processorLevel{kLevelUnread};
std::atomic<const TEngineKernels*> current{nullptr};
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<const TEngineKernels*>::is_always_lock_free);

const TEngineKernels& Current() {
    const TEngineKernels* kernels = current.load(std::memory_order_acquire);
    if (!kernels) {
        kernels = Choose(ProcessorSimdLevel(), true);
        // A ForceEngineKernels in between wins: only an unset pointer is filled in.
        const TEngineKernels* unset = nullptr;
        if (!current.compare_exchange_strong(unset, kernels, std::memory_order_acq_rel)) kernels = unset;
    }
    return *kernels;
}

}  // namespace

TSimdLevel ProcessorSimdLevel() {
    int32_t level = processorLevel.load(std::memory_order_relaxed);
    if (level == kLevelUnread) {
        level = ReadProcessor();
        processorLevel.store(level, std::memory_order_relaxed);
    }
    return static_cast<TSimdLevel>(level);
}

const TEngineKernels& EngineKernels() { return Current(); }

void ForceEngineKernels(TSimdLevel ceiling, bool fastDrivers) {
    const TSimdLevel level = ceiling < ProcessorSimdLevel() ? ceiling : ProcessorSimdLevel();
    current.store(Choose(level, fastDrivers), std::memory_order_release);
}

TSmoothKernels SmoothKernelsFor(TAccumulateProc accumulate) {
    if (accumulate == AccumulateMMX) return Current().lane;
    if (accumulate == AccumulatePlain) return Current().plain;
    return TSmoothKernels{.accumulate = accumulate, .totals = nullptr, .rows = nullptr, .bound = nullptr,
                          .emptiesMMX = false};
}
