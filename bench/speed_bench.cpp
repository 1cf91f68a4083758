// Milliseconds per frame of the whole SmoothFrame on one 720 by 576 frame of noisy content, for the
// default path (the kernels a front-end runs, with the test of a host reporting MMX and not), every
// kernel set on its own, and the colour passes alone,
// with ratios to the reference paths measured side by side: every configuration runs once per round,
// round after round, so that a machine that slows down or speeds up does so for all of them alike.
// Diameters 3 to 31 (the large ones only a script sets), with the cost per pixel and window sample.
// Then FFmpeg's chromanr on one thread and on eight, on the same frame size with an 11 by 11 window.
// Targets are judged on the fastest round, which a busy machine disturbs least.
//
//   chromelt_bench [frames]          the table (median and fastest of `frames` rounds, at least 15)
//   chromelt_bench --sweep [frames]  diameter 1 to 31, then the fastest ms per frame of the default
//                                    paths and (up to 15) the references, and ns per sample
//   chromelt_bench --histogram [frames] [all] [sse2]
//                                    the histogram path beside the direct path, diameter 1 to 2000,
//                                    both modes (the direct path beyond 101 once, unless `all`; the
//                                    kernels of an SSE2 processor with `sse2`)
//   chromelt_bench --whole [frames]  a window of the whole frame (diameter 2000, which only a script
//                                    sets), progressive and interlaced: seconds per frame and ns per
//                                    pixel and window sample
//
// A benchmark: it reports what it measures and always exits 0.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "engine/colour.h"
#include "engine/histogram_smooth.h"
#include "engine/smooth_frame.h"
#include "engine/x86/dispatch.h"

namespace {

constexpr int32_t kWidth = 720, kHeight = 576;

// xorshift32, so that every run measures the same picture.
uint32_t Next(uint32_t& state) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

// A picture with structure and noise: colour gradients, flat shapes with sharp edges, and noise
// on every channel (a sum of four uniform values, roughly bell-shaped) strong enough that about
// half of the window samples pass at threshold 200.
std::vector<uint8_t> NoisyPicture() {
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    uint32_t state = 0x2545f491u;
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            int32_t r = 40 + 180 * x / kWidth, g = 60 + 140 * y / kHeight, b = 200 - 150 * (x + y) / (kWidth + kHeight);
            const int32_t dx = x - 250, dy = y - 300;
            if (dx * dx + dy * dy < 120 * 120) r = 220, g = 40, b = 50;            // a red disc
            if (x > 430 && x < 650 && y > 80 && y < 260) r = 30, g = 90, b = 210;  // a blue block
            if ((x / 24 + y / 24) % 2 == 0 && y > 420) g = 200, r = 180;           // a yellowish chequer
            uint8_t* p = &bgra[(size_t(y) * kWidth + x) * 4];
            const int32_t channel[3] = {b, g, r};
            for (int c = 0; c < 3; ++c) {
                int32_t noise = 0;
                for (int k = 0; k < 4; ++k) noise += int32_t(Next(state) % 113) - 56;
                p[c] = uint8_t(std::clamp(channel[c] + noise, 0, 255));
            }
            p[3] = 0xff;
        }
    }
    return bgra;
}

double Milliseconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The kernels a front-end runs: the best set for the processor, the MMX unit allowed or not.
const TEngineKernels& Product(bool mmxAllowed) { return EngineKernels(mmxAllowed); }
// A set with every pixel through its per-pixel kernel.
TEngineKernels PerPixel(TEngineKernels kernels) {
    kernels.rows = nullptr;
    return kernels;
}

// One configuration on the picture: the test of a host reporting MMX (at most the limit) or not
// (below it), and the kernels it runs.
struct TRun {
    std::string name;
    bool hostMMX;
    TEngineKernels kernels;
    int32_t diameter;
    bool coloursOnly;  // passes 1 and 3 alone
    bool interlaced = false;

    std::vector<double> ms;

    TRun(std::string name, bool hostMMX, const TEngineKernels& kernels, int32_t diameter, bool coloursOnly)
        : name(std::move(name)), hostMMX(hostMMX), kernels(kernels), diameter(diameter), coloursOnly(coloursOnly) {}
};

struct TFrames {
    std::vector<uint8_t> src, dst;
    std::vector<uint8_t> luma;
    std::vector<TChromaSample> chromaIn, chromaOut;

    TFrames() : src(NoisyPicture()), dst(src.size()), luma(size_t(kWidth) * kHeight), chromaIn(luma.size()) {
        chromaOut = chromaIn;
    }
};

void Measure(TRun& run, TFrames& frames) {
    const TEngineKernels& k = run.kernels;
    const TSmoothParams params = SmoothParamsFor(run.diameter, 200, run.interlaced,
                                                 run.hostMMX ? kSquareAtMostLimit : kSquareBelowLimit);
    const TSmoothBuffers buffers = {frames.luma.data(), frames.chromaIn.data(), frames.chromaOut.data(), nullptr};
    const auto t0 = std::chrono::steady_clock::now();
    if (run.coloursOnly) {
        RgbToYiq(frames.src.data(), 0, kWidth, kHeight, frames.luma.data(), frames.chromaIn.data(), k.rgbToYiqRow);
        YiqToRgb(frames.luma.data(), frames.chromaIn.data(), kWidth, kHeight, frames.dst.data(), 0, k.yiqToRgbRow);
    } else {
        SmoothFrame(params, k, buffers, frames.src.data(), 4 * kWidth, frames.dst.data(), 4 * kWidth, kWidth, kHeight);
    }
    run.ms.push_back(Milliseconds(t0));
}

// Every run once per round; a first round warms the caches and is not counted (unless warmUp is
// false: a frame that takes seconds needs no warming).
void MeasureRounds(std::vector<TRun>& runs, TFrames& frames, int rounds, bool warmUp = true) {
    for (int round = warmUp ? -1 : 0; round < rounds; ++round) {
        for (TRun& run : runs) Measure(run, frames);
        if (round < 0)
            for (TRun& run : runs) run.ms.clear();
    }
}

// The share of window components that pass the plain test at the default limit, over every
// seventh pixel of the picture.
double PassingShare(TFrames& frames) {
    RgbToYiq(frames.src.data(), 0, kWidth, kHeight, frames.luma.data(), frames.chromaIn.data());
    const TSmoothParams fd = SmoothParamsFor(11, 200, false, kSquareBelowLimit);
    int64_t passed = 0, seen = 0;
    for (int32_t k = 0; k < kWidth * kHeight; k += 7) {
        const int32_t i = k / kWidth, j = k % kWidth;
        const int32_t top = std::max(i - 5, 0), bottom = std::min(i + 5, kHeight - 1);
        const int32_t left = std::max(j - 5, 0), right = std::min(j + 5, kWidth - 1);
        TWindowSums sums{};
        AccumulatePlain(&sums, &frames.chromaIn[size_t(top) * kWidth + left], bottom - top + 1, right - left + 1,
                        4 * kWidth, fd.limitSq, frames.chromaIn[size_t(k)]);
        passed += sums.countI + sums.countQ;
        seen += 2 * (bottom - top + 1) * (right - left + 1);
    }
    return double(passed) / double(seen);
}

// The picture as 4:4:4 YUV planes (BT.601 studio range, in integers), the form chromanr reads.
std::vector<uint8_t> YuvPlanes(const TFrames& frames) {
    const size_t n = size_t(kWidth) * kHeight;
    std::vector<uint8_t> planes(3 * n);
    for (size_t k = 0; k < n; ++k) {
        const int32_t b = frames.src[4 * k], g = frames.src[4 * k + 1], r = frames.src[4 * k + 2];
        planes[k] = uint8_t((66 * r + 129 * g + 25 * b + 128) / 256 + 16);
        planes[n + k] = uint8_t((-38 * r - 74 * g + 112 * b + 128 + 128 * 256) / 256);
        planes[2 * n + k] = uint8_t((112 * r - 94 * g - 18 * b + 128 + 128 * 256) / 256);
    }
    return planes;
}

// The smallest chromanr threshold at which at least half of the 11 by 11 window samples pass its
// documented test (|dY| + |dU| + |dV| below the threshold), over every seventh pixel; its share.
int32_t ChromanrHalfThreshold(const std::vector<uint8_t>& planes, double* share) {
    const size_t n = size_t(kWidth) * kHeight;
    std::vector<int64_t> histogram(3 * 255 + 1);
    int64_t seen = 0;
    for (int32_t k = 0; k < kWidth * kHeight; k += 7) {
        const int32_t i = k / kWidth, j = k % kWidth;
        for (int32_t y = std::max(i - 5, 0); y <= std::min(i + 5, kHeight - 1); ++y) {
            for (int32_t x = std::max(j - 5, 0); x <= std::min(j + 5, kWidth - 1); ++x) {
                const size_t m = size_t(y) * kWidth + x;
                int32_t d = 0;
                for (size_t p = 0; p < 3; ++p) d += std::abs(int32_t(planes[p * n + m]) - planes[p * n + size_t(k)]);
                ++histogram[size_t(d)];
                ++seen;
            }
        }
    }
    int64_t below = 0;
    for (int32_t t = 1; t <= 200; ++t) {
        below += histogram[size_t(t - 1)];
        if (2 * below >= seen) {
            *share = double(below) / double(seen);
            return t;
        }
    }
    *share = double(below) / double(seen);
    return 200;
}

// FFmpeg's chromanr on `count` copies of the planes, one thread: the time of a run with the filter
// less that of a run without it, per frame. Negative when FFmpeg cannot be run.
double ChromanrMilliseconds(const std::vector<uint8_t>& planes, int32_t threshold, int count, int threads) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error) / "chromelt-bench";
    std::filesystem::create_directories(folder, error);
    const std::string yuv = (folder / "frames.yuv").string(), log = (folder / "ffmpeg.log").string();
    FILE* f = std::fopen(yuv.c_str(), "wb");
    if (!f) return -1;
    for (int c = 0; c < count; ++c) std::fwrite(planes.data(), 1, planes.size(), f);
    std::fclose(f);

    auto seconds = [&](const std::string& filter) {
        const std::string command =
            "ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads " + std::to_string(threads) +
            " -f rawvideo -pix_fmt yuv444p -s 720x576 -i " + yuv + " -vf " + filter + " -f null - >" + log + " 2>&1";
        if (std::system(command.c_str()) != 0) return -1.0;
        FILE* in = std::fopen(log.c_str(), "r");
        double rtime = -1;
        char line[512];
        while (in && std::fgets(line, sizeof line, in)) {
            const char* at = std::strstr(line, "rtime=");
            if (at) rtime = std::atof(at + 6);
        }
        if (in) std::fclose(in);
        return rtime;
    };
    const double with = seconds("chromanr=thres=" + std::to_string(threshold) + ":sizew=5:sizeh=5:stepw=1:steph=1");
    const double without = seconds("null");
    std::filesystem::remove_all(folder, error);
    if (with < 0 || without < 0) return -1;
    return (with - without) * 1000.0 / count;
}

const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

double Fastest(const std::vector<double>& ms) { return ms.empty() ? 0 : *std::min_element(ms.begin(), ms.end()); }

// Nanoseconds per pixel and window sample: the frame's time over its pixels times the samples of an
// interior window (diameter squared), so that equal figures mean a cost that grows with the area.
double NanosecondsPerSample(double ms, int32_t diameter) {
    return ms * 1e6 / (double(kWidth) * kHeight * double(diameter) * diameter);
}

void Table(int rounds) {
    TFrames frames;
    const TSimdLevel cpu = ProcessorSimdLevel();
    std::printf("Chromelt SmoothFrame, %d by %d, threshold 200, progressive, one thread; median and fastest of %d frames\n",
                kWidth, kHeight, rounds);
    std::printf("processor: %s; noisy picture, %.0f%% of window components pass the plain test at diameter 11\n\n",
                KernelSet(cpu).name, 100 * PassingShare(frames));
    std::fflush(stdout);

    std::vector<TRun> runs;
    // A set of a level the processor has, or none.
    auto set = [&](TSimdLevel level) { return level <= cpu ? &KernelSet(level) : nullptr; };
    auto add = [&](const std::string& name, bool mmx, const TEngineKernels* kernels, int32_t diameter,
                   bool colours = false) {
        if (!kernels) {
            std::printf("  (%s: the processor lacks its instruction set; not measured)\n", name.c_str());
            return;
        }
        runs.emplace_back(name, mmx, *kernels, diameter, colours);
    };
    const TEngineKernels* sse2Set = set(kSimdSSE2);
    const TEngineKernels* avx2Set = set(kSimdAVX2);
    const TEngineKernels sse2PerPixel = sse2Set ? PerPixel(*sse2Set) : TEngineKernels{};
    const TEngineKernels avx2PerPixel = avx2Set ? PerPixel(*avx2Set) : TEngineKernels{};
    add("default path, host reports MMX", true, &Product(true), 11);
    add("default path, host reports no MMX", false, &Product(false), 11);
    add("reference MMX, one call per pixel", true, set(kSimdMMX), 11);
    add("reference plain, one call per pixel", false, set(kSimdNone), 11);
    add("SSE2 lane kernel, one call per pixel", true, sse2Set ? &sse2PerPixel : nullptr, 11);
    add("AVX2 lane kernel, one call per pixel", true, avx2Set ? &avx2PerPixel : nullptr, 11);
    add("SSE2 processor, host reports MMX", true, sse2Set, 11);
    add("SSE2 processor, host reports no MMX", false, sse2Set, 11);
    add("colour passes 1 and 3, scalar", true, set(kSimdNone), 11, true);
    add("colour passes 1 and 3, fast", true, &Product(true), 11, true);
    const int32_t diameters[] = {3, 5, 13, 14, 15, 21, 31};
    for (int32_t d : diameters) {
        add("diameter " + std::to_string(d) + ": default path, host reports MMX", true, &Product(true), d);
        add("diameter " + std::to_string(d) + ": default path, host reports no MMX", false, &Product(false), d);
    }
    add("diameter 5: reference MMX, one call per pixel", true, set(kSimdMMX), 5);
    add("diameter 5: reference plain, one call per pixel", false, set(kSimdNone), 5);
    MeasureRounds(runs, frames, rounds);

    auto find = [&](const std::string& name) {
        for (const TRun& r : runs)
            if (r.name == name) return Fastest(r.ms);
        return 0.0;
    };
    const double refMMX = find("reference MMX, one call per pixel");
    const double refPlain = find("reference plain, one call per pixel");
    const double refMMX5 = find("diameter 5: reference MMX, one call per pixel");
    const double refPlain5 = find("diameter 5: reference plain, one call per pixel");
    std::printf("%-54s %9s %9s %9s %10s %12s\n", "diameter 11 unless said", "median", "fastest", "ns/sample",
                "x ref MMX", "x ref plain");
    for (const TRun& r : runs) {
        const double median = Median(r.ms), best = Fastest(r.ms);
        const bool five = r.diameter == 5;
        const double mmx = five ? refMMX5 : refMMX, plain = five ? refPlain5 : refPlain;
        std::printf("%-54s %9.2f %9.2f %9.3f %9.1fx %11.1fx\n", r.name.c_str(), median, best,
                    r.coloursOnly ? 0.0 : NanosecondsPerSample(best, r.diameter), mmx / best, plain / best);
    }

    const double defaultMMX = find("default path, host reports MMX");
    const double defaultPlain = find("default path, host reports no MMX");
    const double sse2 = find("SSE2 processor, host reports MMX");
    const double colours = find("colour passes 1 and 3, fast");
    auto at = [&](int32_t d, bool mmx) {
        return find("diameter " + std::to_string(d) + ": default path, host reports " + (mmx ? "MMX" : "no MMX"));
    };
    std::printf("\n");
    std::fflush(stdout);
    // At the threshold with about half of chromanr's window samples passing, as the picture's share
    // for Chromelt's own test, on one thread and on eight.
    const std::vector<uint8_t> planes = YuvPlanes(frames);
    double share = 0;
    const int32_t half = ChromanrHalfThreshold(planes, &share);
    double chromanr8 = -1;
    for (int threads : {1, 8}) {
        const double ms = ChromanrMilliseconds(planes, half, 15, threads);
        if (ms < 0) {
            std::printf("FFmpeg chromanr: ffmpeg could not be run; no ratio\n");
            break;
        }
        std::printf(
            "FFmpeg chromanr, 11 by 11, step 1, thres %d (half of its window samples pass), %d thread%s (mean of 15 "
            "frames): %.1f ms/frame; %.3f ns/sample; the default path on one thread is %.1fx faster\n",
            half, threads, threads == 1 ? "" : "s", ms, NanosecondsPerSample(ms, 11), ms / defaultMMX);
        if (threads == 8) chromanr8 = ms;
    }
    std::printf("\ntargets, judged on the fastest round (measured on this machine, never asserted):\n");
    std::printf("  diameter 11, host reports MMX: %.2f ms <= 4.3 (%s); no MMX: %.2f ms <= 3.9 (%s)\n", defaultMMX,
                Verdict(defaultMMX <= 4.3), defaultPlain, Verdict(defaultPlain <= 3.9));
    std::printf("  diameter 3: %.2f ms <= 1.1 (%s); diameter 5: %.2f ms <= 1.7 (%s)\n", at(3, true),
                Verdict(at(3, true) <= 1.1), at(5, true), Verdict(at(5, true) <= 1.7));
    std::printf("  diameter 15: %.2fx diameter 11 <= 2.2x (%s); diameter 31: %.2fx diameter 11 <= 9x (%s)\n",
                at(15, true) / defaultMMX, Verdict(at(15, true) <= 2.2 * defaultMMX), at(31, true) / defaultMMX,
                Verdict(at(31, true) <= 9 * defaultMMX));
    if (chromanr8 > 0)
        std::printf("  one thread %.1fx faster than chromanr on 8 threads >= 8x (%s)\n", chromanr8 / defaultMMX,
                    Verdict(chromanr8 >= 8 * defaultMMX));
    if (sse2 > 0) std::printf("  SSE2 processor: %.2f ms <= 11 (%s)\n", sse2, Verdict(sse2 <= 11));
    std::printf("  colour passes: %.2f ms <= 1.5 (%s)\n", colours, Verdict(colours <= 1.5));
}

// One line per diameter: the default paths and the references, progressive. All diameters run in
// the same rounds, so that a slow spell of the machine does not fall on one diameter alone.
void Sweep(int rounds) {
    TFrames frames;
    std::vector<TRun> runs;
    for (int32_t d = 1; d <= 31; ++d) {
        runs.emplace_back("default, host MMX", true, Product(true), d, false);
        runs.emplace_back("default, host no MMX", false, Product(false), d, false);
        // The references take seconds a frame beyond this.
        if (d <= 15) runs.emplace_back("reference MMX", true, KernelSet(kSimdMMX), d, false);
        if (d <= 15) runs.emplace_back("reference plain", false, KernelSet(kSimdNone), d, false);
    }
    MeasureRounds(runs, frames, rounds);
    std::printf("diameter,default_mmx,default_plain,reference_mmx,reference_plain,ns_per_sample_mmx\n");
    for (size_t k = 0; k < runs.size();) {
        const int32_t d = runs[k].diameter;
        const bool references = d <= 15;
        std::printf("%d,%.3f,%.3f,", d, Fastest(runs[k].ms), Fastest(runs[k + 1].ms));
        if (references) {
            std::printf("%.3f,%.3f,", Fastest(runs[k + 2].ms), Fastest(runs[k + 3].ms));
        } else {
            std::printf(",,");
        }
        std::printf("%.4f\n", NanosecondsPerSample(Fastest(runs[k].ms), d));
        k += references ? 4 : 2;
    }
}

// Every pixel's window is the whole frame (progressive) or the whole of its field (interlaced):
// 720 x 576 pixels, each over 414,720 or 207,360 window samples.
void WholeFrame(int rounds) {
    TFrames frames;
    std::vector<TRun> runs;
    for (bool interlaced : {false, true}) {
        for (bool mmx : {true, false}) {
            runs.emplace_back(std::string(interlaced ? "interlaced" : "progressive") + ", host reports " +
                                  (mmx ? "MMX" : "no MMX"),
                              mmx, Product(mmx), 2000, false);
            runs.back().interlaced = interlaced;
        }
    }
    std::printf("Chromelt SmoothFrame, %d by %d, diameter 2000 (every window the whole frame or field), fastest of %d\n",
                kWidth, kHeight, rounds);
    std::fflush(stdout);
    MeasureRounds(runs, frames, rounds, false);
    for (const TRun& r : runs) {
        const double samples = double(kWidth) * (r.interlaced ? kHeight / 2 : kHeight);
        const double best = Fastest(r.ms);
        std::printf("%-40s %9.2f s/frame %9.4f ns/pixel-sample\n", r.name.c_str(), best / 1000,
                    best * 1e6 / (double(kWidth) * kHeight * samples));
    }
}

// The histogram path and the direct path side by side: SmoothFrame on one frame (passes 1 and 3
// and the smoothing) with the kernel set of `level`, the histogram path at every diameter (its
// break-even set to 1) and the direct path (no working memory for the histogram path), every
// configuration once per round. The direct path's large windows take seconds a frame: beyond
// diameter 101 it runs in the first round only, unless `all`. At-most test, threshold 200.
void HistogramSweep(int rounds, bool all, TSimdLevel level) {
    TFrames frames;
    if (level > ProcessorSimdLevel()) level = ProcessorSimdLevel();
    TEngineKernels histogram = KernelSet(level);
    const TEngineKernels& direct = KernelSet(level);
    histogram.histogramFrom = 1;
    const int32_t diameters[] = {1, 3, 5, 11, 15, 21, 25, 27, 29, 31, 35, 41, 45, 47, 49, 51, 55, 61, 71, 101, 201, 255, 257, 501, 1001, 2000};
    struct TCase {
        int32_t diameter;
        bool interlaced, histogram;
        std::vector<double> ms;
    };
    std::vector<TCase> cases;
    for (int32_t d : diameters) {
        for (bool interlaced : {false, true}) {
            cases.push_back({d, interlaced, true, {}});
            cases.push_back({d, interlaced, false, {}});
        }
    }
    std::vector<uint8_t> work(HistogramWorkBytes(kWidth, kHeight));
    std::printf("Chromelt SmoothFrame, %d by %d, threshold 200, at-most test, kernel set %s: the histogram path "
                "beside the direct path; fastest and median of %d rounds (the direct path beyond diameter 101: %s); "
                "the set's break-even: diameter %d\n",
                kWidth, kHeight, direct.name, rounds, all ? "every round" : "one round", direct.histogramFrom);
    std::fflush(stdout);
    for (int round = -1; round < rounds; ++round) {
        for (TCase& c : cases) {
            if (!c.histogram && c.diameter > 101 && (all ? round < 0 : round != 0)) continue;
            const TSmoothParams params = SmoothParamsFor(c.diameter, 200, c.interlaced, kSquareAtMostLimit);
            const TSmoothBuffers buffers = {frames.luma.data(), frames.chromaIn.data(), frames.chromaOut.data(),
                                            c.histogram ? work.data() : nullptr};
            const auto t0 = std::chrono::steady_clock::now();
            SmoothFrame(params, c.histogram ? histogram : direct, buffers, frames.src.data(), 4 * kWidth,
                        frames.dst.data(), 4 * kWidth, kWidth, kHeight);
            if (round >= 0) c.ms.push_back(Milliseconds(t0));
        }
    }
    std::printf("%8s %12s %12s %12s %12s %12s %12s\n", "diameter", "mode", "hist fast", "hist median", "direct fast",
                "direct med", "direct/hist");
    for (size_t k = 0; k + 1 < cases.size(); k += 2) {
        const TCase& h = cases[k];
        const TCase& d = cases[k + 1];
        const double hb = Fastest(h.ms), db = Fastest(d.ms);
        std::printf("%8d %12s %12.2f %12.2f %12.2f %12.2f %11.2fx\n", h.diameter,
                    h.interlaced ? "interlaced" : "progressive", hb, Median(h.ms), db, Median(d.ms), db / hb);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool sweep = argc > 1 && std::strcmp(argv[1], "--sweep") == 0;
    const bool whole = argc > 1 && std::strcmp(argv[1], "--whole") == 0;
    const bool histogram = argc > 1 && std::strcmp(argv[1], "--histogram") == 0;
    const char* count = argc > (sweep || whole || histogram ? 2 : 1) ? argv[sweep || whole || histogram ? 2 : 1] : nullptr;
    if (histogram) {
        bool all = false;
        TSimdLevel ceiling = kSimdAVX2;
        for (int k = 3; k < argc; ++k) {
            if (std::strcmp(argv[k], "all") == 0) all = true;
            if (std::strcmp(argv[k], "sse2") == 0) ceiling = kSimdSSE2;
        }
        HistogramSweep(count ? std::max(1, std::atoi(count)) : 7, all, ceiling);
    } else if (whole) {
        WholeFrame(count ? std::max(1, std::atoi(count)) : 1);
    } else if (sweep) {
        Sweep(count ? std::max(1, std::atoi(count)) : 7);
    } else {
        Table(count ? std::max(15, std::atoi(count)) : 15);
    }
    return 0;
}
