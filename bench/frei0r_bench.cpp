// The frei0r path, milliseconds per 720 by 576 frame, side by side in one run:
//  1. in-process: the engine alone on a frame, against the built chromelt.so's f0r_update on the
//     same frame (the adapter: its fourth-byte copy, its lock, its settings), round after round;
//  2. FFmpeg on the same noisy BGRA clip: no filter, -vf frei0r=chromelt, and -vf chromanr with the
//     same 11 by 11 window, each with 1 and 8 filter threads.
// The fastest round is the figure a busy machine disturbs least; the median is printed beside it.
//
//   chromelt_frei0r_bench [rounds]
//
// A benchmark: it reports what it measures and always exits 0.
extern "C" {
#include <frei0r.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/smooth_frame.h"
#include "engine/x86/dispatch.h"

namespace {

constexpr uint32_t kWidth = 720, kHeight = 576;

// xorshift32, so that every run measures the same picture: noise over flat patches.
std::vector<uint32_t> NoisyFrame(uint32_t seed) {
    uint32_t state = seed;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    std::vector<uint32_t> frame(size_t(kWidth) * kHeight);
    for (uint32_t y = 0; y < kHeight; ++y)
        for (uint32_t x = 0; x < kWidth; ++x) {
            const int32_t patch = int32_t((x / 37 + y / 23) % 3);
            auto channel = [&](int32_t base) { return uint32_t(std::clamp(base + int32_t(next() % 81) - 40, 0, 255)); };
            const uint32_t b = channel(60 + 70 * patch), g = channel(200 - 60 * patch), r = channel(90 + 50 * patch);
            frame[size_t(y) * kWidth + x] = b | g << 8 | r << 16 | (next() & 0xFFu) << 24;
        }
    return frame;
}

// The engine alone, as a front-end with nothing to translate would call it: its frame entry from
// one frame into another, with buffers taken once and the processor's best kernels.
struct TEngineAlone {
    std::vector<uint8_t> luma;
    std::vector<TChromaSample> chromaIn, chromaOut;
    uint32_t w, h;
    TEngineAlone(uint32_t width, uint32_t height)
        : luma(size_t(width) * height), chromaIn(luma.size()), chromaOut(luma.size()), w(width), h(height) {}
    void Run(const uint32_t* in, uint32_t* out) {
        const ptrdiff_t pitch = 4 * ptrdiff_t(w);
        SmoothFrame(SmoothParamsFor(11, 200, false, kSquareAtMostLimit), EngineKernels(),
                    TSmoothBuffers{luma.data(), chromaIn.data(), chromaOut.data(), nullptr},
                    reinterpret_cast<const uint8_t*>(in), pitch, reinterpret_cast<uint8_t*>(out), pitch, int32_t(w),
                    int32_t(h));
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}
double Fastest(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }

template <typename F>
double Milliseconds(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct TPlugin {
    void* library = dlopen(CHROMELT_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    template <typename T>
    T Find(const char* name) const {
        return library ? reinterpret_cast<T>(dlsym(library, name)) : nullptr;
    }
};

void InProcess(int rounds) {
    const TPlugin plugin;
    auto construct = plugin.Find<f0r_instance_t (*)(unsigned, unsigned)>("f0r_construct");
    auto destruct = plugin.Find<void (*)(f0r_instance_t)>("f0r_destruct");
    auto setParam = plugin.Find<void (*)(f0r_instance_t, f0r_param_t, int)>("f0r_set_param_value");
    auto update = plugin.Find<void (*)(f0r_instance_t, double, const uint32_t*, uint32_t*)>("f0r_update");
    if (!construct || !destruct || !setParam || !update) {
        std::printf("in-process: %s could not be loaded (%s); not measured\n", CHROMELT_FREI0R_PLUGIN, dlerror());
        return;
    }
    const std::vector<uint32_t> in = NoisyFrame(1);
    std::vector<uint32_t> out(in.size());
    TEngineAlone engine(kWidth, kHeight);
    f0r_instance_t instance = construct(kWidth, kHeight);
    std::vector<double> engineMs, adapterMs, adapterSetMs;
    for (int r = 0; r < rounds; ++r) {
        engineMs.push_back(Milliseconds([&] { engine.Run(in.data(), out.data()); }));
        adapterMs.push_back(Milliseconds([&] { update(instance, r, in.data(), out.data()); }));
        // As MLT calls it: every parameter set again before every frame.
        adapterSetMs.push_back(Milliseconds([&] {
            double d = 11, t = 200 / 300.0, i = 0;
            setParam(instance, &d, 0);
            setParam(instance, &t, 1);
            setParam(instance, &i, 2);
            update(instance, r, in.data(), out.data());
        }));
    }
    destruct(instance);
    const double engineFastest = Fastest(engineMs), engineMedian = Median(engineMs);
    std::printf("in-process, %ux%u, diameter 11, threshold 200, one thread; median and fastest of %d rounds\n",
                kWidth, kHeight, rounds);
    std::printf("  %-46s %8s %8s %18s %17s\n", "", "median", "fastest", "x engine, fastest", "x engine, median");
    auto line = [&](const char* name, const std::vector<double>& ms) {
        std::printf("  %-46s %8.2f %8.2f %17.3fx %16.3fx\n", name, Median(ms), Fastest(ms), Fastest(ms) / engineFastest,
                    Median(ms) / engineMedian);
    };
    line("the engine alone (its frame entry)", engineMs);
    line("chromelt.so f0r_update", adapterMs);
    line("chromelt.so, three f0r_set_param_value first", adapterSetMs);
    const double added = Fastest(adapterMs) / engineFastest - 1;
    std::printf("  the adapter adds %.1f%% to the engine alone, fastest against fastest (target: less than 10%%, %s)\n\n",
                100 * added, added < 0.10 ? "met" : "MISSED");
}

// One ffmpeg run over the clip; its wall time (ffmpeg's own rtime) in seconds, or -1.
double FfmpegSeconds(const std::string& clip, const std::string& filter, int threads, const std::string& log) {
    const std::string command = "FREI0R_PATH=" + std::filesystem::path(CHROMELT_FREI0R_PLUGIN).parent_path().string() +
                                " ffmpeg -hide_banner -nostdin -benchmark -threads 1 -filter_threads " +
                                std::to_string(threads) + " -f rawvideo -pix_fmt bgra -s " + std::to_string(kWidth) +
                                "x" + std::to_string(kHeight) + " -i " + clip + " -vf " + filter + " -f null - >" +
                                log + " 2>&1";
    if (std::system(command.c_str()) != 0) return -1;
    double rtime = -1;
    if (FILE* in = std::fopen(log.c_str(), "r")) {
        char text[512];
        while (std::fgets(text, sizeof text, in))
            if (const char* at = std::strstr(text, "rtime=")) rtime = std::atof(at + 6);
        std::fclose(in);
    }
    return rtime;
}

void ThroughFfmpeg(int frames, int rounds) {
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::temp_directory_path(error) / "chromelt-frei0r-bench";
    std::filesystem::create_directories(folder, error);
    const std::string clip = (folder / "clip.bgra").string(), log = (folder / "ffmpeg.log").string();
    if (FILE* f = std::fopen(clip.c_str(), "wb")) {
        for (int k = 0; k < frames; ++k) {
            const std::vector<uint32_t> frame = NoisyFrame(uint32_t(k + 1));
            std::fwrite(frame.data(), 4, frame.size(), f);
        }
        std::fclose(f);
    }
    struct TRun {
        std::string name, filter;
        int threads;
        std::vector<double> ms;
    };
    // chromanr's window is 2 sizew + 1 by 2 sizeh + 1: 11 by 11 at step 1, its default threshold.
    const char* chromanr = "chromanr=sizew=5:sizeh=5:stepw=1:steph=1";
    std::vector<TRun> runs;
    for (int threads : {1, 8}) {
        runs.push_back({"no filter (-vf null)", "null", threads, {}});
        runs.push_back({"-vf frei0r=chromelt", "frei0r=chromelt", threads, {}});
        runs.push_back({std::string("-vf ") + chromanr, chromanr, threads, {}});
    }
    for (int r = 0; r < rounds; ++r)
        for (TRun& run : runs) {
            const double s = FfmpegSeconds(clip, run.filter, run.threads, log);
            if (s < 0) {
                std::printf("ffmpeg: `%s` could not be run (see %s); no figures\n", run.filter.c_str(), log.c_str());
                return;
            }
            run.ms.push_back(s * 1000 / frames);
        }
    std::printf("ffmpeg 5.1, %d frames of %ux%u BGRA from a file, -f null; ms per frame, median and fastest of %d runs\n",
                frames, kWidth, kHeight, rounds);
    std::printf("  %-56s %8s %8s %14s\n", "", "median", "fastest", "less no filter");
    for (const TRun& run : runs) {
        const TRun& none = runs[run.threads == 1 ? 0 : 3];
        std::printf("  %-44s %2d thread%s %8.2f %8.2f %14.2f\n", run.name.c_str(), run.threads,
                    run.threads == 1 ? " " : "s", Median(run.ms), Fastest(run.ms), Fastest(run.ms) - Fastest(none.ms));
    }
    std::printf("  (ffmpeg runs a frei0r filter on one thread, as it has no slices; chromanr's input is\n"
                "   converted from BGRA to a YUV format by ffmpeg first, and that is in its figure)\n");
    std::filesystem::remove_all(folder, error);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = std::max(argc > 1 ? std::atoi(argv[1]) : 0, 15);
    InProcess(rounds * 10);
    ThroughFfmpeg(50, 3);
    return 0;
}
