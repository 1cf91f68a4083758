// The frame callbacks: buffers, the colour passes around the smoothing, frames with padding and
// guard bytes, shared memory, empty frames and failed allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>
#include <vector>

#include "engine/colour.h"
#include "engine/x86/dispatch.h"
#include "engine/x86/kernels.h"
#include "plugin/frame_callbacks.h"
#include "tests/support/host_frame.h"
#include "tests/support/instance.h"
#include "tests/support/kernel_override.h"
#include "tests/support/smooth_reference.h"

namespace {

// One instance driven as the host drives it.
struct TInstance {
    TFilterData fd{};
    FilterActivation fa{};
    const FilterFunctions ff{};

    explicit TInstance(const TSettings& settings) : fd(Instance(settings)) { fa.filter_data = &fd; }
    int Start(VFBitmap& dst) {
        fa.dst = &dst;
        return FilterStart(&fa, &ff);
    }
    int Run(VFBitmap& src, VFBitmap& dst) {
        fa.src = &src;
        fa.dst = &dst;
        return FilterRun(&fa, &ff);
    }
    int End() { return FilterEnd(&fa, &ff); }
    bool NoBuffers() const { return !fd.lumaPlane && !fd.chromaIn && !fd.chromaOut; }
};

// Start, one frame, end; returns the destination's blue, green and red.
std::vector<uint8_t> Filter(TInstance& instance, THostFrame& src, THostFrame& dst) {
    EXPECT_EQ(instance.Start(dst.bitmap), 0);
    EXPECT_EQ(instance.Run(src.bitmap, dst.bitmap), 0);
    EXPECT_EQ(instance.End(), 0);
    return dst.Rgb();
}

TEST(Host, ColourRoundTrip) {
    struct Case {
        uint8_t r, g, b, y;
        int16_t i, q;
        uint8_t outR, outG, outB;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0},          {255, 255, 255, 255, -1, 0, 254, 255, 255},
        {255, 0, 0, 76, 151, 54, 253, 0, 1},  {0, 255, 0, 149, -70, -134, 0, 254, 0},
        {0, 0, 255, 29, -83, 79, 0, 0, 255},  {128, 128, 128, 128, -1, 0, 127, 128, 129},
    };
    const int32_t n = 6;
    THostFrame src(n, 1, 0, 1), dst(n, 1, 0, 2);
    for (int32_t x = 0; x < n; ++x) {
        src.Pixel(0, x)[0] = cases[x].b;
        src.Pixel(0, x)[1] = cases[x].g;
        src.Pixel(0, x)[2] = cases[x].r;
    }
    uint8_t luma[n];
    TChromaSample chroma[n];
    RgbToYiq(src.Frame(), src.modulo, n, 1, luma, chroma);
    // Threshold 0 with the plain accumulator leaves every sample as converted.
    TInstance instance({.accumulate = AccumulatePlain, .threshold = 0});
    Filter(instance, src, dst);
    for (int32_t x = 0; x < n; ++x) {
        const Case& c = cases[x];
        SCOPED_TRACE(testing::Message() << "RGB " << int(c.r) << " " << int(c.g) << " " << int(c.b));
        EXPECT_EQ(luma[x], c.y);
        EXPECT_EQ(chroma[x].i, c.i);
        EXPECT_EQ(chroma[x].q, c.q);
        EXPECT_EQ(dst.Pixel(0, x)[2], c.outR);
        EXPECT_EQ(dst.Pixel(0, x)[1], c.outG);
        EXPECT_EQ(dst.Pixel(0, x)[0], c.outB);
    }
}

// Blue, green and red of the given rows of the filtered frame, with the smoothing written out
// plainly (see ReferenceSmoothRow) between the two colour passes.
std::vector<uint8_t> ReferenceRows(THostFrame& src, const TFilterData& fd, const std::vector<int32_t>& rows) {
    const int32_t w = src.w, h = src.h;
    std::vector<uint8_t> luma(static_cast<size_t>(w * h));
    std::vector<TChromaSample> chroma(luma.size());
    RgbToYiq(src.Frame(), src.modulo, w, h, luma.data(), chroma.data());
    std::vector<uint8_t> rgb;
    for (int32_t i : rows) {
        const std::vector<TChromaSample> smoothed = ReferenceSmoothRow(SmoothParamsOf(fd), w, h, chroma, i);
        THostFrame out(w, 1, 0, 0);
        YiqToRgb(&luma[static_cast<size_t>(i) * w], smoothed.data(), w, 1, out.Frame(), out.modulo);
        const std::vector<uint8_t> row = out.Rgb();
        rgb.insert(rgb.end(), row.begin(), row.end());
    }
    return rgb;
}

std::vector<uint8_t> RowsOf(THostFrame& frame, const std::vector<int32_t>& rows) {
    std::vector<uint8_t> rgb;
    for (int32_t i : rows) {
        for (int32_t x = 0; x < frame.w; ++x) rgb.insert(rgb.end(), frame.Pixel(i, x), frame.Pixel(i, x) + 3);
    }
    return rgb;
}

TEST(Host, FullFramesThroughBothAccumulators) {
    // Noisy content at the default settings and the frame size of PAL video.
    THostFrame src(720, 576, 0, 3);
    const std::vector<uint8_t> original = src.bytes;
    // The rows at both edges (where windows are cut) and two in the middle.
    const std::vector<int32_t> checked{0, 1, 2, 3, 4, 5, 6, 287, 288, 569, 570, 571, 572, 573, 574, 575};
    for (TAccumulateProc accumulate : {AccumulateMMX, AccumulatePlain}) {
        for (uint8_t interlaced : {0, 1}) {
            SCOPED_TRACE(testing::Message() << (accumulate == AccumulateMMX ? "MMX" : "plain") << ", interlaced "
                                            << int(interlaced));
            THostFrame dst(720, 576, 0, 4);
            TInstance instance({.accumulate = accumulate, .interlaced = interlaced});
            ASSERT_EQ(instance.Start(dst.bitmap), 0);
            {
                // With MMX the kernels of a processor with MMX alone, so that the MMX unit really runs.
                const TKernelOverride kernels(accumulate == AccumulateMMX ? kSimdMMX : kSimdLevels);
                ASSERT_EQ(instance.Run(src.bitmap, dst.bitmap), 0);
            }
            // Straight after the frame: the MMX state must already be handed back to the x87.
            volatile double a = 0.1, b = 3.0;
            const double product = a * b;
            EXPECT_FALSE(std::isnan(product));
            EXPECT_NEAR(product, 0.3, 1e-15);
            EXPECT_EQ(instance.End(), 0);
            EXPECT_EQ(+instance.fd.radius, 5);
            EXPECT_EQ(+instance.fd.limitSq, 1496);

            EXPECT_EQ(src.bytes, original);
            EXPECT_TRUE(RowsOf(dst, checked) == ReferenceRows(src, instance.fd, checked));
            if (accumulate == AccumulateMMX) {
                // Every pixel: the MMX unit's frame is the one of the best kernels this processor has.
                THostFrame best(720, 576, 0, 4);
                TInstance again({.accumulate = accumulate, .interlaced = interlaced});
                EXPECT_TRUE(Filter(again, src, best) == dst.Rgb());
            }
        }
    }
}

// Two flat colours side by side. Each colour alone comes back as its own round trip; at the edge a
// component may take in the other side only where the two lie within the root of limitSq, so pairs
// that differ by more in both components must come back exactly as each side alone.
TEST(Host, EdgesBetweenDistantColoursStaySharp) {
    struct Colour {
        const char* name;
        uint8_t r, g, b;
    };
    const Colour colours[] = {{"red", 255, 40, 40},  {"cyan", 30, 160, 160},  {"black", 0, 0, 0},
                              {"white", 255, 255, 255}, {"pure red", 255, 0, 0}, {"green", 0, 255, 0},
                              {"blue", 0, 0, 255},    {"grey", 128, 128, 128}};
    const int32_t w = 24, h = 6, edge = 12;
    auto paint = [&](THostFrame& frame, const Colour& left, const Colour& right) {
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const Colour& c = x < edge ? left : right;
                uint8_t* p = frame.Pixel(y, x);
                p[0] = c.b, p[1] = c.g, p[2] = c.r;
            }
    };
    int32_t sharpPairs = 0;
    for (const Colour& a : colours)
        for (const Colour& b : colours) {
            if (&a == &b) continue;
            THostFrame src(w, h, 0, 1), alone(w, h, 0, 2);
            paint(src, a, b);
            std::vector<uint8_t> luma(size_t(w * h));
            std::vector<TChromaSample> chroma(luma.size());
            RgbToYiq(src.Frame(), src.modulo, w, h, luma.data(), chroma.data());
            const TChromaSample ca = chroma[0], cb = chroma[size_t(w - 1)];
            const bool distant = std::abs(ca.i - cb.i) > 38 && std::abs(ca.q - cb.q) > 38;  // 38 * 38 < 1496
            sharpPairs += distant;
            for (TAccumulateProc accumulate : {AccumulateMMX, AccumulatePlain})
                for (uint8_t interlaced : {0, 1}) {
                    SCOPED_TRACE(testing::Message() << a.name << " beside " << b.name << ", "
                                                    << (accumulate == AccumulateMMX ? "MMX" : "plain")
                                                    << ", interlaced " << int(interlaced));
                    THostFrame dst(w, h, 0, 3);
                    TInstance instance({.accumulate = accumulate, .interlaced = interlaced});
                    const std::vector<uint8_t> out = Filter(instance, src, dst);
                    const std::vector<int32_t> rows{0, 1, 2, 3, 4, 5};
                    EXPECT_TRUE(out == ReferenceRows(src, instance.fd, rows));
                    if (!distant) continue;
                    // Each side as if the other were not there: a frame of one colour comes back as
                    // its round trip, one value for every pixel.
                    THostFrame flatA(w, h, 0, 4), flatB(w, h, 0, 5), outA(w, h, 0, 6), outB(w, h, 0, 7);
                    paint(flatA, a, a);
                    paint(flatB, b, b);
                    Filter(instance, flatA, outA);
                    Filter(instance, flatB, outB);
                    for (int32_t y = 0; y < h; ++y)
                        for (int32_t x = 0; x < w; ++x) {
                            const uint8_t* got = dst.Pixel(y, x);
                            const uint8_t* want = (x < edge ? outA : outB).Pixel(y, x);
                            ASSERT_TRUE(std::equal(got, got + 3, want)) << "pixel (" << x << ", " << y << ")";
                        }
                }
        }
    EXPECT_EQ(sharpPairs, 32);  // red beside cyan among them: the test must see distant pairs
}

TEST(Host, PaddedRowsFourthBytesAndSharedMemory) {
    const int32_t w = 29, h = 17;
    THostFrame packed(w, h, 0, 5), packedDst(w, h, 0, 6);
    TInstance plain({.accumulate = AccumulatePlain, .diameter = 7, .threshold = 300});
    const std::vector<uint8_t> want = Filter(plain, packed, packedDst);

    // The same picture with row padding on both sides, of different sizes.
    THostFrame src(w, h, 12, 7), dst(w, h, 8, 8);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) std::copy(packed.Pixel(y, x), packed.Pixel(y, x) + 3, src.Pixel(y, x));
    }
    const std::vector<uint8_t> srcBefore = src.bytes;
    const std::vector<uint8_t> dstRest = dst.Rest();
    TInstance padded({.accumulate = AccumulatePlain, .diameter = 7, .threshold = 300});
    EXPECT_EQ(Filter(padded, src, dst), want);
    EXPECT_EQ(src.bytes, srcBefore);
    EXPECT_EQ(dst.Rest(), dstRest);

    // Source and destination in the same memory.
    const std::vector<uint8_t> srcRest = src.Rest();
    TInstance inPlace({.accumulate = AccumulatePlain, .diameter = 7, .threshold = 300});
    EXPECT_EQ(Filter(inPlace, src, src), want);
    EXPECT_EQ(src.Rest(), srcRest);
}

// An allocator that fails at a chosen call and keeps account of the blocks it handed out.
struct TAllocations {
    int failAt = 0;  // 1-based call number that fails; 0: none
    int calls = 0;
    std::vector<size_t> sizes;
    std::set<void*> live;
};
TAllocations allocations;

void* CountingAlloc(size_t bytes) {
    ++allocations.calls;
    allocations.sizes.push_back(bytes);
    if (allocations.calls == allocations.failAt) return nullptr;
    void* block = std::malloc(bytes);
    allocations.live.insert(block);
    return block;
}
void CountingFree(void* block) {
    EXPECT_EQ(allocations.live.erase(block), 1u) << "released a block that was not handed out";
    std::free(block);
}

// The bytes in front of the luma plane: the frame size and the histogram path's memory.
constexpr size_t kHeader = 8 + sizeof(void*);

// Puts the counting allocator in place for one test, and the heap back afterwards.
struct TCountingHeap {
    TCountingHeap() {
        allocations = TAllocations{};
        SetBufferAllocator(CountingAlloc, CountingFree);
    }
    ~TCountingHeap() { SetBufferAllocator(nullptr, nullptr); }
};

TEST(Host, StartAllocatesTheThreeBuffersAndEndReleasesThem) {
    const TCountingHeap heap;
    THostFrame frame(720, 576, 0, 9);
    TInstance instance({.accumulate = AccumulatePlain});
    ASSERT_EQ(instance.Start(frame.bitmap), 0);
    // The luma block carries the frame size and the histogram path's memory in front of the plane;
    // windows of diameter 11 do not need that memory.
    EXPECT_EQ(allocations.sizes, (std::vector<size_t>{kHeader + 414720, 4 * 414720, 4 * 414720}));
    EXPECT_EQ(allocations.live.size(), 3u);
    EXPECT_EQ(instance.End(), 0);
    EXPECT_TRUE(allocations.live.empty());
    EXPECT_TRUE(instance.NoBuffers());
}

TEST(Host, FailedAllocationReleasesTheStartsBuffersAndFramesPassThrough) {
    const TCountingHeap heap;
    for (int failAt = 1; failAt <= 3; ++failAt) {
        SCOPED_TRACE(testing::Message() << "allocation " << failAt << " fails");
        allocations = TAllocations{};
        allocations.failAt = failAt;
        THostFrame src(13, 7, 8, 10), dst(13, 7, 4, 11);
        TInstance instance({.accumulate = AccumulateMMX});
        EXPECT_EQ(instance.Start(dst.bitmap), 1);
        EXPECT_EQ(allocations.calls, failAt);
        EXPECT_TRUE(allocations.live.empty());
        EXPECT_TRUE(instance.NoBuffers());

        // Without buffers the frame's blue, green and red go across unchanged, and nothing else.
        const std::vector<uint8_t> srcBytes = src.bytes, dstRest = dst.Rest();
        EXPECT_EQ(instance.Run(src.bitmap, dst.bitmap), 0);
        EXPECT_EQ(dst.Rgb(), src.Rgb());
        EXPECT_EQ(dst.Rest(), dstRest);
        EXPECT_EQ(src.bytes, srcBytes);
        EXPECT_EQ(instance.Run(src.bitmap, src.bitmap), 0);
        EXPECT_EQ(src.bytes, srcBytes);
        EXPECT_EQ(instance.End(), 0);
        EXPECT_EQ(allocations.calls, failAt);
    }
}

TEST(Host, FramesOfAnotherSizeThanTheStartsNeverRunThroughItsBuffers) {
    const TCountingHeap heap;
    THostFrame started(8, 6, 0, 21);
    TInstance instance({.accumulate = AccumulateMMX});
    ASSERT_EQ(instance.Start(started.bitmap), 0);

    // Larger (or smaller) frames than the buffers were made for pass through unchanged.
    for (const auto& size : {std::pair{12, 6}, std::pair{8, 7}, std::pair{4, 3}}) {
        SCOPED_TRACE(testing::Message() << size.first << " by " << size.second);
        THostFrame src(size.first, size.second, 4, 22), dst(size.first, size.second, 0, 23);
        const std::vector<uint8_t> dstRest = dst.Rest();
        EXPECT_EQ(instance.Run(src.bitmap, dst.bitmap), 0);
        EXPECT_EQ(dst.Rgb(), src.Rgb());
        EXPECT_EQ(dst.Rest(), dstRest);
    }
    // A destination of another size than the source is not written at all.
    THostFrame src(8, 6, 0, 24), smaller(4, 6, 0, 25);
    const std::vector<uint8_t> before = smaller.bytes;
    EXPECT_EQ(instance.Run(src.bitmap, smaller.bitmap), 0);
    EXPECT_EQ(smaller.bytes, before);

    // The size it was started for is still smoothed.
    THostFrame dst(8, 6, 0, 26);
    const std::vector<uint8_t> copied = dst.bytes;
    EXPECT_EQ(instance.Run(started.bitmap, dst.bitmap), 0);
    EXPECT_NE(dst.bytes, copied);
    EXPECT_EQ(instance.End(), 0);
    EXPECT_TRUE(allocations.live.empty());
}

TEST(Host, SizesThatDoNotFitAreRefusedBeforeAllocating) {
    const TCountingHeap heap;
    const int32_t sizes[][2] = {{65536, 65536}, {INT32_MAX, 2}, {40000, 20000}, {23171, 23171}, {INT32_MAX, INT32_MAX}};
    for (const auto& size : sizes) {
        VFBitmap huge{};
        huge.w = size[0];
        huge.h = size[1];
        TInstance instance({.accumulate = AccumulatePlain});
        EXPECT_EQ(instance.Start(huge), 1) << size[0] << " by " << size[1];
        EXPECT_TRUE(instance.NoBuffers());
        EXPECT_EQ(instance.End(), 0);
    }
    EXPECT_EQ(allocations.calls, 0);

    // The largest frame whose chroma buffers fit asks for them (and here gets none).
    allocations.failAt = 1;
    VFBitmap largest{};
    largest.w = 23170;
    largest.h = 23170;
    TInstance instance({.accumulate = AccumulatePlain});
    EXPECT_EQ(instance.Start(largest), 1);
    EXPECT_EQ(allocations.sizes, (std::vector<size_t>{kHeader + size_t(23170) * 23170}));
}

// A start whose windows are large enough for the histogram path allocates its memory as a fourth
// block and the end releases it; when that block cannot be had the start still succeeds and the
// frames take the direct path, with the same bits. The kernels of every level the processor has.
TEST(Host, LargeWindowsTakeTheHistogramPathsMemoryOrDoWithout) {
    const TCountingHeap heap;
    for (int32_t level = kSimdNone; level <= ProcessorSimdLevel(); ++level) {
        const TKernelOverride kernels{TSimdLevel(level)};
        const TEngineKernels& set = EngineKernels(true);
        for (int32_t diameter : {set.histogramFrom - 2, set.histogramFrom, 2000}) {
            SCOPED_TRACE(testing::Message() << set.name << ", diameter " << diameter);
            const int32_t w = set.histogramFrom + 5, h = set.histogramFrom + 3;
            const bool large = diameter >= set.histogramFrom;
            std::vector<uint8_t> expected;
            for (int failAt : {0, 4}) {
                allocations = TAllocations{};
                allocations.failAt = failAt;
                THostFrame src(w, h, 4, 31), dst(w, h, 0, 32);
                TInstance instance({.accumulate = AccumulateMMX, .diameter = diameter});
                EXPECT_EQ(instance.Start(dst.bitmap), 0);
                EXPECT_EQ(allocations.calls, large ? 4 : 3);
                if (large) {
                    EXPECT_EQ(allocations.sizes.back(), HistogramWorkBytes(w, h));
                }
                EXPECT_EQ(allocations.live.size(), large && failAt == 0 ? 4u : 3u);
                EXPECT_EQ(instance.Run(src.bitmap, dst.bitmap), 0);
                if (failAt == 0) expected = dst.Rgb();
                EXPECT_EQ(dst.Rgb(), expected);
                EXPECT_EQ(instance.End(), 0);
                EXPECT_TRUE(allocations.live.empty());
            }
        }
    }
}

TEST(Host, EmptyFramesTakeNoBuffersAndWriteNothing) {
    const TCountingHeap heap;
    for (const auto& size : {std::pair{0, 5}, std::pair{5, 0}, std::pair{0, 0}, std::pair{-3, 4}, std::pair{-3, -4}}) {
        SCOPED_TRACE(testing::Message() << size.first << " by " << size.second);
        THostFrame src(size.first, size.second, 0, 12), dst(size.first, size.second, 0, 13);
        TInstance instance({.accumulate = AccumulateMMX, .interlaced = 1});
        // Whatever the record held before, the start leaves no buffer to release.
        instance.fd.lumaPlane = reinterpret_cast<uint8_t*>(&instance);
        instance.fd.chromaIn = reinterpret_cast<TChromaSample*>(&instance);
        EXPECT_EQ(instance.Start(dst.bitmap), 0);
        EXPECT_TRUE(instance.NoBuffers());
        const std::vector<uint8_t> dstBytes = dst.bytes;
        EXPECT_EQ(instance.Run(src.bitmap, dst.bitmap), 0);
        EXPECT_EQ(dst.bytes, dstBytes);
        EXPECT_EQ(instance.End(), 0);
    }
    EXPECT_EQ(allocations.calls, 0);
}

}  // namespace
