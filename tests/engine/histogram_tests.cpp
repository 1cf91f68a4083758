// The histogram path: the chroma range it is built on, proved over every colour, and each row
// kernel held to the per-pixel path (SmoothPixel) on planes of the colour pass's chroma, for both
// tests, both modes and the diameters and limits a script can store. One case per row kernel.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <map>
#include <vector>

#include "engine/colour.h"
#include "engine/histogram_smooth.h"
#include "engine/smooth.h"
#include "engine/smooth_frame.h"
#include "engine/x86/dispatch.h"
#include "engine/x86/kernels.h"
#include "tests/engine/engine_fixtures.h"
#include "tests/support/guarded_frame.h"

namespace {

// Every one of the 2^24 colours through the C row and each processor's row kernel: I and Q never
// leave the range the histogram's bins cover, and both ends are reached.
TEST(Engine, EveryColourConvertsIntoTheHistogramsRange) {
    struct TRowKernel {
        TSimdLevel level;
        TRgbToYiqRowProc row;
    };
    const TRowKernel kernels[] = {
        {kSimdNone, RgbToYiqRow_c}, {kSimdSSE2, RgbToYiqRow_sse2}, {kSimdAVX2, RgbToYiqRow_avx2}};
    std::vector<uint8_t> bgra(256 * 256 * 4), luma(256 * 256);
    std::vector<TChromaSample> chroma(256 * 256);
    for (const TRowKernel& k : kernels) {
        if (ProcessorSimdLevel() < k.level) continue;
        int32_t lowI = INT32_MAX, highI = INT32_MIN, lowQ = INT32_MAX, highQ = INT32_MIN;
        for (int32_t red = 0; red < 256; ++red) {
            for (int32_t x = 0; x < 256 * 256; ++x) {
                bgra[4 * x] = uint8_t(x), bgra[4 * x + 1] = uint8_t(x >> 8), bgra[4 * x + 2] = uint8_t(red);
            }
            k.row(bgra.data(), 256 * 256, luma.data(), chroma.data());
            for (const TChromaSample s : chroma) {
                lowI = std::min<int32_t>(lowI, s.i), highI = std::max<int32_t>(highI, s.i);
                lowQ = std::min<int32_t>(lowQ, s.q), highQ = std::max<int32_t>(highQ, s.q);
            }
        }
        SCOPED_TRACE(KernelSet(k.level).name);
        EXPECT_EQ(lowI, kColourIMin);
        EXPECT_EQ(highI, kColourIMax);
        EXPECT_EQ(lowQ, kColourQMin);
        EXPECT_EQ(highQ, kColourQMax);
    }
}

struct THistogramKernel {
    const char* name;
    TSimdLevel level;
    THistogramRowProc row;
};

const THistogramKernel kHistogramKernels[] = {
    {"HistogramRow_c", kSimdNone, HistogramRow_c},
    {"HistogramRow_sse2", kSimdSSE2, HistogramRow_sse2},
    {"HistogramRow_avx2", kSimdAVX2, HistogramRow_avx2},
    {"HistogramRow_avx512", kSimdAVX512, HistogramRow_avx512},
};


// Every set's histogram kernel has its case here.
TEST(Engine, EverySetsHistogramKernelHasACase) {
    for (int32_t level = kSimdNone; level < kSimdLevels; ++level) {
        const TEngineKernels& set = KernelSet(TSimdLevel(level));
        EXPECT_TRUE(std::any_of(std::begin(kHistogramKernels), std::end(kHistogramKernels),
                                [&](const THistogramKernel& k) { return k.row == set.histogramRow && k.level <= level; }))
            << set.name;
        EXPECT_GE(set.histogramFrom, 1) << set.name;
    }
}

// Chroma as the colour pass gives it: anywhere in its range, near one value (most components
// pass), or flat at the range's ends with a few samples at the other end (one bin holds nearly
// the whole window).
enum TChroma { kAnywhere, kClustered, kExtremes };

std::vector<TChromaSample> ColourChroma(TRandom& random, size_t n, TChroma kind) {
    std::vector<TChromaSample> plane(n);
    const TChromaSample base = {int16_t(random.Between(kColourIMin + 24, kColourIMax - 24)),
                                int16_t(random.Between(kColourQMin + 24, kColourQMax - 24))};
    for (TChromaSample& s : plane) {
        if (kind == kAnywhere) {
            s = RandomSample(random, kConverted);
        } else if (kind == kClustered) {
            s = RandomSample(random, kNear, base);
        } else {
            const bool odd = random.Below(16) == 0;
            s = {int16_t(odd ? kColourIMax : kColourIMin), int16_t(odd ? kColourQMin : kColourQMax)};
        }
    }
    return plane;
}

// SmoothChroma's per-pixel path: every pixel through SmoothPixel. Each kernel's case meets the same
// planes and settings, so each result is worked out once (keyed by a hash of them).
std::vector<TChromaSample> PerPixel(const TSmoothParams& fd, int32_t w, int32_t h, const std::vector<TChromaSample>& in) {
    uint64_t key = 0xcbf29ce484222325u;
    auto mix = [&key](const void* p, size_t n) {
        for (size_t k = 0; k < n; ++k) key = (key ^ static_cast<const unsigned char*>(p)[k]) * 0x100000001b3u;
    };
    const int32_t settings[] = {w, h, fd.diameter, fd.interlaced, fd.test, fd.limitSq};
    mix(settings, sizeof settings);
    mix(in.data(), in.size() * sizeof(TChromaSample));
    static std::map<uint64_t, std::vector<TChromaSample>> known;
    auto found = known.find(key);
    if (found != known.end()) return found->second;
    return known[key] = Smooth(fd, w, h, in, nullptr, PerPixelOnly(KernelSet(ProcessorSimdLevel())));
}

class HistogramPath : public KernelTest<THistogramKernel> {
protected:
    // The histogram path with this kernel; the samples after the output plane must keep the sentinel.
    std::vector<TChromaSample> Histogram(const TSmoothParams& fd, int32_t w, int32_t h, const std::vector<TChromaSample>& in) {
        std::vector<uint8_t> work(HistogramWorkBytes(w, h));
        EXPECT_FALSE(work.empty());
        std::vector<TChromaSample> out(in.size() + kGuardSamples, kSentinel);
        if (work.empty()) return out;
        HistogramSmooth(fd, SimilarityBound(fd.test, fd.limitSq), GetParam().row, work.data(), w, h,
                        in.data(), out.data());
        EXPECT_TRUE(std::all_of(out.end() - kGuardSamples, out.end(), [](TChromaSample s) { return s == kSentinel; }))
            << "a sample after the output plane was written";
        out.resize(in.size());
        return out;
    }
    void ExpectSame(const TSmoothParams& fd, int32_t w, int32_t h, const std::vector<TChromaSample>& actual,
                    const std::vector<TChromaSample>& expected) {
        for (size_t k = 0; k < expected.size(); ++k) {
            ASSERT_EQ(actual[k], expected[k])
                << (fd.test == kSquareAtMostLimit ? "at-most" : "below") << " test, " << w << " by " << h
                << ", diameter " << +fd.diameter << (fd.interlaced ? " interlaced" : "") << ", limitSq "
                << +fd.limitSq << ": sample " << k % w << ", " << k / w;
        }
    }
    void ExpectSameAsPerPixel(const TSmoothParams& fd, int32_t w, int32_t h, const std::vector<TChromaSample>& in) {
        ExpectSame(fd, w, h, Histogram(fd, w, h, in), PerPixel(fd, w, h, in));
    }
};
INSTANTIATE_TEST_SUITE_P(Engine, HistogramPath, testing::ValuesIn(kHistogramKernels), KernelName());

const TSimilarityTest kTests[] = {kSquareAtMostLimit, kSquareBelowLimit};

// Each diameter on a plane a little larger than its window, so that windows slide in from the
// left edge, along the row and out at the right, and rows enter and leave at both ends; 2000 makes
// every window the whole frame or field. The limits: none passes, the dialog's, everything passes,
// and negative; the largest window takes the ones that touch the ends of the bins' range.
TEST_P(HistogramPath, MatchesThePerPixelPathForEveryDiameterAndLimit) {
    const std::vector<int32_t> limits = {0, 1, 1496, 3333, 91809, INT32_MAX, -1}, someLimits = {1, 3333, INT32_MAX};
    struct TCase {
        int32_t diameter, w, h;
        const std::vector<int32_t>& limits;
    };
    const TCase cases[] = {{31, 45, 40, limits},
                           {48, 59, 54, limits},
                           {49, 57, 61, limits},
                           {50, 63, 55, limits},
                           {101, 109, 104, someLimits},
                           {2000, 37, 23, limits}};
    TRandom random(0x4157000u);
    for (const TCase& c : cases) {
        for (TChroma kind : {kAnywhere, kClustered, kExtremes}) {
            if (c.diameter == 101 && kind == kClustered) continue;
            const std::vector<TChromaSample> in = ColourChroma(random, size_t(c.w) * c.h, kind);
            for (uint8_t interlaced : {0, 1}) {
                for (TSimilarityTest test : kTests) {
                    for (int32_t limitSq : c.limits) {
                        ExpectSameAsPerPixel(Params({.test = test, .diameter = c.diameter,
                                                       .interlaced = interlaced, .limitSq = limitSq}),
                                             c.w, c.h, in);
                    }
                }
            }
        }
    }
}

// Checked against SmoothPixel at the pixels where the window starts and stops sliding, at the
// plane's ends and between: for planes whose windows are too large to total at every pixel.
void ExpectSampledPixelsSameAsPerPixel(const TSmoothParams& fd, int32_t w, int32_t h, const std::vector<TChromaSample>& in,
                                       const std::vector<TChromaSample>& out) {
    const int32_t r = std::min(fd.radius, w - 1);
    const int32_t bound = SimilarityBound(fd.test, fd.limitSq);
    for (int32_t i : {0, 1, h / 2, h - 1}) {
        for (int32_t j : {0, w - 1 - r, w - r, w / 2, r, r + 1, w - 1}) {
            if (j < 0 || j >= w) continue;
            const TChromaSample expected =
                SmoothPixel(fd, KernelSet(kSimdNone).totals, bound, in.data(), w, WindowRows(fd, i, w, h), i, j);
            ASSERT_EQ(out[size_t(i) * w + j], expected) << "diameter " << fd.diameter << (fd.interlaced ? " interlaced" : "")
                                                        << " on " << w << " by " << h << ": sample " << j << ", " << i;
        }
    }
}

// Windows of more than 65535 samples, whose bins still fit 16 bits (chroma anywhere) or no longer
// do (one bin holds nearly all of a window of extremes): each mode on a plane just large enough,
// one wide enough that a window of extremes moves a bin by more than 32767 along the row, and one
// of fewer than 128 rows, whose changes are 8-bit.
TEST_P(HistogramPath, MatchesThePerPixelPathOnWindowsBeyond16BitCounts) {
    struct TCase {
        uint8_t interlaced;
        int32_t diameter, w, h;
    };
    const TCase cases[] = {{0, 501, 560, 256}, {0, 2000, 297, 256}, {1, 501, 300, 512}, {0, 601, 620, 120}};
    TRandom random(0x4157500u);
    for (const TCase& c : cases) {
        for (TChroma kind : {kAnywhere, kExtremes}) {
            const TSmoothParams fd = Params({.diameter = c.diameter, .interlaced = c.interlaced,
                                             .limitSq = kind == kExtremes ? INT32_MAX : 1496});
            ASSERT_GT(InteriorWindowSamples(fd, c.w, c.h), kHistogramNarrowSamples);
            const std::vector<TChromaSample> in = ColourChroma(random, size_t(c.w) * c.h, kind);
            ExpectSampledPixelsSameAsPerPixel(fd, c.w, c.h, in, Histogram(fd, c.w, c.h, in));
        }
    }
}

// Windows of more than 65535 samples with one value of I and one of Q in many samples, every other
// sample of other values: whole-plane windows of 76800 samples with 65535 of each (the most a
// 16-bit count holds: the plane's histogram shows every window narrow), 65536 of each, and 65536
// of the Q value alone; a plane of 153600 samples whose rows 100 .. 330 hold the value (69300
// samples), where only rows whose windows take more than 218 of those rows need 32-bit counts (row
// h / 2 does; rows 0 and h - 1 do not); and a plane whose first 120 rows hold it (72000 samples,
// 120 in each column), where no window of 501 columns holds more than 60120 and all stay 16-bit.
TEST_P(HistogramPath, MatchesThePerPixelPathWithOneValueFillingA16BitBin) {
    struct TCase {
        int32_t w, h, diameter, start, manyI, manyQ;
    };
    const TCase cases[] = {{300, 256, 2000, 0, 65535, 65535},
                           {300, 256, 2000, 0, 65536, 65536},
                           {300, 256, 2000, 0, 65535, 65536},
                           {300, 512, 301, 100 * 300, 69300, 69300},
                           {600, 256, 501, 0, 72000, 72000}};
    TRandom random(0x4157700u);
    const TChromaSample value = {17, -5};
    for (const TCase& c : cases) {
        std::vector<TChromaSample> in = ColourChroma(random, size_t(c.w) * c.h, kAnywhere);
        for (size_t k = 0; k < in.size(); ++k) {
            const size_t at = k - size_t(c.start);
            if (k >= size_t(c.start) && at < size_t(c.manyI)) {
                in[k].i = value.i;
            } else if (in[k].i == value.i) {
                ++in[k].i;
            }
            if (k >= size_t(c.start) && at < size_t(c.manyQ)) {
                in[k].q = value.q;
            } else if (in[k].q == value.q) {
                ++in[k].q;
            }
        }
        std::swap(in[size_t(c.start)], in.back());  // not only in one run
        for (int32_t limitSq : {1496, INT32_MAX}) {
            const TSmoothParams fd = Params({.diameter = c.diameter, .limitSq = limitSq});
            ASSERT_GT(InteriorWindowSamples(fd, c.w, c.h), kHistogramNarrowSamples);
            SCOPED_TRACE(testing::Message() << c.manyI << " and " << c.manyQ << " samples of one I and one Q value on "
                                            << c.w << " by " << c.h << ", limitSq " << limitSq);
            ExpectSampledPixelsSameAsPerPixel(fd, c.w, c.h, in, Histogram(fd, c.w, c.h, in));
        }
    }
}

// The changes in each width at its ends. In bytes: windows of 127 rows; and windows of more, on
// planes of chroma anywhere, whose columns hold fewer than 128 samples of each value. In 16 bits:
// planes in three bands of one value each (one in 64 samples anywhere; of both components, or of Q
// alone), so that the columns of a window within a band hold one value in every row and the
// changes of the pixels where a column only enters or only leaves reach the window's rows, + and
// -, and fall back and rise again as windows cross from band to band: windows of 129, 255, 257 and
// 300 (interlaced) rows, on planes a little wider than the radius; a plane of 129 rows whose
// columns each hold one value in exactly 128 of them; and chroma anywhere but in the last column,
// which holds one value in every row. Windows of 127 and 128 rows with chroma anywhere and at the
// range's ends. And windows of more than 32767 rows, whose changes stay 0, on planes one and two
// columns wide (16-bit and 32-bit window counts).
TEST_P(HistogramPath, MatchesThePerPixelPathAtEachWidthOfTheChanges) {
    enum TPlane { kAnywherePlane, kBands, kQBands, kAllBut1, kLastColumn };
    struct TCase {
        uint8_t interlaced;
        int32_t diameter, w, h;
        TPlane plane;
    };
    const TCase cases[] = {{0, 127, 104, 381, kBands}, {0, 255, 168, 765, kAnywherePlane}, {0, 129, 105, 387, kBands},
                           {0, 255, 168, 765, kBands}, {0, 257, 169, 771, kQBands},       {1, 300, 190, 1800, kBands},
                           {0, 129, 105, 129, kAllBut1}, {0, 129, 105, 387, kLastColumn}};
    TRandom random(0x4157600u);
    const TChromaSample bands[3] = {{kColourIMin, kColourQMax}, {kColourIMax, kColourQMin}, {kColourIMin, kColourQMax}};
    for (const TCase& c : cases) {
        std::vector<TChromaSample> in = ColourChroma(random, size_t(c.w) * c.h, kAnywhere);
        for (size_t k = 0; k < in.size(); ++k) {
            const TChromaSample band = bands[std::min<size_t>(k / size_t(c.w) * 3 / size_t(c.h), 2)];
            if (c.plane == kBands && random.Below(64) != 0) in[k] = band;
            if (c.plane == kQBands && random.Below(64) != 0) in[k].q = band.q;
            if (c.plane == kAllBut1 || (c.plane == kLastColumn && k % size_t(c.w) == size_t(c.w) - 1)) in[k] = bands[0];
        }
        // kAllBut1: one other value in a row of each column.
        for (int32_t x = 0; c.plane == kAllBut1 && x < c.w; ++x) in[size_t(random.Below(uint32_t(c.h))) * c.w + x] = bands[1];
        for (int32_t limitSq : {1496, INT32_MAX}) {
            const TSmoothParams fd = Params({.diameter = c.diameter, .interlaced = c.interlaced, .limitSq = limitSq});
            SCOPED_TRACE(testing::Message() << "plane " << c.plane);
            ExpectSampledPixelsSameAsPerPixel(fd, c.w, c.h, in, Histogram(fd, c.w, c.h, in));
        }
    }
    struct TSize {
        int32_t diameter, w, h;
    };
    for (const TSize& c : {TSize{127, 140, 131}, TSize{128, 140, 131}, TSize{65535, 2, 32768}, TSize{65535, 1, 32768}}) {
        for (TChroma kind : {kAnywhere, kExtremes}) {
            const TSmoothParams fd = Params({.diameter = c.diameter, .limitSq = kind == kExtremes ? INT32_MAX : 1496});
            const std::vector<TChromaSample> in = ColourChroma(random, size_t(c.w) * c.h, kind);
            ExpectSampledPixelsSameAsPerPixel(fd, c.w, c.h, in, Histogram(fd, c.w, c.h, in));
        }
    }
}

// The diameters a script can store beyond the dialog's: small, even, below 1 (windows without rows
// or columns keep every sample), and huge; on planes of one row or column and on small ones.
TEST_P(HistogramPath, MatchesThePerPixelPathForEveryDiameterAScriptCanStore) {
    const int32_t diameters[] = {INT32_MIN, -3, -2, -1, 0, 1, 2, 3, 4, 5, 8, 11, 64, INT32_MAX};
    const int32_t sizes[][2] = {{1, 1}, {1, 9}, {13, 1}, {9, 14}, {20, 7}};
    TRandom random(0x4157100u);
    for (const auto& size : sizes) {
        const int32_t w = size[0], h = size[1];
        const std::vector<TChromaSample> in = ColourChroma(random, size_t(w) * h, kAnywhere);
        for (int32_t diameter : diameters) {
            for (uint8_t interlaced : {0, 1, 0x80}) {
                for (TSimilarityTest test : kTests) {
                    ExpectSameAsPerPixel(Params({.test = test, .diameter = diameter, .interlaced = interlaced}),
                                         w, h, in);
                }
            }
        }
    }
}

// A kernel that divides in SSE floating point gives the same bits whatever rounding a host left in
// MXCSR, with and without flushing subnormals.
__attribute__((target("sse"))) uint32_t ReadMxcsr() { return _mm_getcsr(); }
__attribute__((target("sse"))) void WriteMxcsr(uint32_t csr) { _mm_setcsr(csr); }

TEST_P(HistogramPath, GivesTheSameBitsUnderEveryMxcsrRoundingMode) {
    if (ProcessorSimdLevel() < kSimdSSE2) GTEST_SKIP() << "no SSE on this processor";
    TRandom random(0x4157200u);
    const int32_t w = 61, h = 50;
    for (TChroma kind : {kAnywhere, kExtremes}) {
        const std::vector<TChromaSample> in = ColourChroma(random, size_t(w) * h, kind);
        for (int32_t limitSq : {1496, INT32_MAX}) {
            const TSmoothParams fd = Params({.diameter = 51, .limitSq = limitSq});
            const std::vector<TChromaSample> expected = PerPixel(fd, w, h, in);
            const uint32_t saved = ReadMxcsr();
            for (uint32_t mode = 0; mode < 4; ++mode) {
                for (uint32_t flush : {0u, 0x8040u}) {
                    WriteMxcsr((saved & ~0xE040u) | mode << 13 | flush);
                    const std::vector<TChromaSample> actual = Histogram(fd, w, h, in);
                    WriteMxcsr(saved);
                    SCOPED_TRACE(testing::Message() << "rounding mode " << mode << (flush ? ", FTZ and DAZ" : ""));
                    ExpectSame(fd, w, h, actual, expected);
                }
            }
        }
    }
}

// SmoothFrame takes the histogram path exactly where the set's break-even says (the windows of an
// even diameter are those of the next odd one in progressive mode), and gives the direct path's
// bits there: at the break-even and its neighbours, and beyond; with no working memory (none
// allocated, or none to be had) it takes the direct path.
TEST(Engine, SmoothFrameTakesTheHistogramPathFromTheBreakEvenOn) {
    for (const TEngineKernels& kernels : AvailableKernelSets()) {
        const int32_t from = kernels.histogramFrom;
        for (int32_t diameter : {from - 1, from, from + 1, 2000}) {
            for (uint8_t interlaced : {0, 1}) {
                for (TSimilarityTest test : kTests) {
                    const int32_t w = from + 9, h = 2 * from + 3;
                    SCOPED_TRACE(testing::Message() << SetName(kernels) << ", diameter " << diameter
                                                    << (interlaced ? " interlaced" : "") << ", test " << test);
                    const TSmoothParams params = Params({.test = test, .diameter = diameter, .interlaced = interlaced});
                    const int64_t window = InteriorWindowSamples(params, w, h);
                    const size_t bytes = HistogramWorkFor(params, kernels, w, h);
                    EXPECT_EQ(bytes > 0, window >= int64_t(from) * from) << window << " samples a window";
                    EXPECT_EQ(bytes > 0, diameter >= from + (interlaced || diameter % 2 ? 0 : -1));

                    TGuardedFrame src(w, h, 4, 0x4157300u + uint32_t(diameter));
                    std::vector<uint8_t> luma(size_t(w) * h);
                    std::vector<TChromaSample> chromaIn(luma.size()), chromaOut(luma.size());
                    // The path clears its working memory first: whether it ran shows.
                    std::vector<uint8_t> work(HistogramWorkBytes(w, h), 0xA5);
                    TGuardedFrame direct(w, h, 4, 1), histogram = direct;
                    SmoothFrame(params, kernels, {luma.data(), chromaIn.data(), chromaOut.data(), nullptr},
                                src.Frame(), ptrdiff_t(src.rowBytes), direct.Frame(), ptrdiff_t(direct.rowBytes), w, h);
                    SmoothFrame(params, kernels, {luma.data(), chromaIn.data(), chromaOut.data(), work.data()},
                                src.Frame(), ptrdiff_t(src.rowBytes), histogram.Frame(), ptrdiff_t(histogram.rowBytes),
                                w, h);
                    EXPECT_EQ(histogram.bytes, direct.bytes);
                    EXPECT_EQ(std::count(work.begin(), work.end(), 0xA5) < ptrdiff_t(work.size()), bytes > 0);
                }
            }
        }
    }
}

// A plane with more samples than the 32-bit totals hold, or one so wide that its histograms need
// more than 2^31 bytes, is not taken.
TEST(Engine, HistogramPathTakesPlanesWhoseTotalsFit32Bits) {
    EXPECT_GE(HistogramWorkBytes(720, 576), kHistogramBins * 4 + 720u * kHistogramBins * 2);
    EXPECT_GT(HistogramWorkBytes(1, int32_t(kHistogramMaxSamples)), 0u);
    EXPECT_EQ(HistogramWorkBytes(1, int32_t(kHistogramMaxSamples) + 1), 0u);
    EXPECT_GT(HistogramWorkBytes(1800000, 1), 0u);
    EXPECT_EQ(HistogramWorkBytes(1900000, 1), 0u);
    EXPECT_EQ(HistogramWorkBytes(0, 576), 0u);
    EXPECT_EQ(HistogramWorkBytes(720, 0), 0u);
}

}  // namespace
