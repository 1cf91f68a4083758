// The engine's interface for a front-end: the parameters from a diameter and a threshold, and
// SmoothFrame, the two colour passes around the smoothing, on every kernel set this processor runs.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "engine/colour.h"
#include "engine/smooth_frame.h"
#include "engine/x86/float_state.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/guarded_frame.h"

namespace {

TEST(Engine, SmoothParamsForRadiusAndLimit) {
    struct Case {
        int32_t diameter, threshold, radius, limitSq;
    };
    const Case cases[] = {
        {11, 0, 5, 0},       {3, 1, 1, 0},      {5, 2, 2, 0},         {7, 3, 3, 0},         {9, 4, 4, 1},
        {11, 100, 5, 385},   {11, 199, 5, 1496}, {11, 200, 5, 1496},  {11, 201, 5, 1496},   {11, 299, 5, 3333},
        {11, 300, 5, 3333},  {4, 200, 2, 1496},  {-3, -5, -1, 0},     {-1, -8, 0, 1},       {0, 940, 0, 32865},
        {1, 937, 0, 32656},
        // Values only a script stores: the additions and products wrap at 32 bits.
        {INT32_MAX, INT32_MAX, 1073741823, -159072862}, {INT32_MIN, INT32_MIN, -1073741824, -159072862},
        {-2, 1000000, -1, -185864713},
    };
    for (const Case& c : cases) {
        for (bool interlaced : {false, true}) {
            const TSmoothParams p = SmoothParamsFor(c.diameter, c.threshold, interlaced, kSquareAtMostLimit);
            EXPECT_EQ(p.radius, c.radius) << "diameter " << c.diameter;
            EXPECT_EQ(p.limitSq, c.limitSq) << "threshold " << c.threshold;
            EXPECT_EQ(p.diameter, c.diameter);
            EXPECT_EQ(p.interlaced, interlaced);
            EXPECT_EQ(p.test, kSquareAtMostLimit);
        }
    }
}

// The planes SmoothFrame needs for a w by h frame, with room after each that must stay untouched.
struct TPlanes {
    std::vector<uint8_t> luma;
    std::vector<TChromaSample> chromaIn, chromaOut;
    explicit TPlanes(size_t n) : luma(n), chromaIn(n), chromaOut(n) {}
    TSmoothBuffers Buffers() { return {luma.data(), chromaIn.data(), chromaOut.data(), nullptr}; }
};

// Blue, green and red of the frame as the definition says it comes out: the C colour passes around
// the windows written out plainly; every other byte as dst held it.
std::vector<uint8_t> Reference(const TSmoothParams& params, TGuardedFrame src, TGuardedFrame dst) {
    const size_t n = size_t(src.w) * src.h;
    std::vector<uint8_t> luma(n);
    std::vector<TChromaSample> chroma(n);
    RgbToYiq(src.Frame(), src.modulo, src.w, src.h, luma.data(), chroma.data());
    const std::vector<TChromaSample> smoothed = ReferenceSmooth(params, src.w, src.h, chroma);
    YiqToRgb(luma.data(), smoothed.data(), dst.w, dst.h, dst.Frame(), dst.modulo);
    return dst.bytes;
}

ptrdiff_t Pitch(const TGuardedFrame& f) { return ptrdiff_t(f.rowBytes); }

TEST(Engine, SmoothFrameIsTheColourPassesAroundTheSmoothing) {
    const int32_t w = 29, h = 17;
    const TGuardedFrame src(w, h, 12, 7), dst(w, h, 8, 8);
    for (TSimilarityTest test : {kSquareBelowLimit, kSquareAtMostLimit}) {
        for (uint8_t interlaced : {0, 1}) {
            const TSmoothParams params =
                Params({.test = test, .diameter = 7, .threshold = 300, .interlaced = interlaced});
            const std::vector<uint8_t> want = Reference(params, src, dst);
            for (const TEngineKernels& kernels : AvailableKernelSets()) {
                SCOPED_TRACE(testing::Message() << SetName(kernels) << ", test " << test << ", interlaced "
                                                << int(interlaced));
                TGuardedFrame in = src, out = dst;
                TPlanes planes(size_t(w) * h);
                in.Poison();
                out.Poison();
                EXPECT_TRUE(SmoothFrame(params, kernels, planes.Buffers(), in.Frame(), Pitch(in), out.Frame(),
                                        Pitch(out), w, h));
                in.Unpoison();
                out.Unpoison();
                EXPECT_EQ(in.bytes, src.bytes);
                EXPECT_EQ(out.bytes, want);
            }
        }
    }
}

// Source and destination in the same memory; and a bottom-up frame, its first row last in memory
// with a negative pitch: the picture upside down, which progressive windows smooth alike.
TEST(Engine, SmoothFrameRunsInPlaceAndOnBottomUpFrames) {
    const int32_t w = 23, h = 11;
    const TGuardedFrame src(w, h, 4, 31), blank(w, h, 4, 32);
    const TSmoothParams params = Params({.test = kSquareAtMostLimit, .threshold = 250});
    const std::vector<uint8_t> want = Reference(params, src, blank);
    const std::vector<uint8_t> inPlaceWant = Reference(params, src, src);
    for (const TEngineKernels& kernels : AvailableKernelSets()) {
        SCOPED_TRACE(SetName(kernels));
        TPlanes planes(size_t(w) * h);
        TGuardedFrame shared = src;
        SmoothFrame(params, kernels, planes.Buffers(), shared.Frame(), Pitch(shared), shared.Frame(), Pitch(shared),
                    w, h);
        EXPECT_EQ(shared.bytes, inPlaceWant);

        TGuardedFrame in = src, out = blank;
        const ptrdiff_t last = (h - 1) * Pitch(in);
        SmoothFrame(params, kernels, planes.Buffers(), in.Frame() + last, -Pitch(in), out.Frame() + last, -Pitch(out),
                    w, h);
        EXPECT_EQ(out.bytes, want);
    }
}

// The x87 control word, read and set with the instructions themselves. The exception flags are
// cleared first: an unmasked exception whose flag is set would be raised by the next x87 or MMX
// instruction, whoever runs it.
uint16_t ReadX87Control() {
    uint16_t value;
    __asm__ volatile("fnstcw %0" : "=m"(value));
    return value;
}
void WriteX87Control(uint16_t value) { __asm__ volatile("fnclex\n\tfldcw %0" : : "m"(value)); }

// A host may hand a front-end frames in any floating-point state of its own: exceptions unmasked,
// another rounding, subnormals flushed, sticky flags set. The frame comes out as the definition
// says, and MXCSR (sticky flags included) and the x87 control word are as the caller left them: no
// trap, no flag of the divisions, nothing the caller set cleared. Every kernel set this processor
// runs, both tests, windows of one band (diameter 11), of several (15), and windows large enough for
// every set's histogram path (65: above every set's break-even).
TEST(Engine, SmoothFrameLeavesTheCallersFloatingPointStateAsItFoundIt) {
    if (ProcessorSimdLevel() < kSimdSSE2) GTEST_SKIP() << "this processor has no MXCSR to test";
    struct TCallerState {
        uint32_t mxcsr;
        const char* what;
    };
    const TCallerState callers[] = {
        {0x0000, "every exception unmasked"},
        {0x0F80, "the precision exception unmasked"},
        {0x1F80, "the processor's default"},
        {0x1FBF, "every sticky flag already set"},
        {0x3F80, "rounding down"},
        {0x5F80, "rounding up"},
        {0x7F80, "rounding toward zero"},
        {0x9FC0, "FTZ and DAZ"},
        {0xE040, "toward zero, FTZ and DAZ, every exception unmasked"},
        {0xFFFF, "every bit"},
    };
    // Every x87 exception unmasked, 24-bit precision, rounding toward zero.
    const uint16_t callerX87 = 0x0C40;
    const int32_t w = 72, h = 72;
    const TGuardedFrame src(w, h, 0, 41), blank(w, h, 0, 42);
    for (TSimilarityTest test : {kSquareBelowLimit, kSquareAtMostLimit}) {
        for (int32_t diameter : {11, 15, 65}) {
            const TSmoothParams params = Params({.test = test, .diameter = diameter, .threshold = 300});
            const std::vector<uint8_t> want = Reference(params, src, blank);
            for (const TEngineKernels& kernels : AvailableKernelSets()) {
                for (const TCallerState& caller : callers) {
                    SCOPED_TRACE(testing::Message() << SetName(kernels) << ", test " << test << ", diameter " << diameter
                                                    << ", MXCSR 0x" << std::hex << caller.mxcsr << " (" << caller.what
                                                    << ")");
                    TGuardedFrame in = src, out = blank;
                    TPlanes planes(size_t(w) * h);
                    std::vector<uint8_t> work(HistogramWorkFor(params, kernels, w, h));
                    if (diameter == 65) {
                        EXPECT_FALSE(work.empty()) << "the histogram path does not take the frame";
                    }
                    TSmoothBuffers buffers = planes.Buffers();
                    buffers.histogramWork = work.empty() ? nullptr : work.data();
                    const uint32_t ownMxcsr = ReadMxcsr();
                    const uint16_t ownX87 = ReadX87Control();
                    WriteX87Control(callerX87);
                    WriteMxcsr(caller.mxcsr);
                    const bool smoothed =
                        SmoothFrame(params, kernels, buffers, in.Frame(), Pitch(in), out.Frame(), Pitch(out), w, h);
                    const uint32_t mxcsr = ReadMxcsr();
                    const uint16_t x87 = ReadX87Control();
                    WriteMxcsr(ownMxcsr);
                    WriteX87Control(ownX87);
                    EXPECT_TRUE(smoothed);
                    EXPECT_EQ(mxcsr, caller.mxcsr) << std::hex << "MXCSR after the frame: 0x" << mxcsr;
                    EXPECT_EQ(x87, callerX87) << std::hex << "x87 control word after the frame: 0x" << x87;
                    EXPECT_EQ(out.bytes, want);
                }
            }
        }
    }
}

// Frames without pixels, and frames beyond kMaxFramePixels (whose byte offsets would not fit the
// kernels' 32-bit strides), are refused before anything is read or written.
TEST(Engine, SmoothFrameRefusesFramesThatDoNotFit) {
    TGuardedFrame frame(4, 4, 0, 9);
    const std::vector<uint8_t> before = frame.bytes;
    const int32_t sizes[][2] = {{0, 4}, {4, 0}, {-3, 2}, {2, INT32_MIN}, {23171, 23171}, {INT32_MAX, 2}, {65536, 8193}};
    for (const auto& size : sizes) {
        // No buffers at all: none may be touched.
        EXPECT_FALSE(SmoothFrame(Params({}), EngineKernels(), TSmoothBuffers{nullptr, nullptr, nullptr, nullptr}, frame.Frame(),
                                 16, frame.Frame(), 16, size[0], size[1]));
        EXPECT_EQ(frame.bytes, before) << size[0] << " by " << size[1];
    }
    EXPECT_TRUE(FrameFits(23170, 23170));
    EXPECT_TRUE(FrameFits(int32_t(kMaxFramePixels), 1));
    EXPECT_FALSE(FrameFits(int32_t(kMaxFramePixels) + 1, 1));
}

}  // namespace
