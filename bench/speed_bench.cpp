// Milliseconds per frame of the whole SmoothFrame on one 720 by 576 frame of noisy content, for the
// default path (the kernels a front-end runs, with the test of a host reporting MMX and not), every
// kernel set on its own, and the colour passes alone,
// with ratios to the reference paths measured side by side: every configuration runs once per round
// (right after an uncounted frame of its own), round after round, so that a machine that slows down
// or speeds up does so for all of them alike.
// Diameters 3 to 31 (the large ones only a script sets), with the cost per pixel and window sample.
// What the MXCSR save and restore around each frame costs: alone, and the default path with and
// without it.
// Then FFmpeg's chromanr on one thread and on eight, on the same frame size with an 11 by 11 window,
// at two thresholds and on two pictures. Targets are judged on the fastest round, which a busy
// machine disturbs least. The machine is read from the processor and printed first.
//
//   chromelt_bench [frames]          the table (median and fastest of `frames` rounds, at least 15)
//   chromelt_bench --sweep [frames]  diameter 1 to 31, then the fastest ms per frame of the default
//                                    paths and (up to 15) the references, and ns per sample
//   chromelt_bench --histogram [frames] [all] [avx2|sse2|sets]
//                                    the histogram path beside the direct path, diameter 1 to 2000,
//                                    both modes (frames over 100 ms once, unless `all`; the
//                                    kernels of an AVX2 or SSE2 processor with `avx2` or `sse2`,
//                                    every set the processor has in the same rounds with `sets`);
//                                    the target judged on the path each set takes at each diameter
//   chromelt_bench --whole [frames]  a window of the whole frame (diameter 2000, which only a script
//                                    sets), progressive and interlaced: seconds per frame and ns per
//                                    pixel and window sample
//   chromelt_bench --sets [frames]   the fast drivers of every kernel set the processor has, side by
//                                    side at diameters 11 and 31
//   chromelt_bench --plugin [PLUGIN] [frames [--turns]]
//                                    the engine built into this program and, in the same rounds,
//                                    the plug-in PLUGIN called through its entries as a host calls
//                                    it: one line each, "engine|plug-in,diameter,MMX|no MMX,median,fastest";
//                                    with --turns, `frames` rounds for each line "go" on the
//                                    standard input, each turn's lines ended by a line "."
//
// A benchmark: it reports what it measures and always exits 0.
#include <cpuid.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/colour.h"
#include "engine/histogram_smooth.h"
#include "engine/smooth_frame.h"
#include "engine/x86/dispatch.h"
#include "engine/x86/float_state.h"
#if CHROMELT_BENCH_PLUGINS
#include "tools/vdfhost/plugin.h"
#else
// A build without vdfhost (the native 64-bit ones) measures the engine alone.
struct FilterInstance {
    void Run() {}
    void End() {}
};
#endif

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

// The machine as the processor describes itself when the bench runs: its name, family and model
// (cpuid), the vector instruction sets it has with the register state the operating system saves
// (xgetbv), and the logical processors this process may use.
std::string MachineLine() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    char brand[49] = {};
    if (__get_cpuid_max(0x80000000u, nullptr) >= 0x80000004u) {
        for (unsigned k = 0; k < 3; ++k) {
            __get_cpuid(0x80000002u + k, &a, &b, &c, &d);
            const unsigned words[4] = {a, b, c, d};
            std::memcpy(brand + 16 * k, words, 16);
        }
    }
    std::string name = brand;
    while (!name.empty() && name.back() == ' ') name.pop_back();
    if (!__get_cpuid(1, &a, &b, &c, &d)) return "a processor without cpuid";
    // The family and model with their extended fields, as the processor's manuals compose them.
    const unsigned baseFamily = (a >> 8) & 0xf, baseModel = (a >> 4) & 0xf;
    const unsigned family = baseFamily == 0xf ? baseFamily + ((a >> 20) & 0xff) : baseFamily;
    const unsigned model = baseFamily >= 6 ? baseModel | ((a >> 16) & 0xf) << 4 : baseModel;
    std::string sets;
    auto have = [&sets](bool present, const char* set) {
        if (present) sets += std::string(sets.empty() ? "" : " ") + set;
    };
    have(d & bit_MMX, "MMX");
    have(d & bit_SSE2, "SSE2");
    unsigned long long xcr0 = 0;
    if (c & bit_OSXSAVE) {
        unsigned low, high;
        __asm__ volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        xcr0 = low | (unsigned long long)high << 32;
    }
    unsigned b7 = 0;
    if (__get_cpuid_max(0, nullptr) >= 7) {
        unsigned a7, c7, d7;
        __cpuid_count(7, 0, a7, b7, c7, d7);
    }
    const bool avxState = (xcr0 & 6) == 6, zmmState = (xcr0 & 0xe6) == 0xe6;
    have(avxState && (b7 & bit_AVX2), "AVX2");
    have(zmmState && (b7 & bit_AVX512F), "AVX-512F");
    have(zmmState && (b7 & bit_AVX512BW), "BW");
    have(zmmState && (b7 & bit_AVX512VL), "VL");
    have(zmmState && (b7 & bit_AVX512DQ), "DQ");
    if (!zmmState && (b7 & bit_AVX512F)) sets += " (AVX-512 without the operating system's ZMM state)";
    char line[256];
    std::snprintf(line, sizeof line, "%s, family %u model %u; %s; %u logical processors",
                  name.empty() ? "(no name)" : name.c_str(), family, model, sets.c_str(),
                  std::thread::hardware_concurrency());
    return line;
}

// The kernels a front-end runs: the best set for the processor, the MMX unit allowed or not.
const TEngineKernels& Product(bool mmxAllowed) { return EngineKernels(mmxAllowed); }
// A set with every pixel through its per-pixel kernel.
TEngineKernels PerPixel(TEngineKernels kernels) {
    kernels.rows = nullptr;
    return kernels;
}
// A set without its frame's state of its own: the SSE sets in the caller's MXCSR.
TEngineKernels InCallersState(TEngineKernels kernels) {
    kernels.enterFrame = nullptr;
    kernels.leaveFrame = nullptr;
    return kernels;
}

// The MXCSR save, set and restore around a frame by itself: the fastest of 15 rounds of a million.
double MxcsrNanoseconds() {
    double best = 1e9;
    for (int round = 0; round < 15; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int k = 0; k < 1000000; ++k) LeaveEngineMxcsr(EnterEngineMxcsr());
        best = std::min(best, Milliseconds(t0) * 1e6 / 1000000);
    }
    return best;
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
    // Through a plug-in's entries, as a host calls it (the plug-in picks its kernels itself), instead
    // of the engine built into this program.
    bool plugin = false;
    // The engine with the working memory a plug-in's start gives it (HistogramWorkFor), so that its
    // large windows take the path the plug-in's take; without, always the direct path.
    bool asPlugin = false;
    std::unique_ptr<FilterInstance> instance;
    struct TFrames* picture = nullptr;  // another picture than the round's


    std::vector<double> ms;

    TRun(std::string name, bool hostMMX, const TEngineKernels& kernels, int32_t diameter, bool coloursOnly)
        : name(std::move(name)), hostMMX(hostMMX), kernels(kernels), diameter(diameter), coloursOnly(coloursOnly) {}
};

struct TFrames {
    std::vector<uint8_t> src, dst;
    std::vector<uint8_t> luma;
    std::vector<TChromaSample> chromaIn, chromaOut;
    std::vector<uint8_t> histogramWork = std::vector<uint8_t>(HistogramWorkBytes(kWidth, kHeight));
#if CHROMELT_BENCH_PLUGINS
    VFBitmap srcBitmap{}, dstBitmap{};  // the same frames as a host hands them to a plug-in
#endif

    explicit TFrames(std::vector<uint8_t> picture = NoisyPicture())
        : src(std::move(picture)), dst(src.size()), luma(size_t(kWidth) * kHeight), chromaIn(luma.size()) {
        chromaOut = chromaIn;
#if CHROMELT_BENCH_PLUGINS
        for (VFBitmap* b : {&srcBitmap, &dstBitmap}) b->w = kWidth, b->h = kHeight, b->pitch = 4 * kWidth;
        srcBitmap.data = src.data();
        dstBitmap.data = dst.data();
#endif
    }
};

#if CHROMELT_BENCH_PLUGINS
Plugin* plugin = nullptr;  // the plug-in of --plugin

// A plug-in's instance for the run, started on the frames (nothing for the engine's own runs).
void Start(TRun& run, TFrames& frames) {
    if (!run.plugin) return;
    SetHostMMX(run.hostMMX);  // read by the plug-in's initProc
    run.instance = std::make_unique<FilterInstance>(*plugin, plugin->Filter(""));
    run.instance->RunScript("Config(" + std::to_string(run.diameter) + ", 200, " + (run.interlaced ? "1" : "0") + ")");
    run.instance->Start(&frames.srcBitmap, &frames.dstBitmap);
}
#else
void* plugin = nullptr;
void Start(TRun&, TFrames&) {}
#endif

void Measure(TRun& run, TFrames& frames) {
    const TEngineKernels& k = run.kernels;
    const TSmoothParams params = SmoothParamsFor(run.diameter, 200, run.interlaced,
                                                 run.hostMMX ? kSquareAtMostLimit : kSquareBelowLimit);
    const bool histogram = run.asPlugin && HistogramWorkFor(params, k, kWidth, kHeight) > 0;
    const TSmoothBuffers buffers = {frames.luma.data(), frames.chromaIn.data(), frames.chromaOut.data(),
                                    histogram ? frames.histogramWork.data() : nullptr};
    const auto t0 = std::chrono::steady_clock::now();
    if (run.instance) {
        run.instance->Run();
    } else if (run.coloursOnly) {
        RgbToYiq(frames.src.data(), 0, kWidth, kHeight, frames.luma.data(), frames.chromaIn.data(), k.rgbToYiqRow);
        YiqToRgb(frames.luma.data(), frames.chromaIn.data(), kWidth, kHeight, frames.dst.data(), 0, k.yiqToRgbRow);
    } else {
        SmoothFrame(params, k, buffers, frames.src.data(), 4 * kWidth, frames.dst.data(), 4 * kWidth, kWidth, kHeight);
    }
    run.ms.push_back(Milliseconds(t0));
}

// Every run once per round, its times added to what it has. With leadIn, each counted frame comes
// right after an uncounted one of the same run, as a host's frame comes after the one before it.
void RunRounds(std::vector<TRun>& runs, TFrames& frames, int rounds, bool leadIn = false) {
    for (int round = 0; round < rounds; ++round) {
        for (TRun& run : runs) {
            if (leadIn) {
                Measure(run, run.picture ? *run.picture : frames);
                run.ms.pop_back();
            }
            Measure(run, run.picture ? *run.picture : frames);
        }
    }
}
// Each run's frames back to back, as a host runs one instance frame after frame.
void RunEach(std::vector<TRun>& runs, TFrames& frames, int rounds) {
    for (TRun& run : runs)
        for (int round = 0; round < rounds; ++round) Measure(run, run.picture ? *run.picture : frames);
}

void EndRuns(std::vector<TRun>& runs) {
    for (TRun& run : runs) {
        if (!run.instance) continue;
        run.instance->End();
        run.instance.reset();
    }
}

// Every run once per round; a first round warms the caches and is not counted (unless warmUp is
// false: a frame that takes seconds needs no warming). leadIn: as RunRounds.
void MeasureRounds(std::vector<TRun>& runs, TFrames& frames, int rounds, bool warmUp = true, bool leadIn = false) {
    for (TRun& run : runs) Start(run, run.picture ? *run.picture : frames);
    if (warmUp) {
        RunRounds(runs, frames, 1);
        for (TRun& run : runs) run.ms.clear();
    }
    RunRounds(runs, frames, rounds, leadIn);
    EndRuns(runs);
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

// The shares of the 11 by 11 window samples that pass chromanr's documented test (|dY| + |dU| + |dV|
// below the threshold) at thresholds 1 .. 200, over every seventh pixel: shares[t - 1] for t.
std::vector<double> ChromanrShares(const std::vector<uint8_t>& planes) {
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
    std::vector<double> shares;
    int64_t below = 0;
    for (int32_t t = 1; t <= 200; ++t) {
        below += histogram[size_t(t - 1)];
        shares.push_back(double(below) / double(seen));
    }
    return shares;
}

// The chromanr threshold whose share of passing window samples lies closest to `share`.
int32_t ChromanrThresholdFor(const std::vector<double>& shares, double share) {
    int32_t best = 1;
    for (int32_t t = 1; t <= 200; ++t)
        if (std::abs(shares[size_t(t - 1)] - share) < std::abs(shares[size_t(best - 1)] - share)) best = t;
    return best;
}

// One frame of FFmpeg's testsrc2 at the bench's size with noise on every plane of 4:4:4 YUV, as
// 32-bit pixels; empty when FFmpeg cannot make it.
std::vector<uint8_t> TestsrcPicture() {
#ifdef _WIN32
    return {};  // FFmpeg is not run from inside wine
#endif
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error) / "chromelt-bench-testsrc2";
    std::filesystem::create_directories(folder, error);
    const std::string raw = (folder / "frame.bgra").string();
    const std::string command = "ffmpeg -hide_banner -nostdin -loglevel error -y -f lavfi -i testsrc2=size=" +
                                std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                ",format=yuv444p,noise=alls=24,format=bgra -frames:v 1 -f rawvideo " + raw;
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    FILE* f = std::system(command.c_str()) == 0 ? std::fopen(raw.c_str(), "rb") : nullptr;
    const bool whole = f && std::fread(bgra.data(), 1, bgra.size(), f) == bgra.size();
    if (f) std::fclose(f);
    std::filesystem::remove_all(folder, error);
    if (!whole) bgra.clear();
    return bgra;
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
// interior window, so that equal figures mean a cost that grows with the area. A progressive window
// spans 2r + 1 rows and columns, r = diameter div 2: an even diameter's window is that of the odd
// one above it.
double NanosecondsPerSample(double ms, int32_t diameter) {
    const double side = 2 * (diameter / 2) + 1;
    return ms * 1e6 / (double(kWidth) * kHeight * side * side);
}


void Table(int rounds) {
    TFrames frames;
    const TSimdLevel cpu = ProcessorSimdLevel();
    std::printf("Chromelt SmoothFrame, %d by %d, threshold 200, progressive, one thread; median and fastest of %d frames\n",
                kWidth, kHeight, rounds);
    std::printf("machine: %s\n", MachineLine().c_str());
    std::printf("kernels chosen: %s; noisy picture, %.0f%% of window components pass the plain test at diameter 11\n\n",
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
    const TEngineKernels* avx512Set = set(kSimdAVX512);
    const TEngineKernels sse2PerPixel = sse2Set ? PerPixel(*sse2Set) : TEngineKernels{};
    const TEngineKernels avx2PerPixel = avx2Set ? PerPixel(*avx2Set) : TEngineKernels{};
    const TEngineKernels callersState = InCallersState(Product(true));
    const TEngineKernels avx512PerPixel = avx512Set ? PerPixel(*avx512Set) : TEngineKernels{};
    add("default path, host reports MMX", true, &Product(true), 11);
    add("default path, host reports no MMX", false, &Product(false), 11);
    // The pair that prices the MXCSR handling side by side, each after a run of the same path, so that
    // neither is the first of a round (which the run before it leaves with colder caches).
    add("default path, host MMX, no MXCSR save and restore", true, &callersState, 11);
    add("default path, host MMX, MXCSR saved and restored", true, &Product(true), 11);
    add("reference MMX, one call per pixel", true, set(kSimdMMX), 11);
    add("reference plain, one call per pixel", false, set(kSimdNone), 11);
    add("SSE2 lane kernel, one call per pixel", true, sse2Set ? &sse2PerPixel : nullptr, 11);
    add("AVX2 lane kernel, one call per pixel", true, avx2Set ? &avx2PerPixel : nullptr, 11);
    add("AVX-512 lane kernel, one call per pixel", true, avx512Set ? &avx512PerPixel : nullptr, 11);
    add("AVX2 processor, host reports MMX (AVX2 driver)", true, avx2Set, 11);
    add("AVX2 processor, host reports no MMX (AVX2 driver)", false, avx2Set, 11);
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
    // The default path on the frame the chromanr comparison uses as well.
    std::unique_ptr<TFrames> testsrc;
    if (std::vector<uint8_t> picture = TestsrcPicture(); !picture.empty()) {
        testsrc = std::make_unique<TFrames>(std::move(picture));
        add("testsrc2 with noise: default path, host reports MMX", true, &Product(true), 11);
        runs.back().picture = testsrc.get();
    }
    // Each frame after one of its own, as in Sets: without, the round's first row (the default
    // path, whose figures the targets take) came after the plain reference's 400 ms frame and took
    // up to 12 % longer than the same configuration in the MXCSR rows below it.
    MeasureRounds(runs, frames, rounds, true, true);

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
        std::printf("%-54s %9.2f %9.2f", r.name.c_str(), median, best);
        // The colour passes alone have no window; the ratios only against references of the same
        // diameter on the same picture (diameters 11 and 5, the noisy picture).
        if (r.coloursOnly) {
            std::printf("\n");
            continue;
        }
        std::printf(" %9.3f", NanosecondsPerSample(best, r.diameter));
        if (!r.picture && (r.diameter == 11 || r.diameter == 5)) {
            const bool five = r.diameter == 5;
            const double mmx = five ? refMMX5 : refMMX, plain = five ? refPlain5 : refPlain;
            std::printf(" %9.1fx %11.1fx", mmx / best, plain / best);
        }
        std::printf("\n");
    }

    const double defaultMMX = find("default path, host reports MMX");
    if (Product(true).enterFrame) {
        const double mxcsr = MxcsrNanoseconds();
        std::printf("\nMXCSR save, set and restore (once a frame): %.1f ns alone, %.5f%% of the default path's fastest "
                    "frame;\nthe default path with it / without it, fastest rounds of the pair side by side: %.3f\n",
                    mxcsr, mxcsr * 1e-4 / defaultMMX,
                    find("default path, host MMX, MXCSR saved and restored") /
                        find("default path, host MMX, no MXCSR save and restore"));
    }
    const double defaultPlain = find("default path, host reports no MMX");
    const double sse2 = find("SSE2 processor, host reports MMX");
    const double avx2 = find("AVX2 processor, host reports MMX (AVX2 driver)");
    const double avx2Plain = find("AVX2 processor, host reports no MMX (AVX2 driver)");
    const double colours = find("colour passes 1 and 3, fast");
    auto at = [&](int32_t d, bool mmx) {
        return find("diameter " + std::to_string(d) + ": default path, host reports " + (mmx ? "MMX" : "no MMX"));
    };
    std::printf("\n");
    std::fflush(stdout);
    // FFmpeg's chromanr at two thresholds: the one whose share of passing window samples is closest
    // to Chromelt's at threshold 200 on the same picture, and chromanr's own default (30); on this
    // picture and on testsrc2 with noise, on one thread and on eight. Its test differs from
    // Chromelt's, so the comparison is a range, not one figure.
    double slowest8 = 0, fastest8 = 0;
    bool ffmpeg = true;
    for (int k = 0; k < 2 && ffmpeg; ++k) {
        TFrames* picture = k == 0 ? &frames : testsrc.get();
        if (!picture) {
            std::printf("FFmpeg chromanr on testsrc2: ffmpeg could not make the frame\n");
            break;
        }
        const char* what = k == 0 ? "noisy picture" : "testsrc2 with noise";
        const double own = k == 0 ? defaultMMX : find("testsrc2 with noise: default path, host reports MMX");
        const std::vector<uint8_t> planes = YuvPlanes(*picture);
        const std::vector<double> shares = ChromanrShares(planes);
        const double chromelt = PassingShare(*picture);
        const int32_t matching = ChromanrThresholdFor(shares, chromelt);
        std::printf("%s: %.0f%% of Chromelt's window components pass at threshold 200; chromanr passes %.0f%% at "
                    "thres %d and %.0f%% at its default 30\n",
                    what, 100 * chromelt, 100 * shares[size_t(matching - 1)], matching, 100 * shares[29]);
        for (int32_t threshold : {matching, 30}) {
            for (int threads : {1, 8}) {
                const double ms = ChromanrMilliseconds(planes, threshold, 15, threads);
                if (ms < 0) {
                    std::printf("FFmpeg chromanr: ffmpeg could not be run; no ratio\n");
                    ffmpeg = false;
                    break;
                }
                std::printf("  FFmpeg chromanr, 11 by 11, step 1, thres %3d, %d thread%s (mean of 15 frames): %6.1f "
                            "ms/frame, %.3f ns/sample; Chromelt's default path on one thread: %.1fx faster\n",
                            threshold, threads, threads == 1 ? " " : "s", ms, NanosecondsPerSample(ms, 11), ms / own);
                if (threads == 8) {
                    slowest8 = std::max(slowest8, ms / own);
                    fastest8 = fastest8 == 0 ? ms / own : std::min(fastest8, ms / own);
                }
            }
            if (!ffmpeg) break;
        }
    }
    std::printf("\ntargets, judged on the fastest round (measured on this machine, never asserted):\n");
    std::printf("  diameter 11, host reports MMX: %.2f ms <= 4.3 (%s); no MMX: %.2f ms <= 3.9 (%s)\n", defaultMMX,
                Verdict(defaultMMX <= 4.3), defaultPlain, Verdict(defaultPlain <= 3.9));
    std::printf("  diameter 3: %.2f ms <= 1.1 (%s); diameter 5: %.2f ms <= 1.7 (%s)\n", at(3, true),
                Verdict(at(3, true) <= 1.1), at(5, true), Verdict(at(5, true) <= 1.7));
    std::printf("  diameter 15: %.2fx diameter 11 <= 2.2x (%s); diameter 31: %.2fx diameter 11 <= 9x (%s)\n",
                at(15, true) / defaultMMX, Verdict(at(15, true) <= 2.2 * defaultMMX), at(31, true) / defaultMMX,
                Verdict(at(31, true) <= 9 * defaultMMX));
    if (fastest8 > 0)
        std::printf("  one thread %.1fx to %.1fx faster than chromanr on 8 threads >= 8x (%s at the low end)\n",
                    fastest8, slowest8, Verdict(fastest8 >= 8));
    if (sse2 > 0) std::printf("  SSE2 processor: %.2f ms <= 11 (%s)\n", sse2, Verdict(sse2 <= 11));
    if (cpu >= kSimdAVX512 && avx2 > 0) {
        std::printf("  AVX-512 driver at diameter 11: %.2fx the AVX2 driver, host reports MMX; %.2fx, no MMX <= 0.55x (%s)\n",
                    defaultMMX / avx2, defaultPlain / avx2Plain,
                    Verdict(defaultMMX <= 0.55 * avx2 && defaultPlain <= 0.55 * avx2Plain));
    } else {
        std::printf("  AVX-512 driver against AVX2: the processor has no AVX-512 (with its register state); not measured\n");
    }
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

// The fast drivers of every kernel set the processor has, side by side at diameters 11 and 31, the
// host reporting MMX and not; and at diameter 11 the MMX set, whose window kernel runs on the MMX
// unit pixel by pixel.
void Sets(int rounds) {
    TFrames frames;
    std::vector<TRun> runs;
    for (int32_t d : {11, 31})
        for (int32_t level = ProcessorSimdLevel(); level >= kSimdSSE2; --level)
            for (bool mmx : {true, false})
                runs.emplace_back(KernelSet(TSimdLevel(level)).name, mmx, KernelSet(TSimdLevel(level)), d, false);
    if (ProcessorSimdLevel() >= kSimdMMX) runs.emplace_back("mmx", true, KernelSet(kSimdMMX), 11, false);
    // Each frame after one of its own: without, the first run of a round, whichever it was, took
    // about 5 % longer than the same frame later in the round (the two hosts' rows of a set, whose
    // work is the same, swapped); with it, 2 to 3 %.
    MeasureRounds(runs, frames, rounds, true, true);
    std::printf("%-10s %8s %-7s %9s %9s %9s\n", "set", "diameter", "host", "median", "fastest", "ns/sample");
    for (const TRun& r : runs)
        std::printf("%-10s %8d %-7s %9.2f %9.2f %9.3f\n", r.name.c_str(), r.diameter, r.hostMMX ? "MMX" : "no MMX",
                    Median(r.ms), Fastest(r.ms), NanosecondsPerSample(Fastest(r.ms), r.diameter));
    // Each set against the one below it: the ratio of the fastest rounds, and the ratios of the two
    // frames of each round, which a slow spell of the machine moves alike.
    std::printf("each set's time against the set below it, the same diameter and host: fastest / fastest; the "
                "median of the %d rounds' ratios (quartiles, range)\n",
                rounds);
    // The runs of one diameter come from the highest level down, both hosts for each.
    for (size_t i = 0; i < runs.size(); ++i) {
        const TRun& a = runs[i];
        for (size_t j = i + 1; j < runs.size(); ++j) {
            const TRun& b = runs[j];
            if (b.diameter != a.diameter || b.hostMMX != a.hostMMX || b.name == a.name || b.name == "mmx") continue;
            std::vector<double> ratios;
            for (size_t k = 0; k < a.ms.size() && k < b.ms.size(); ++k) ratios.push_back(a.ms[k] / b.ms[k]);
            std::sort(ratios.begin(), ratios.end());
            const size_t n = ratios.size(), q = (n + 3) / 4 - 1;
            std::printf("  %s / %s, diameter %d, host %s: %.3f; %.3f (%.3f-%.3f, %.3f-%.3f)\n", a.name.c_str(),
                        b.name.c_str(), a.diameter, a.hostMMX ? "MMX" : "no MMX", Fastest(a.ms) / Fastest(b.ms),
                        Median(ratios), ratios[q], ratios[n - 1 - q], ratios.front(), ratios.back());
            break;
        }
    }
}

// The engine built into this program beside a plug-in loaded from `path` and called through its
// entries as a host calls it, in the same rounds; without a path the engine alone. The engine's
// lines have the working memory the plug-in's start gives it, so both take the same path at every
// diameter (the histogram path from the set's break-even on). One line each:
// "engine" or "plug-in", diameter, whether the host reports MMX, median and fastest ms per frame.
// With `turns`, after one round to warm up, `rounds` frames of each line, back to back, for each
// line "go" read from the standard input, each turn's lines followed by one ".", until any other
// line or the input's end: so that another program can take turns with this one
// (tools/bench-plugins.sh). Back to back, each line's frames find its own buffers as warm as a
// host's next frame finds them. Every plug-in instance has buffers of its own (3.7 MB at 720 by
// 576), so frames taken line by line, round-robin, cycled this program through five sets of them
// and the native program, whose lines share one set, through one: at diameter 3, where a frame is
// mostly memory traffic, that made the plug-in 8 to 15 % slower than the same engine alone.
void PrintPluginRows(const std::vector<TRun>& runs) {
    for (const TRun& r : runs)
        std::printf("%s,%d,%s,%.3f,%.3f\n", r.name.c_str(), r.diameter, r.hostMMX ? "MMX" : "no MMX", Median(r.ms),
                    Fastest(r.ms));
}

void PluginRows(const char* path, int rounds, bool turns) {
    TFrames frames;
#if CHROMELT_BENCH_PLUGINS
    std::unique_ptr<Plugin> loaded;
    if (path) {
        try {
            loaded = std::make_unique<Plugin>(path);
        } catch (const std::exception& e) {
            std::printf("plug-in %s: %s\n", path, e.what());
            return;
        }
        plugin = loaded.get();
    }
#else
    if (path) std::printf("plug-in %s: this build has no plug-in loader; the engine alone\n", path);
#endif
    std::vector<TRun> runs;
    for (int32_t d : {11, 3, 31}) {
        for (bool mmx : {true, false}) {
            if (d != 11 && !mmx) continue;
            for (bool through : {false, true}) {
                if (through && !plugin) continue;
                runs.emplace_back(through ? "plug-in" : "engine", mmx, Product(mmx), d, false);
                runs.back().plugin = through;
                runs.back().asPlugin = true;
            }
        }
    }
    if (!turns) {
        MeasureRounds(runs, frames, rounds);
        PrintPluginRows(runs);
    } else {
        for (TRun& run : runs) Start(run, frames);
        RunEach(runs, frames, 1);
        std::fflush(stdout);
        char line[16];
        while (std::fgets(line, sizeof line, stdin) && std::strncmp(line, "go", 2) == 0) {
            for (TRun& run : runs) run.ms.clear();
            RunEach(runs, frames, rounds);
            PrintPluginRows(runs);
            std::printf(".\n");
            std::fflush(stdout);
        }
        EndRuns(runs);
    }
    plugin = nullptr;
}

// The histogram path and the direct path side by side: SmoothFrame on one frame (passes 1 and 3
// and the smoothing) with the kernel set of each level, the histogram path at every diameter (its
// break-even set to 1) and the direct path (no working memory for the histogram path), every
// configuration of every set once per round, after a round to warm up. A frame that takes more
// than kOnceMs (the direct path's large windows take seconds) is timed once, in the first round
// that runs it, unless `all`: so the rounds are cheap, and many of them time the frames the
// targets are judged on. The direct path beyond diameter 101 starts in the first counted round;
// the sets without a row driver (C, MMX), whose direct path is slower still, run up to diameter
// 31. At-most test, threshold 200.
// The target is judged on the path the set takes at each diameter (HistogramPays with its
// break-even): near the break-even both paths cost about the same, so the histogram path's cost
// from there on decides it.
void HistogramSweep(int rounds, bool all, const std::vector<TSimdLevel>& levels) {
    TFrames frames;
    const int32_t diameters[] = {1, 3, 5, 7, 11, 15, 19, 21, 25, 27, 29, 31, 35, 41, 45, 47, 49, 51, 55, 61, 71, 101, 201, 255, 257, 501, 1001, 2000};
    struct TCase {
        TSimdLevel level;
        int32_t diameter;
        bool interlaced, histogram;
        std::vector<double> ms;
        bool once;  // timed once, its frame longer than kOnceMs
    };
    constexpr double kOnceMs = 100;
    std::vector<TCase> cases;
    for (TSimdLevel level : levels) {
        for (int32_t d : diameters) {
            if (!KernelSet(level).rows && d > 31) continue;
            for (bool interlaced : {false, true}) {
                cases.push_back({level, d, interlaced, true, {}, false});
                cases.push_back({level, d, interlaced, false, {}, false});
            }
        }
    }
    std::vector<uint8_t> work(HistogramWorkBytes(kWidth, kHeight));
    std::printf("Chromelt SmoothFrame, %d by %d, threshold 200, at-most test: the histogram path beside the direct "
                "path; fastest and median of %d rounds (frames over %.0f ms: %s)\n",
                kWidth, kHeight, rounds, kOnceMs, all ? "every round" : "the first alone");
    std::fflush(stdout);
    for (int round = -1; round < rounds; ++round) {
        for (TCase& c : cases) {
            if (!c.histogram && c.diameter > 101 && round < 0) continue;
            if (c.once) continue;
            TEngineKernels kernels = KernelSet(c.level);
            kernels.histogramFrom = 1;
            const TSmoothParams params = SmoothParamsFor(c.diameter, 200, c.interlaced, kSquareAtMostLimit);
            const TSmoothBuffers buffers = {frames.luma.data(), frames.chromaIn.data(), frames.chromaOut.data(),
                                            c.histogram ? work.data() : nullptr};
            const auto t0 = std::chrono::steady_clock::now();
            SmoothFrame(params, kernels, buffers, frames.src.data(), 4 * kWidth, frames.dst.data(), 4 * kWidth, kWidth,
                        kHeight);
            const double ms = Milliseconds(t0);
            // A frame that long needs no warming up: the warm-up round's frame counts.
            c.once = !all && ms > kOnceMs;
            if (round >= 0 || c.once) c.ms.push_back(ms);
        }
    }
    for (TSimdLevel level : levels) {
        const TEngineKernels& set = KernelSet(level);
        // The target's yardstick: the direct path at diameter 15 in the same mode, same rounds.
        double direct15[2] = {0, 0};
        for (size_t k = 0; k + 1 < cases.size(); k += 2)
            if (cases[k].level == level && cases[k].diameter == 15) direct15[cases[k].interlaced] = Fastest(cases[k + 1].ms);
        std::printf("kernel set %s (break-even in the set: diameter %d)\n", set.name, set.histogramFrom);
        std::printf("%8s %12s %12s %12s %12s %12s %12s %12s %10s %12s\n", "diameter", "mode", "hist fast", "hist median",
                    "direct fast", "direct med", "direct/hist", "hist/d15", "taken", "taken/d15");
        double worst = 0;
        int32_t worstDiameter = 0, breakEven = 0;
        bool worstInterlaced = false;
        for (size_t k = 0; k + 1 < cases.size(); k += 2) {
            const TCase& h = cases[k];
            const TCase& d = cases[k + 1];
            if (h.level != level) continue;
            const double hb = Fastest(h.ms), db = Fastest(d.ms), toD15 = hb / direct15[h.interlaced];
            // The path SmoothFrame takes here with the set's own break-even.
            const bool takes = HistogramPays(SmoothParamsFor(h.diameter, 200, h.interlaced, kSquareAtMostLimit), kWidth,
                                             kHeight, set.histogramFrom);
            const double taken = (takes ? hb : db) / direct15[h.interlaced];
            std::printf("%8d %12s %12.2f %12.2f %12.2f %12.2f %11.2fx %11.2fx %10s %11.2fx\n", h.diameter,
                        h.interlaced ? "interlaced" : "progressive", hb, Median(h.ms), db, Median(d.ms), db / hb, toD15,
                        takes ? "histogram" : "direct", taken);
            if (taken > worst) worst = taken, worstDiameter = h.diameter, worstInterlaced = h.interlaced;
            // The smallest diameter from which the histogram path is the faster in every case measured.
            if (hb > db) breakEven = 0;
            else if (breakEven == 0) breakEven = h.diameter;
        }
        std::printf("%s: histogram path faster from diameter %d on (measured); no diameter slower than 3x the direct "
                    "path at diameter 15, on the path the set takes: %s (slowest: diameter %d %s, %.2fx)\n",
                    set.name, breakEven, worst <= 3 ? "met" : "missed", worstDiameter,
                    worstInterlaced ? "interlaced" : "progressive", worst);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const bool sweep = mode == "--sweep", whole = mode == "--whole", plugins = mode == "--plugin", sets = mode == "--sets";
    const bool histogram = mode == "--histogram";
    int next = sweep || whole || plugins || sets || histogram ? 2 : 1;
    const char* path = nullptr;
    // --plugin's path, when the next argument is not a number of rounds.
    if (plugins && argc > next && !std::isdigit(static_cast<unsigned char>(argv[next][0]))) path = argv[next++];
    const char* count = argc > next ? argv[next] : nullptr;
    const bool turns = plugins && argc > next + 1 && std::strcmp(argv[next + 1], "--turns") == 0;
    if (histogram) {
        bool all = false;
        std::vector<TSimdLevel> levels = {ProcessorSimdLevel()};  // the best set the processor has
        for (int k = 3; k < argc; ++k) {
            if (std::strcmp(argv[k], "all") == 0) all = true;
            if (std::strcmp(argv[k], "avx2") == 0) levels = {std::min(kSimdAVX2, ProcessorSimdLevel())};
            if (std::strcmp(argv[k], "sse2") == 0) levels = {std::min(kSimdSSE2, ProcessorSimdLevel())};
            if (std::strcmp(argv[k], "sets") == 0) {
                levels.clear();
                for (int32_t level = kSimdNone; level <= ProcessorSimdLevel(); ++level) levels.push_back(TSimdLevel(level));
            }
        }
        HistogramSweep(count ? std::max(1, std::atoi(count)) : 7, all, levels);
    } else if (whole) {
        WholeFrame(count ? std::max(1, std::atoi(count)) : 1);
    } else if (sweep) {
        Sweep(count ? std::max(1, std::atoi(count)) : 7);
    } else if (sets) {
        Sets(count ? std::max(1, std::atoi(count)) : 15);
    } else if (plugins) {
        PluginRows(path, count ? std::max(1, std::atoi(count)) : 15, turns);
    } else {
        Table(count ? std::max(15, std::atoi(count)) : 15);
    }
    return 0;
}
