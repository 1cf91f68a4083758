// The built chromelt.so as a frei0r host loads it (dlopen, the nine functions by name), against the
// engine called in-process: the description, the settings' mapping at its ends and outside them,
// every frame size from 1x1 up, the fourth byte, in-place frames, several instances and threads,
// and a frame whose buffers cannot be had.
#include <gtest/gtest.h>

extern "C" {
#include <frei0r.h>
}

#include <dlfcn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "engine/smooth_frame.h"
#include "engine/x86/dispatch.h"
#include "engine/x86/float_state.h"
#include "tests/support/random.h"

namespace {

// A setting of the VirtualDub dialog.
struct TDialogSettings {
    int32_t diameter;
    int32_t threshold;
    bool interlaced;
};

// The engine's picture of a w x h frame, with the test of a VirtualDub host that reports MMX, from
// the plain C++ kernels (which the engine's tests hold to every faster set), written into a frame
// of its own whose fourth bytes stay zero.
std::vector<uint32_t> EnginePicture(const std::vector<uint32_t>& in, uint32_t w, uint32_t h, const TDialogSettings& s) {
    const size_t n = in.size();
    std::vector<uint8_t> luma(n);
    std::vector<TChromaSample> chromaIn(n), chromaOut(n);
    std::vector<uint32_t> out(n, 0);
    const ptrdiff_t pitch = 4 * ptrdiff_t(w);
    SmoothFrame(SmoothParamsFor(s.diameter, s.threshold, s.interlaced, kSquareAtMostLimit), KernelSet(kSimdNone),
                TSmoothBuffers{luma.data(), chromaIn.data(), chromaOut.data(), nullptr},
                reinterpret_cast<const uint8_t*>(in.data()), pitch, reinterpret_cast<uint8_t*>(out.data()), pitch,
                int32_t(w), int32_t(h));
    return out;
}

struct TPlugin {
    void* library = nullptr;
    int (*init)();
    void (*deinit)();
    void (*getPluginInfo)(f0r_plugin_info_t*);
    void (*getParamInfo)(f0r_param_info_t*, int);
    f0r_instance_t (*construct)(unsigned, unsigned);
    void (*destruct)(f0r_instance_t);
    void (*setParam)(f0r_instance_t, f0r_param_t, int);
    void (*getParam)(f0r_instance_t, f0r_param_t, int);
    void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*);
    std::string error;

    template <typename T>
    void Bind(T& slot, const char* name) {
        slot = reinterpret_cast<T>(dlsym(library, name));
        if (!slot) error += std::string(name) + " is missing; ";
    }
    TPlugin() {
        library = dlopen(CHROMELT_FREI0R_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            error = dlerror();
            return;
        }
        Bind(init, "f0r_init");
        Bind(deinit, "f0r_deinit");
        Bind(getPluginInfo, "f0r_get_plugin_info");
        Bind(getParamInfo, "f0r_get_param_info");
        Bind(construct, "f0r_construct");
        Bind(destruct, "f0r_destruct");
        Bind(setParam, "f0r_set_param_value");
        Bind(getParam, "f0r_get_param_value");
        Bind(update, "f0r_update");
        if (error.empty() && init() != 1) error = "f0r_init did not return 1";
    }
};

const TPlugin& Plugin() {
    static TPlugin plugin;
    return plugin;
}

enum : int { kDiameter = 0, kThreshold = 1, kInterlaced = 2 };

// One instance of the plug-in and its frame size.
class TFilter {
public:
    TFilter(uint32_t w, uint32_t h) : w_(w), h_(h), handle_(Plugin().construct(w, h)) {}
    ~TFilter() {
        if (handle_) Plugin().destruct(handle_);
    }
    TFilter(const TFilter&) = delete;
    TFilter& operator=(const TFilter&) = delete;

    bool Made() const { return handle_ != nullptr; }
    f0r_instance_t Handle() const { return handle_; }
    void Set(int index, double v) { Plugin().setParam(handle_, &v, index); }
    double Get(int index) const {
        double v = -12345;
        Plugin().getParam(handle_, &v, index);
        return v;
    }
    void Set(const TDialogSettings& s) {
        Set(kDiameter, s.diameter);  // as the setting itself: every diameter is above 1
        Set(kThreshold, s.threshold / 300.0);
        Set(kInterlaced, s.interlaced ? 1.0 : 0.0);
    }
    // The output frame, laid out with guard pixels after it that must keep their value.
    std::vector<uint32_t> Run(const std::vector<uint32_t>& in, double time = 0) {
        std::vector<uint32_t> out(in.size() + kGuardPixels, kGuard);
        Plugin().update(handle_, time, in.data(), out.data());
        for (size_t k = in.size(); k < out.size(); ++k) EXPECT_EQ(out[k], kGuard) << "guard pixel " << k - in.size();
        out.resize(in.size());
        return out;
    }
    void RunInPlace(std::vector<uint32_t>& frame) { Plugin().update(handle_, 0, frame.data(), frame.data()); }
    uint32_t w_, h_;

    static constexpr size_t kGuardPixels = 16;
    static constexpr uint32_t kGuard = 0xA5C35AE1;

private:
    f0r_instance_t handle_;
};

// Noise over a few flat patches, so that the settings change the picture; the fourth bytes random.
std::vector<uint32_t> NoisyFrame(uint32_t w, uint32_t h, uint32_t seed) {
    TRandom random(seed);
    std::vector<uint32_t> frame(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const int32_t patch = int32_t((x / 5 + y / 4) % 3);
            auto channel = [&](int32_t base) { return uint32_t(std::clamp(base + random.Between(-40, 40), 0, 255)); };
            const uint32_t b = channel(60 + 70 * patch), g = channel(200 - 60 * patch), r = channel(90 + 50 * patch);
            frame[size_t(y) * w + x] = b | g << 8 | r << 16 | (random.Next() & 0xFF) << 24;
        }
    return frame;
}

// What the plug-in must give: the engine's blue, green and red, the input's fourth byte.
std::vector<uint32_t> Expected(const std::vector<uint32_t>& in, uint32_t w, uint32_t h, const TDialogSettings& s) {
    std::vector<uint32_t> out = EnginePicture(in, w, h, s);
    for (size_t k = 0; k < out.size(); ++k) out[k] = (out[k] & 0x00FFFFFF) | (in[k] & 0xFF000000);
    return out;
}

// The first pixel that differs, for a short failure message.
std::string FirstDifference(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want, uint32_t w) {
    if (got.size() != want.size()) return "sizes differ";
    for (size_t k = 0; k < got.size(); ++k)
        if (got[k] != want[k]) {
            char text[96];
            std::snprintf(text, sizeof text, "pixel (%zu, %zu): %08x, want %08x", k % w, k / w, got[k], want[k]);
            return text;
        }
    return "";
}

#define EXPECT_PICTURE(got, want, w) EXPECT_EQ(FirstDifference(got, want, w), "")

class Frei0r : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(Plugin().error, "") << CHROMELT_FREI0R_PLUGIN; }
};

TEST_F(Frei0r, DescribesAFilterOnBgraWithThreeParameters) {
    f0r_plugin_info_t info{};
    Plugin().getPluginInfo(&info);
    EXPECT_STREQ(info.name, "Chromelt");
    EXPECT_STREQ(info.author, "Vostrel");
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_BGRA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.num_params, 3);
    ASSERT_NE(info.explanation, nullptr);

    const struct {
        const char* name;
        int type;
    } params[] = {{"diameter", F0R_PARAM_DOUBLE}, {"threshold", F0R_PARAM_DOUBLE}, {"interlaced", F0R_PARAM_BOOL}};
    for (int k = 0; k < 3; ++k) {
        f0r_param_info_t p{};
        Plugin().getParamInfo(&p, k);
        EXPECT_STREQ(p.name, params[k].name);
        EXPECT_EQ(p.type, params[k].type) << p.name;
        ASSERT_NE(p.explanation, nullptr) << p.name;
        EXPECT_EQ(std::strchr(p.explanation, '\n'), nullptr) << p.name << ": one line";
    }
}

TEST_F(Frei0r, DefaultsAreTheVirtualDubOnesAndTimeIsIgnored) {
    TFilter filter(40, 24);
    ASSERT_TRUE(filter.Made());
    EXPECT_EQ(filter.Get(kDiameter), 1.0);
    EXPECT_EQ(filter.Get(kThreshold), 200 / 300.0);
    EXPECT_EQ(filter.Get(kInterlaced), 0.0);
    const std::vector<uint32_t> in = NoisyFrame(40, 24, 7);
    const std::vector<uint32_t> want = Expected(in, 40, 24, {11, 200, false});
    EXPECT_PICTURE(filter.Run(in, 0), want, 40);
    EXPECT_PICTURE(filter.Run(in, 98765.4321), want, 40);
    EXPECT_PICTURE(filter.Run(in, -1), want, 40);
}

// Each value a host may hand over, and the setting it must give. NaN leaves the setting as it
// was, which is given first.
struct TMapping {
    int index;
    double value;
    int32_t setting;  // diameter or threshold; 0 or 1 for interlaced
    int32_t before = -1;
};

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const TMapping kMappings[] = {
    // diameter: slider positions 0..1 in steps of 0.25
    {kDiameter, 0, 3}, {kDiameter, 0.25, 5}, {kDiameter, 0.5, 7}, {kDiameter, 0.75, 9}, {kDiameter, 1, 11},
    {kDiameter, 0.1249, 3}, {kDiameter, 0.125, 5}, {kDiameter, 0.999, 11}, {kDiameter, 1e-300, 3},
    // diameter: the setting itself above 1, to the nearest odd one (even ones go up), within 3..11
    {kDiameter, 3, 3}, {kDiameter, 5, 5}, {kDiameter, 7, 7}, {kDiameter, 9, 9}, {kDiameter, 11, 11},
    {kDiameter, 4, 5}, {kDiameter, 6.99, 7}, {kDiameter, 8, 9}, {kDiameter, 10, 11}, {kDiameter, 1.5, 3},
    {kDiameter, 2.5, 3}, {kDiameter, 12, 11}, {kDiameter, 13, 11}, {kDiameter, 1e300, 11},
    // diameter: below 0, infinities, NaN
    {kDiameter, -0.5, 3}, {kDiameter, -7, 3}, {kDiameter, -kInf, 3}, {kDiameter, kInf, 11},
    {kDiameter, kNaN, 5, 5}, {kDiameter, kNaN, 11, 11},
    // threshold: k / 300, halves up
    {kThreshold, 0, 0}, {kThreshold, 1 / 300.0, 1}, {kThreshold, 0.5, 150}, {kThreshold, 200 / 300.0, 200},
    {kThreshold, 299 / 300.0, 299}, {kThreshold, 1, 300}, {kThreshold, 0.0016, 0}, {kThreshold, 0.00167, 1},
    {kThreshold, 0.9999, 300},
    // threshold: the setting itself above 1, within 0..300
    {kThreshold, 1.2, 1}, {kThreshold, 2, 2}, {kThreshold, 4, 4}, {kThreshold, 150.5, 151}, {kThreshold, 300, 300},
    {kThreshold, 301, 300}, {kThreshold, 1e12, 300}, {kThreshold, kInf, 300},
    // threshold: below 0, NaN
    {kThreshold, -0.001, 0}, {kThreshold, -300, 0}, {kThreshold, -kInf, 0}, {kThreshold, kNaN, 17, 17},
    // interlaced: on from 0.5
    {kInterlaced, 0, 0}, {kInterlaced, 0.49, 0}, {kInterlaced, 0.5, 1}, {kInterlaced, 1, 1}, {kInterlaced, 2, 1},
    {kInterlaced, -1, 0}, {kInterlaced, kNaN, 1, 1}, {kInterlaced, kNaN, 0, 0},
};

double ValueOf(int index, int32_t setting) {
    switch (index) {
        case kDiameter: return (setting - 3) / 8.0;
        case kThreshold: return setting / 300.0;
        default: return setting;
    }
}

TEST_F(Frei0r, ValuesMapToTheDialogsSettingsAndReadBackAsPositions) {
    const uint32_t w = 23, h = 14;
    const std::vector<uint32_t> in = NoisyFrame(w, h, 11);
    for (const TMapping& m : kMappings) {
        SCOPED_TRACE(testing::Message() << "parameter " << m.index << " set to " << m.value);
        TFilter filter(w, h);
        // Other settings than the defaults, so that a parameter written into another shows.
        TDialogSettings want = {5, 17, true};
        filter.Set(want);
        if (m.before >= 0) filter.Set(m.index, ValueOf(m.index, m.before));
        filter.Set(m.index, m.value);
        if (m.index == kDiameter) want.diameter = m.setting;
        if (m.index == kThreshold) want.threshold = m.setting;
        if (m.index == kInterlaced) want.interlaced = m.setting != 0;
        EXPECT_EQ(filter.Get(m.index), ValueOf(m.index, m.setting));
        EXPECT_PICTURE(filter.Run(in), Expected(in, w, h, want), w);
    }
}

TEST_F(Frei0r, EveryDialogSettingIsReachedExactlyBothWays) {
    TFilter filter(4, 4);
    for (int32_t d = 3; d <= 11; d += 2) {
        filter.Set(kDiameter, (d - 3) / 8.0);
        EXPECT_EQ(filter.Get(kDiameter), (d - 3) / 8.0) << "diameter " << d;
        filter.Set(kDiameter, 1.0);
        filter.Set(kDiameter, d);
        EXPECT_EQ(filter.Get(kDiameter), (d - 3) / 8.0) << "diameter " << d << " itself";
    }
    for (int32_t t = 0; t <= 300; ++t) {
        filter.Set(kThreshold, t / 300.0);
        EXPECT_EQ(filter.Get(kThreshold), t / 300.0) << "threshold " << t;
        // A value read back sets the same again, as a host that saves and restores it does.
        filter.Set(kThreshold, filter.Get(kThreshold));
        EXPECT_EQ(filter.Get(kThreshold), t / 300.0) << "threshold " << t << " read back";
        if (t < 2) continue;  // 0 and 1 are slider positions
        filter.Set(kThreshold, 0.0);
        filter.Set(kThreshold, t);
        EXPECT_EQ(filter.Get(kThreshold), t / 300.0) << "threshold " << t << " itself";
    }
}

TEST_F(Frei0r, EverySizeFromOnePixelUpGivesTheEnginesPictureAndTheInputsFourthByte) {
    const struct {
        uint32_t w, h;
    } sizes[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 5}, {5, 3}, {6, 11}, {12, 12}, {13, 2}, {16, 1},
                 {17, 3}, {23, 29}, {31, 47}, {33, 9}, {47, 31}};
    const TDialogSettings settings[] = {{11, 200, false}, {3, 0, false}, {7, 120, true}, {9, 300, true}};
    uint32_t seed = 100;
    for (const auto& size : sizes) {
        for (const TDialogSettings& s : settings) {
            SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << ", diameter " << s.diameter << ", threshold "
                                            << s.threshold << (s.interlaced ? ", interlaced" : ""));
            TFilter filter(size.w, size.h);
            filter.Set(s);
            const std::vector<uint32_t> in = NoisyFrame(size.w, size.h, ++seed);
            const std::vector<uint32_t> copy = in;
            EXPECT_PICTURE(filter.Run(in), Expected(in, size.w, size.h, s), size.w);
            EXPECT_EQ(in, copy) << "the input frame was written";
        }
    }
}

TEST_F(Frei0r, AFrameSmoothedInPlaceIsTheSameAsOneWrittenElsewhere) {
    const uint32_t w = 29, h = 17;
    const TDialogSettings s = {7, 150, false};
    TFilter filter(w, h);
    filter.Set(s);
    std::vector<uint32_t> frame = NoisyFrame(w, h, 3);
    const std::vector<uint32_t> want = Expected(frame, w, h, s);
    filter.RunInPlace(frame);
    EXPECT_PICTURE(frame, want, w);
}

// A host calls f0r_update on its own thread in its own floating-point state: the precision
// exception unmasked, another rounding, FTZ and DAZ. The picture is the engine's, and the host's
// MXCSR comes back bit for bit, sticky flags included (none of the divisions' flags added).
TEST_F(Frei0r, TheHostsMxcsrComesBackAsItWas) {
    const uint32_t w = 45, h = 23;
    const TDialogSettings s = {11, 250, false};
    const std::vector<uint32_t> in = NoisyFrame(w, h, 7);
    const std::vector<uint32_t> want = Expected(in, w, h, s);
    for (uint32_t host : {0x0000u, 0x0F80u, 0x1F80u, 0x1FBFu, 0x7FC0u, 0x9FC0u}) {
        SCOPED_TRACE(testing::Message() << "MXCSR 0x" << std::hex << host);
        TFilter filter(w, h);
        filter.Set(s);
        std::vector<uint32_t> out(in.size());
        const uint32_t own = ReadMxcsr();
        WriteMxcsr(host);
        Plugin().update(filter.Handle(), 0, in.data(), out.data());
        const uint32_t after = ReadMxcsr();
        WriteMxcsr(own);
        EXPECT_EQ(after, host) << std::hex << "MXCSR after the frame: 0x" << after;
        EXPECT_PICTURE(out, want, w);
    }
}

// Instances of their own on threads of their own, as MLT's real_time=-N makes them, each with its
// own size and settings, frame after frame.
TEST_F(Frei0r, InstancesOnSeveralThreadsAtOnceKeepToTheirOwnFrames) {
    struct TJob {
        uint32_t w, h;
        TDialogSettings s;
        std::vector<std::vector<uint32_t>> in, want, got;
    };
    std::vector<TJob> jobs = {{47, 31, {5, 100, false}, {}, {}, {}},
                              {64, 48, {11, 200, true}, {}, {}, {}},
                              {47, 31, {9, 250, false}, {}, {}, {}},
                              {13, 70, {3, 40, true}, {}, {}, {}}};
    uint32_t seed = 500;
    for (TJob& job : jobs)
        for (int f = 0; f < 12; ++f) {
            job.in.push_back(NoisyFrame(job.w, job.h, ++seed));
            job.want.push_back(Expected(job.in.back(), job.w, job.h, job.s));
        }
    std::vector<std::thread> threads;
    for (TJob& job : jobs)
        threads.emplace_back([&job] {
            TFilter filter(job.w, job.h);
            for (const auto& in : job.in) {
                filter.Set(job.s);  // every frame, as MLT does
                job.got.push_back(filter.Run(in));
            }
        });
    for (std::thread& t : threads) t.join();
    for (size_t j = 0; j < jobs.size(); ++j)
        for (size_t f = 0; f < jobs[j].in.size(); ++f)
            EXPECT_PICTURE(jobs[j].got[f], jobs[j].want[f], jobs[j].w) << "instance " << j << ", frame " << f;
}

// MLT's per-filter threads=N makes one instance for a strip of the frame and calls it from N
// threads at once: each call must still give the picture of its own strip.
TEST_F(Frei0r, OneInstanceCalledFromSeveralThreadsAtOnceGivesEachCallItsPicture) {
    const uint32_t w = 40, h = 12;
    const TDialogSettings s = {11, 220, false};
    TFilter filter(w, h);
    filter.Set(s);
    constexpr int kThreads = 6, kFrames = 15;
    std::vector<std::vector<uint32_t>> in, want, got(kThreads * kFrames);
    for (int k = 0; k < kThreads * kFrames; ++k) {
        in.push_back(NoisyFrame(w, h, 900 + k));
        want.push_back(Expected(in.back(), w, h, s));
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int f = 0; f < kFrames; ++f) got[t * kFrames + f] = filter.Run(in[t * kFrames + f]);
        });
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < kThreads * kFrames; ++k) EXPECT_PICTURE(got[k], want[k], w) << "call " << k;
}

// The address space limited to what the process maps now and a little more: the instance's
// buffers cannot be had, and every frame goes through as it came, fourth byte and all; the settings
// still read and write. In a process of its own (this program again, for this test alone), whose
// heap holds no freed blocks large enough to serve the buffers.
TEST_F(Frei0r, WithoutMemoryForItsBuffersAnInstanceCopiesEveryFrameThrough) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reserves the address space this test limits";
#endif
    if (!std::getenv("CHROMELT_TEST_LIMITED")) {
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("CHROMELT_TEST_LIMITED", "1", 1);
            execl("/proc/self/exe", "Frei0r_tests", "--gtest_brief=1",
                  "--gtest_filter=Frei0r.WithoutMemoryForItsBuffersAnInstanceCopiesEveryFrameThrough", (char*)nullptr);
            _exit(127);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status)) << "the limited run crashed (signal "
                                       << (WIFSIGNALED(status) ? WTERMSIG(status) : 0) << ")";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the limited run failed (its output is above)";
        return;
    }
    const uint32_t w = 720, h = 576;
    const std::vector<uint32_t> in = NoisyFrame(w, h, 77);
    std::vector<uint32_t> out(in.size() + TFilter::kGuardPixels, 0);
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    ASSERT_GT(pages, 0);
    // 256 KB more than the process maps now: far less than the 3.7 MB of buffers the frame needs.
    const rlim_t limit = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (256 << 10);
    const rlimit r = {limit, limit};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &r), 0);
    f0r_instance_t instance = Plugin().construct(w, h);
    ASSERT_NE(instance, nullptr);
    double v = 0.5;
    Plugin().setParam(instance, &v, kDiameter);
    for (int frame = 0; frame < 2; ++frame) {
        Plugin().update(instance, frame, in.data(), out.data());
        EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * 4), 0) << "frame " << frame;
        EXPECT_EQ(out[in.size()], 0u) << "written past the frame";
    }
    double back = -1;
    Plugin().getParam(instance, &back, kDiameter);
    EXPECT_EQ(back, 0.5);
    Plugin().destruct(instance);
}

// Frames of more pixels than the engine takes (kMaxFramePixels, 2^29 - 1), and an empty
// one: construct still gives an instance, which would copy frames through, and destruct releases it.
TEST_F(Frei0r, AFrameTooLargeForTheEngineStillMakesAnInstance) {
    for (const auto& size : {std::pair<unsigned, unsigned>{23171, 23171}, {200000, 200000}, {0xFFFFFFFFu, 0xFFFFFFFFu},
                             {0u, 0u}, {0u, 7u}}) {
        f0r_instance_t instance = Plugin().construct(size.first, size.second);
        EXPECT_NE(instance, nullptr) << size.first << "x" << size.second;
        if (instance) Plugin().destruct(instance);
    }
}

}  // namespace
