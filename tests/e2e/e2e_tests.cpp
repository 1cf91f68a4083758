// End to end: vdfhost.exe loads the built Chromelt.vdf and drives it through the plug-in interface as
// VirtualDub does; every output bit must equal what the engine gives when this program drives the
// same callbacks in-process. Also the host's own behaviour: its errors, `info` and `config`.
#include <windows.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plugin/filter_data.h"
#include "plugin/frame_callbacks.h"
#include "plugin/module.h"
#include "plugin/script.h"
#include "plugin/resources/resource_ids.h"

#include <stb_image.h>
#include <stb_image_write.h>

#include "tests/e2e/support/host_process.h"
#include "tests/e2e/support/hostile_pictures.h"

namespace {

using namespace e2e;
using Config = std::array<int32_t, 3>;

std::string Plugin() { return ExeDir() + "Chromelt.vdf"; }

// ---- the engine in this process, driven as a host drives it ----

FilterDefinition* VDCALL NoAdd(FilterModule*, FilterDefinition*, int) { return nullptr; }
void VDCALL NoRemove(FilterDefinition*) {}
bool VDCALL Yes() { return true; }
bool VDCALL No() { return false; }

// Frames are pictures of w by h pixels, top row first, 4 bytes a pixel, back to back. The host
// lays each out bottom-up (the first row in memory is the bottom row of the picture), or top-down
// where a test needs the difference.
Bytes Engine(const Bytes& frames, int w, int h, const std::vector<Config>& configs, bool mmx, int modulo = 0,
             bool bottomUp = true) {
    const FilterFunctions ff = {NoAdd, NoRemove, Yes, mmx ? Yes : No};
    Bytes instance(FilterDef.inst_data_size);
    FilterActivation fa = {};
    fa.filter = &FilterDef;
    fa.filter_data = instance.data();
    EXPECT_EQ(FilterInit(&fa, &ff), 0);
    for (const Config& c : configs) {
        CScriptValue args[3] = {};
        for (int k = 0; k < 3; ++k) args[k].intValue = c[k];
        ScriptConfig(nullptr, &fa, args, 3);
    }

    const size_t row = static_cast<size_t>(w) * 4, pitch = row + modulo, frameBytes = row * h;
    Bytes src(pitch * h), dst(pitch * h), out(frames.size());
    VFBitmap sb = {}, db = {};
    sb.data = src.data();
    db.data = dst.data();
    sb.w = db.w = w;
    sb.h = db.h = h;
    sb.pitch = db.pitch = static_cast<int32_t>(pitch);
    sb.modulo = db.modulo = modulo;
    fa.src = &sb;
    fa.dst = &db;
    EXPECT_EQ(FilterStart(&fa, &ff), 0);
    for (size_t f = 0; f + frameBytes <= frames.size() && frameBytes; f += frameBytes) {
        for (int y = 0; y < h; ++y) {
            const size_t memoryRow = static_cast<size_t>(bottomUp ? h - 1 - y : y) * pitch;
            std::memcpy(&src[memoryRow], &frames[f + y * row], row);
            // Blue, green and red the engine must write; the fourth byte it must leave as the input's.
            for (size_t x = 0; x < row; x += 4) {
                std::memset(&dst[memoryRow + x], 0x5A, 3);
                dst[memoryRow + x + 3] = frames[f + y * row + x + 3];
            }
        }
        EXPECT_EQ(FilterRun(&fa, &ff), 0);
        for (int y = 0; y < h; ++y)
            std::memcpy(&out[f + y * row], &dst[static_cast<size_t>(bottomUp ? h - 1 - y : y) * pitch], row);
    }
    EXPECT_EQ(FilterEnd(&fa, &ff), 0);
    return out;
}

// Flat colour regions with noise on every channel and a random fourth byte: some neighbours close
// enough in chroma to be averaged, some edges far enough apart to be kept.
Bytes TestFrames(int w, int h, int count, uint32_t seed) {
    std::mt19937 rng(seed);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    Bytes frames(static_cast<size_t>(w) * h * 4 * count);
    for (int f = 0; f < count; ++f) {
        std::vector<std::array<int, 7>> regions;  // x0, y0, x1, y1, b, g, r
        for (int k = 0; k < 6; ++k) {
            int x0 = below(w), y0 = below(h);
            regions.push_back({x0, y0, x0 + 1 + below(w), y0 + 1 + below(h), below(256), below(256), below(256)});
        }
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                std::array<int, 3> c = {90, 120, 150};
                for (const auto& r : regions)
                    if (x >= r[0] && x < r[2] && y >= r[1] && y < r[3]) c = {r[4], r[5], r[6]};
                uint8_t* p = &frames[((static_cast<size_t>(f) * h + y) * w + x) * 4];
                for (int k = 0; k < 3; ++k) p[k] = static_cast<uint8_t>(std::min(255, std::max(0, c[k] + below(25) - 12)));
                p[3] = static_cast<uint8_t>(below(256));
            }
        }
    }
    return frames;
}

std::string SizeArg(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// The first differing byte, for a readable failure.
std::string FirstDifference(const Bytes& a, const Bytes& b) {
    if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k] != b[k])
            return "byte " + std::to_string(k) + " (pixel " + std::to_string(k / 4) + ", channel " + std::to_string(k % 4) +
                   "): " + std::to_string(a[k]) + " vs " + std::to_string(b[k]);
    return "none";
}

// ---- vdfhost run against the engine ----

struct RunCase {
    const char* name;
    int w, h, frames;
    std::vector<std::string> lines;  // what vdfhost gets as --script
    std::vector<Config> configs;     // what those lines mean
    bool noMmx;
    int modulo;
    bool throughPipes;  // INPUT and OUTPUT "-": a stream of unknown length through a pipe
};

TEST(EndToEnd, RunEqualsTheEngineInProcess) {
    const std::vector<RunCase> cases = {
        {"defaults, MMX", 97, 61, 1, {}, {}, false, 0, false},
        {"defaults, plain", 97, 61, 1, {}, {}, true, 0, false},
        {"D 3, threshold 40", 45, 38, 1, {"Config(3, 40, 0)"}, {{3, 40, 0}}, false, 0, false},
        {"D 7, threshold 300, plain", 45, 38, 1, {"Config(7, 300, 0)"}, {{7, 300, 0}}, true, 0, false},
        {"interlaced D 5, MMX", 64, 48, 1, {"Config(5, 120, 1)"}, {{5, 120, 1}}, false, 0, false},
        {"interlaced D 11, plain, saved form", 33, 21, 1,
         {"VirtualDub.video.filters.instance[0].Config(11, 250, 1);"}, {{11, 250, 1}}, true, 0, false},
        {"interlaced D 4 from a script", 40, 30, 1, {"Config(4, 200, 1)"}, {{4, 200, 1}}, false, 0, false},
        {"D 15 from a script (large windows)", 40, 30, 1, {"Config(15, 200, 0)"}, {{15, 200, 0}}, false, 0, false},
        {"threshold 0", 20, 10, 1, {"Config(11, 0, 0)"}, {{11, 0, 0}}, false, 0, false},
        {"1 by 1", 1, 1, 1, {}, {}, false, 0, false},
        {"one column", 1, 13, 1, {"Config(5, 200, 1)"}, {{5, 200, 1}}, true, 0, false},
        {"one row", 13, 1, 1, {}, {}, false, 0, false},
        {"odd size, padded modulo, MMX", 31, 17, 1, {"Config(7, 50, 0)"}, {{7, 50, 0}}, false, 12, false},
        {"padded modulo, interlaced, plain", 31, 18, 1, {"Config(9, 180, 1)"}, {{9, 180, 1}}, true, 4, false},
        {"two script lines, the last counts", 50, 40, 1, {"Config(3, 10, 1)", "Config(9, 180, 0)"},
         {{3, 10, 1}, {9, 180, 0}}, false, 0, false},
        {"four frames through pipes", 64, 36, 4, {"Config(7, 150, 0)"}, {{7, 150, 0}}, false, 0, true},
        {"three frames from a file, interlaced, plain", 48, 27, 3, {"Config(5, 220, 1)"}, {{5, 220, 1}}, true, 0, false},
    };
    uint32_t seed = 1;
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes input = TestFrames(c.w, c.h, c.frames, seed++);
        const std::string in = Work() + "run-in.raw", out = Work() + "run-out.raw";
        Save(in, input);
        DeleteFileA(out.c_str());

        std::vector<std::string> args = {"run", Plugin(), "--raw", SizeArg(c.w, c.h)};
        for (const std::string& line : c.lines) args.insert(args.end(), {"--script", line});
        if (c.noMmx) args.push_back("--no-mmx");
        if (c.modulo) args.insert(args.end(), {"--modulo", std::to_string(c.modulo)});
        HostRun r;
        Bytes got;
        if (c.throughPipes) {
            args.insert(args.end(), {"-", "-"});
            r = RunHost(args, "", &input);
            got.assign(r.out.begin(), r.out.end());
        } else {
            args.insert(args.end(), {in, out});
            r = RunHost(args);
            got = Load(out);
        }
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        EXPECT_EQ(r.err, "");

        const Bytes want = Engine(input, c.w, c.h, c.configs, !c.noMmx, c.modulo);
        ASSERT_EQ(got.size(), input.size());
        EXPECT_TRUE(got == want) << "first difference: " << FirstDifference(got, want);
        bool fourthKept = true;
        for (size_t k = 3; k < got.size(); k += 4) fourthKept = fourthKept && got[k] == input[k];
        EXPECT_TRUE(fourthKept) << "the fourth byte of an output pixel is not the input's";
        // The filter must have changed something wherever it can: a test of equality alone would
        // pass if neither side filtered.
        if (c.w * c.h > 1 && c.configs.empty()) {
            EXPECT_FALSE(got == input);
        }
    }
}

// A host that runs with floating-point settings of its own (--mxcsr, set before every runProc):
// exceptions unmasked, another rounding, FTZ and DAZ, sticky flags set. vdfhost fails a runProc
// that traps or returns another MXCSR (sticky flags included) or x87 control word than it was
// given; the frames are the engine's under the processor's defaults. The default window (one
// band, single-precision quotients), one of several bands (double precision) and one for the
// histogram path (65: above every kernel set's break-even).
TEST(EndToEnd, TheHostsFloatingPointStateComesBackAsItWas) {
    const int w = 72, h = 72, frames = 2;
    const Bytes input = TestFrames(w, h, frames, 53);
    const std::string in = Work() + "mxcsr-in.raw", out = Work() + "mxcsr-out.raw";
    Save(in, input);
    struct MxcsrCase {
        const char* mxcsr;
        bool noMmx;
        int diameter;  // 11 is the default; 15: windows of 225 samples; 65: the histogram path's
    };
    const MxcsrCase cases[] = {
        {"0000", false, 11}, {"0x0F80", false, 65}, {"0F80", true, 15}, {"1F80", false, 15},
        {"1FBF", true, 11},  {"3F80", false, 65},   {"5F80", true, 11}, {"7F80", false, 15},
        {"9FC0", true, 65},  {"E040", false, 11},   {"FFFF", true, 15}, {"0000", true, 65},
    };
    std::map<std::pair<bool, int>, Bytes> expected;
    for (const MxcsrCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "MXCSR " << c.mxcsr << (c.noMmx ? ", --no-mmx" : "") << ", diameter "
                                        << c.diameter);
        const Config config = {c.diameter, 250, 0};
        const std::string line = "Config(" + std::to_string(c.diameter) + ", 250, 0)";
        std::vector<std::string> args = {"run", Plugin(), "--raw", SizeArg(w, h), "--mxcsr", c.mxcsr, "--script", line};
        if (c.noMmx) args.push_back("--no-mmx");
        args.insert(args.end(), {in, out});
        DeleteFileA(out.c_str());
        HostRun r = RunHost(args);
        EXPECT_EQ(r.exitCode, 0u);
        EXPECT_EQ(r.err, "");
        if (r.exitCode != 0) continue;
        Bytes& want = expected[{c.noMmx, c.diameter}];
        if (want.empty()) want = Engine(input, w, h, {config}, !c.noMmx);
        const Bytes got = Load(out);
        EXPECT_TRUE(got == want) << "first difference: " << FirstDifference(got, want);
    }
}

TEST(EndToEnd, FramesAreBottomUp) {
    // Interlaced windows of even diameters are not symmetric in the row direction, so the result
    // shows which picture row the host put first in memory.
    const int w = 40, h = 30;
    const Bytes input = TestFrames(w, h, 1, 77);
    const std::string in = Work() + "layout.raw", out = Work() + "layout-out.raw";
    Save(in, input);
    HostRun r = RunHost({"run", Plugin(), "--raw", SizeArg(w, h), "--script", "Config(4, 200, 1)", in, out});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    const Bytes got = Load(out);
    EXPECT_TRUE(got == Engine(input, w, h, {{4, 200, 1}}, true, 0, true));
    EXPECT_FALSE(got == Engine(input, w, h, {{4, 200, 1}}, true, 0, false));
}

// ---- pictures ----

// RGB(A) samples as stb reads and writes them, to and from the host's byte order.
Bytes FromRgba(const uint8_t* rgba, int w, int h, bool alpha) {
    Bytes bgra(static_cast<size_t>(w) * h * 4);
    for (size_t k = 0; k < bgra.size(); k += 4) {
        bgra[k] = rgba[k + 2];
        bgra[k + 1] = rgba[k + 1];
        bgra[k + 2] = rgba[k];
        bgra[k + 3] = alpha ? rgba[k + 3] : 255;
    }
    return bgra;
}

Bytes Decode(const std::string& path, int& w, int& h) {
    int channels;
    stbi_uc* p = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!p) return {};
    Bytes b = FromRgba(p, w, h, true);
    stbi_image_free(p);
    return b;
}

TEST(EndToEnd, PicturesInAndOut) {
    const int w = 53, h = 41;
    const Bytes frame = TestFrames(w, h, 1, 99);  // with a random fourth byte as alpha
    Bytes rgba(frame.size());
    for (size_t k = 0; k < frame.size(); k += 4) {
        rgba[k] = frame[k + 2];
        rgba[k + 1] = frame[k + 1];
        rgba[k + 2] = frame[k];
        rgba[k + 3] = frame[k + 3];
    }
    const std::string png = Work() + "pic.png";
    ASSERT_TRUE(stbi_write_png(png.c_str(), w, h, 4, rgba.data(), w * 4));
    const Bytes want = Engine(frame, w, h, {{9, 160, 0}}, true);

    for (const char* ext : {".png", ".bmp", ".ppm"}) {
        SCOPED_TRACE(ext);
        const std::string out = Work() + "pic-out" + ext;
        HostRun r = RunHost({"run", Plugin(), "--script", "Config(9, 160, 0)", png, out});
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        int ow = 0, oh = 0;
        Bytes got = Decode(out, ow, oh);
        ASSERT_EQ(ow, w);
        ASSERT_EQ(oh, h);
        bool rgbSame = true, alphaKept = true;
        for (size_t k = 0; k < got.size(); ++k) {
            if (k % 4 == 3) alphaKept = alphaKept && got[k] == (std::string(ext) == ".ppm" ? 255 : frame[k]);
            else rgbSame = rgbSame && got[k] == want[k];
        }
        EXPECT_TRUE(rgbSame);
        EXPECT_TRUE(alphaKept);
    }

    // A PPM written by hand, read by the host: no alpha, so the output's fourth byte is opaque.
    std::string ppm = "P6\n# comment\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (size_t k = 0; k < frame.size(); k += 4) ppm += {char(frame[k + 2]), char(frame[k + 1]), char(frame[k])};
    Save(Work() + "pic.ppm", ppm);
    HostRun r = RunHost({"run", Plugin(), "--script", "Config(9, 160, 0)", Work() + "pic.ppm", Work() + "pic2.png"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    int ow = 0, oh = 0;
    Bytes got = Decode(Work() + "pic2.png", ow, oh);
    Bytes opaque = frame;
    for (size_t k = 3; k < opaque.size(); k += 4) opaque[k] = 255;
    const Bytes wantOpaque = Engine(opaque, w, h, {{9, 160, 0}}, true);
    EXPECT_TRUE(got == wantOpaque) << FirstDifference(got, wantOpaque);

    // The same picture with 16-bit samples (v * 257 stands for v).
    std::string wide = "P6 " + std::to_string(w) + " " + std::to_string(h) + " 65535\n";
    for (size_t k = 0; k < frame.size(); k += 4)
        for (int c : {2, 1, 0}) wide += {char(frame[k + c]), char(frame[k + c])};
    Save(Work() + "pic16.ppm", wide);
    r = RunHost({"run", Plugin(), "--script", "Config(9, 160, 0)", Work() + "pic16.ppm", Work() + "pic16.png"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    got = Decode(Work() + "pic16.png", ow, oh);
    EXPECT_TRUE(got == wantOpaque) << FirstDifference(got, wantOpaque);
}

TEST(EndToEnd, PatternAndBench) {
    const std::string a = Work() + "pattern-a.png", b = Work() + "pattern-b.ppm";
    ASSERT_EQ(RunHost({"pattern", a}).exitCode, 0u);
    ASSERT_EQ(RunHost({"pattern", "--size", "64x48", b}).exitCode, 0u);
    int w = 0, h = 0;
    Bytes big = Decode(a, w, h);
    EXPECT_EQ(w, 720);
    EXPECT_EQ(h, 576);
    Bytes small = Decode(b, w, h);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    // The pattern carries chroma noise for the filter to remove: filtering changes it.
    EXPECT_FALSE(Engine(small, 64, 48, {}, true) == small);

    HostRun r = RunHost({"bench", Plugin(), "--size", "64x48", "--frames", "3"});
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_NE(r.out.find("ms per frame (median)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frames per second"), std::string::npos) << r.out;
}

// The other architecture's build tree beside this one (build/windows and build/windows-x64), where
// make build puts both: its vdfhost.exe and Chromelt.vdf, or nothing when it is not built.
std::string OtherBuild() {
    std::string dir = ExeDir();  // ...\windows\ or ...\windows-x64\ .
    dir.pop_back();
    const bool x64 = dir.size() >= 4 && dir.compare(dir.size() - 4, 4, "-x64") == 0;
    const std::string other = x64 ? dir.substr(0, dir.size() - 4) + "\\" : dir + "-x64\\";
    return Exists(other + "vdfhost.exe") && Exists(other + "Chromelt.vdf") ? other : "";
}

// Both plug-ins, each through the vdfhost of its own architecture, give the same bytes for the same
// frame and script line, with and without --no-mmx.
TEST(EndToEnd, BothArchitecturesGiveTheSameBits) {
    const std::string other = OtherBuild();
    if (other.empty()) GTEST_SKIP() << "the other architecture's build is not beside this one";
    const std::string in = Work() + "arch-pattern.png";
    ASSERT_EQ(RunHost({"pattern", "--size", "101x37", in}).exitCode, 0u);
    for (const char* script : {"Config(11, 200, 0)", "Config(7, 120, 1)", "Config(14, 940, 0)", "Config(4, -8, 1)"})
        for (bool mmx : {true, false}) {
            SCOPED_TRACE(testing::Message() << script << (mmx ? "" : ", --no-mmx"));
            const std::string mine = Work() + "arch-mine.ppm", theirs = Work() + "arch-theirs.ppm";
            std::vector<std::string> args = {"run", Plugin(), "--script", script, in, mine};
            if (!mmx) args.push_back("--no-mmx");
            HostRun r = RunHost(args);
            ASSERT_EQ(r.exitCode, 0u) << r.err;
            HostStart start;
            start.exe = other + "vdfhost.exe";
            start.args = {"run", other + "Chromelt.vdf", "--script", script, in, theirs};
            if (!mmx) start.args.push_back("--no-mmx");
            r = RunHost(start);
            ASSERT_EQ(r.exitCode, 0u) << r.err;
            EXPECT_TRUE(Load(mine) == Load(theirs));
        }
}

// ---- info ----

TEST(EndToEnd, InfoAfterAScriptLine) {
    HostRun r = RunHost({"info", Plugin(), "--script", "Config(7, 120, -1)"});
    ASSERT_EQ(r.exitCode, 0u) << r.err;
    // The instance record has 4-byte pointers on 32-bit hosts, 8-byte ones on x64.
    EXPECT_EQ(r.out,
              std::string("filter: Chromelt\n"
                          "maker: Vostrel\n"
                          "description: Smooth/blur chroma information while preserving structure. [Faster "
                          "implementation of the filter from Quennick]\n") +
                  (sizeof(void*) == 8 ? "instance data: 57 bytes\n" : "instance data: 37 bytes\n") +
              "interface: version 8, compatible down to 4\n"
              "script function: Config(0iii)\n"
              "settings:  (diam: 7, str: 120, inter: yes)\n"
              "script line: Config(7, 120, 255)\n");
    EXPECT_EQ(r.err, "");
}

// ---- errors ----

TEST(EndToEnd, ErrorsAreOneLineExitTwoAndNoOutput) {
    // The cases that need a process: the plug-in's own failures, a stream through a pipe, what a
    // process's memory holds; and one of each kind that vdfhost's parsers find (tested in full
    // in-process by tests/vdfhost), to see main make of it one line, status 2 and no output.
    const std::string dir = Work(), exe = ExeDir();
    Bytes rgba(32 * 24 * 4, 200);
    ASSERT_TRUE(stbi_write_png((dir + "good.png").c_str(), 32, 24, 4, rgba.data(), 32 * 4));
    Bytes png = Load(dir + "good.png");
    Save(dir + "short.png", png.data(), png.size() / 2);
    Save(dir + "text.vdf", "this is not a library\n");
    // The headers of a DLL for the other architecture than this vdfhost's: "MZ", the offset of the
    // PE header at 60, "PE\0\0" and the machine (i386 0x14c, x86-64 0x8664).
    std::string otherArchitecture(72, '\0');
    otherArchitecture[0] = 'M', otherArchitecture[1] = 'Z', otherArchitecture[60] = 64;
    otherArchitecture.replace(64, 4, std::string("PE\0\0", 4));
    otherArchitecture[68] = sizeof(void*) == 8 ? '\x4c' : '\x64';
    otherArchitecture[69] = sizeof(void*) == 8 ? '\x01' : '\x86';
    Save(dir + "other.vdf", otherArchitecture);
    Save(dir + "odd.raw", Bytes(16 * 16 * 4 * 2 + 10));
    Save(dir + "frames.raw", Bytes(16 * 16 * 4));
    Save(dir + "limit.png", PngWith(16384, 16384, 8, Compressed(std::string(10, '\0'))));

    const std::string out = dir + "err-out.png", rawOut = dir + "err-out.raw";
    const std::string chromelt = Plugin();
    struct ErrorCase {
        const char* name;
        std::vector<std::string> args;
        std::string message;  // a part of the line on standard error
        bool pipedOddStream;
        bool whole = false;  // the message is the whole line after "vdfhost: "
    };
    // A plug-in that does not load is named with the reason, in this vdfhost's own architecture.
    const std::string bits = sizeof(void*) == 8 ? "64" : "32", otherBits = sizeof(void*) == 8 ? "32" : "64";
    const std::vector<ErrorCase> cases = {
        {"no such plug-in", {"run", dir + "missing.vdf", dir + "good.png", out},
         "cannot load plug-in " + dir + "missing.vdf: no such file", false, true},
        {"not a library", {"run", dir + "text.vdf", dir + "good.png", out},
         "cannot load plug-in " + dir + "text.vdf: not a " + bits + "-bit Windows DLL", false, true},
        {"a plug-in of the other architecture", {"run", dir + "other.vdf", dir + "good.png", out},
         "cannot load plug-in " + dir + "other.vdf: it is a " + otherBits + "-bit plug-in and this vdfhost is " + bits +
             "-bit (the " + otherBits + "-bit vdfhost runs it: build/windows" + (otherBits == "64" ? "-x64" : "") +
             "/vdfhost.exe)",
         false, true},
        {"no entry", {"run", exe + "FakeNoEntry.vdf", dir + "good.png", out}, "has no entry VirtualdubFilterModuleInit2", false},
        {"entry fails", {"run", exe + "FakeEntryFails.vdf", dir + "good.png", out}, "VirtualdubFilterModuleInit2 of", false},
        {"registers nothing", {"run", exe + "FakeRegistersNothing.vdf", dir + "good.png", out}, "registered no filter", false},
        {"unknown filter", {"run", chromelt, "--filter", "Blur", dir + "good.png", out}, "no filter named \"Blur\"", false},
        {"too few arguments", {"run", chromelt, "--script", "Config(11, 200)", dir + "good.png", out}, "takes 3 arguments, not 2", false},
        {"not a call", {"run", chromelt, "--script", "Config(11, 200, 0", dir + "good.png", out}, "missing ')'", false},
        {"truncated PNG", {"run", chromelt, dir + "short.png", out}, "cannot read picture", false},
        {"raw file not whole frames", {"run", chromelt, "--raw", "16x16", dir + "odd.raw", rawOut}, "not a whole number of frames", false},
        {"raw stream not whole frames", {"run", chromelt, "--raw", "16x16", "-", rawOut}, "not a whole number of frames", true},
        {"FilterStart fails", {"run", exe + "FakeStartFails.vdf", "--raw", "16x16", dir + "frames.raw", rawOut}, "failed to start", false},
        {"a frame leaves a flag in MXCSR", {"run", exe + "FakeLeavesAFlag.vdf", "--raw", "16x16", "--mxcsr", "0F80", dir + "frames.raw", rawOut},
         "filter Fake changed the host's MXCSR in runProc from 0x0F80 to 0x0FA0", false, true},
        {"a frame changes the x87 control word", {"run", exe + "FakeChangesTheX87.vdf", "--raw", "16x16", "--mxcsr", "1F80", dir + "frames.raw", rawOut},
         // from wine's own value, which differs between the architectures
         "filter Fake changed the host's x87 control word in runProc from 0x", false},
        // Out of memory or a picture short of data, by how much memory a 32-bit process gets here.
        {"PNG at the size limit without data", {"run", chromelt, dir + "limit.png", out}, "vdfhost: ", false},
        // Within the size limit, but beyond what a 32-bit process can hold: said before any work.
        {"PNG too large for memory", {"run", chromelt, dir + "limit.png", out}, "a 16384x16384 picture needs about", false},
        {"pattern too large for memory", {"pattern", "--size", "16384x16384", out}, "a 16384x16384 picture needs about", false},
        {"bench too large for memory", {"bench", chromelt, "--size", "16384x16384"}, "a 16384x16384 picture needs about", false},
        {"raw frames too large for memory", {"run", chromelt, "--raw", "16384x16384", "--jobs", "4", dir + "frames.raw", rawOut}, "16384x16384 frames with --jobs 4 needs about", false},
        {"raw frames into a PNG name", {"run", chromelt, "--raw", "16x16", dir + "frames.raw", out}, "is named as a PNG picture", false},
        {"unknown option", {"run", chromelt, "--fast", dir + "good.png", out}, "unknown option --fast", false},
    };
    const Bytes oddStream(16 * 16 * 4 * 3 - 1, 7);
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A 64-bit vdfhost holds such pictures: those cases are for the 32-bit one.
        if (sizeof(void*) == 8 && std::string(c.name).find("too large for memory") != std::string::npos) continue;
        DeleteFileA(out.c_str());
        DeleteFileA(rawOut.c_str());
        HostRun r = RunHost(c.args, "", c.pipedOddStream ? &oddStream : nullptr);
        EXPECT_EQ(r.exitCode, 2u);
        EXPECT_EQ(r.err.find("vdfhost: "), 0u) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (c.whole) {
            EXPECT_EQ(r.err, "vdfhost: " + c.message + "\n");
        }
        ASSERT_FALSE(r.err.empty());
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
        EXPECT_FALSE(Exists(out));
        EXPECT_FALSE(Exists(rawOut));
    }
    EXPECT_EQ(Load(dir + "good.png"), png) << "the input was overwritten";
    EXPECT_EQ(Matching(dir + "*.part"), std::vector<std::string>{});
}

// ---- raw frames through the pipeline ----

TEST(EndToEnd, JobsKeepEveryFrameInOrder) {
    // Frames unlike each other, more of them than the pipeline holds at once: a frame out of order,
    // lost or given twice, or an instance that carries one frame into the next, shows.
    const int w = 48, h = 30, frames = 23;
    const Bytes input = TestFrames(w, h, frames, 41);
    const Bytes want = Engine(input, w, h, {{7, 150, 1}}, true);
    const std::string in = Work() + "jobs-in.raw", out = Work() + "jobs-out.raw";
    Save(in, input);
    for (int jobs : {1, 2, 3, 4}) {
        for (bool throughPipes : {false, true}) {
            SCOPED_TRACE(::testing::Message() << jobs << " jobs" << (throughPipes ? ", through pipes" : ""));
            std::vector<std::string> args = {"run", Plugin(), "--raw", SizeArg(w, h), "--script", "Config(7, 150, 1)",
                                              "--jobs", std::to_string(jobs)};
            HostStart start;
            Bytes got;
            if (throughPipes) {
                args.insert(args.end(), {"-", "-"});
                start.args = args;
                start.piped = &input;
                start.output = Output::Pipe;
            } else {
                args.insert(args.end(), {in, out});
                start.args = args;
            }
            HostRun r = RunHost(start);
            ASSERT_EQ(r.exitCode, 0u) << r.err;
            EXPECT_EQ(r.err, "");
            got = throughPipes ? Bytes(r.out.begin(), r.out.end()) : Load(out);
            EXPECT_TRUE(got == want) << FirstDifference(got, want);
        }
    }
}

TEST(EndToEnd, FramesCutsAndSaysSoTotalOnlyCounts) {
    const int w = 16, h = 8;
    const Bytes input = TestFrames(w, h, 5, 3);
    const size_t frame = static_cast<size_t>(w) * h * 4;
    const std::string in = Work() + "cut-in.raw", out = Work() + "cut-out.raw";
    Save(in, input);
    for (bool throughPipe : {false, true}) {
        SCOPED_TRACE(throughPipe ? "from a pipe" : "from a file");
        HostRun r = RunHost({"run", Plugin(), "--raw", SizeArg(w, h), "--frames", "3", throughPipe ? "-" : in, out}, "",
                            throughPipe ? &input : nullptr);
        ASSERT_EQ(r.exitCode, 0u) << r.err;
        EXPECT_EQ(Load(out).size(), 3 * frame);
        EXPECT_EQ(r.err, "vdfhost: stopped after 3 frames (--frames 3); the input holds more\n");
    }
    // All the input, no note, when N is what it holds.
    HostRun whole = RunHost({"run", Plugin(), "--raw", SizeArg(w, h), "--frames", "5", in, out});
    ASSERT_EQ(whole.exitCode, 0u) << whole.err;
    EXPECT_EQ(whole.err, "");
    EXPECT_EQ(Load(out).size(), 5 * frame);
    // --total sets the bar's total and cuts nothing.
    HostRun counted = RunHost({"run", Plugin(), "--raw", SizeArg(w, h), "--total", "4", "--progress", "-", out}, "", &input);
    ASSERT_EQ(counted.exitCode, 0u) << counted.err;
    EXPECT_EQ(Load(out).size(), 5 * frame);
    EXPECT_NE(counted.err.find("5/4 frames"), std::string::npos) << counted.err;
    // A file's own size is the total without either.
    HostRun known = RunHost({"run", Plugin(), "--raw", SizeArg(w, h), "--progress", in, out});
    EXPECT_NE(known.err.find("5/5 frames"), std::string::npos) << known.err;
}

// ---- failures leave nothing behind ----

TEST(EndToEnd, NoPartialFileAfterACrashOrAKill) {
    const std::string dir = Work() + "gone\\";
    CreateDirectoryA(dir.c_str(), nullptr);
    const int w = 320, h = 240;
    Save(dir + "in.raw", Bytes(static_cast<size_t>(w) * h * 4 * 300, 90));

    // The plug-in crashes on its third frame, with two written.
    HostRun crashed = RunHost({"run", ExeDir() + "FakeCrashes.vdf", "--raw", SizeArg(w, h), dir + "in.raw", dir + "out.raw"});
    EXPECT_EQ(crashed.exitCode, 2u);
    EXPECT_NE(crashed.err.find("vdfhost: crashed with exception 0xC0000005"), std::string::npos) << crashed.err;
    EXPECT_NE(crashed.err.find("FakeCrashes.vdf"), std::string::npos) << crashed.err;
    EXPECT_EQ(Matching(dir + "out*"), std::vector<std::string>{});

    // Killed while it writes (20 ms a frame, 6 s in all), as by SIGKILL or the task manager.
    HostProcess running({"run", ExeDir() + "FakeSlow.vdf", "--raw", SizeArg(w, h), dir + "in.raw", dir + "out.raw"});
    ASSERT_TRUE(running.started());
    bool writing = false;
    for (int k = 0; k < 400 && !writing; ++k, Sleep(25)) writing = !Matching(dir + "out.raw.vdfhost-*.part").empty();
    ASSERT_TRUE(writing) << "no temporary file seen";
    TerminateProcess(running.process(), 9);
    WaitForSingleObject(running.process(), 10000);
    bool removed = false;
    for (int k = 0; k < 200 && !removed; ++k, Sleep(25)) removed = Matching(dir + "out*").empty();
    EXPECT_TRUE(removed) << "left: " << (Matching(dir + "out*").empty() ? "" : Matching(dir + "out*")[0]);
    DeleteFileA((dir + "in.raw").c_str());
    RemoveDirectoryA(dir.c_str());
}

TEST(EndToEnd, WriteFailuresNameTheirCause) {
    const int w = 64, h = 48;
    const std::string in = Work() + "cause.raw";
    Save(in, TestFrames(w, h, 40, 8));
    // The reader of standard output has gone.
    HostStart closed;
    closed.args = {"run", Plugin(), "--raw", SizeArg(w, h), in, "-"};
    closed.output = Output::ClosedPipe;
    HostRun broken = RunHost(closed);
    EXPECT_EQ(broken.exitCode, 2u);
    EXPECT_EQ(broken.err, "vdfhost: cannot write standard output: the program reading it has closed it (broken pipe)\n");
    // Standard output on a full device.
    HostStart full;
    full.args = {"run", Plugin(), "--raw", SizeArg(w, h), in, "-"};
    full.stdoutFile = "Z:\\dev\\full";
    HostRun noSpace = RunHost(full);
    EXPECT_EQ(noSpace.exitCode, 2u);
    EXPECT_EQ(noSpace.err, "vdfhost: cannot write standard output: no space left on the device\n");
}

// ---- words ----

TEST(EndToEnd, MessagesShortenLongArgumentsAndKeepUtf8) {
    // A line of 10 KB that the message quotes.
    const std::string longLine = "Config(" + std::string(10000, '7') + ", 200)";
    HostRun r = RunHost({"info", Plugin(), "--script", longLine});
    EXPECT_EQ(r.exitCode, 2u);
    EXPECT_EQ(r.err.find("vdfhost: script function Config takes 3 arguments, not 2: Config(777"), 0u) << r.err.substr(0, 300);
    EXPECT_NE(r.err.find("... (10013 bytes)"), std::string::npos) << r.err.substr(0, 300);
    EXPECT_LT(r.err.size(), 400u);

    HostRun named = RunHost({"info", Plugin(), "--script", "C\xc3\xb6nfig(11, 200, 0)"});
    EXPECT_EQ(named.exitCode, 2u);
    EXPECT_NE(named.err.find("script line \"C\xc3\xb6nfig(11, 200, 0)\" is not a function call"), std::string::npos)
        << named.err;

    // Paths beyond the ANSI code page, in and out.
    const std::string picture = Work() + "p\xc3\xa4ttern-\xce\xbb.png", smooth = Work() + "gl\xc3\xa4tt-\xce\xbb.png";
    ASSERT_EQ(RunHost({"pattern", "--size", "32x24", picture}).exitCode, 0u);
    HostRun run = RunHost({"run", Plugin(), picture, smooth});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_TRUE(Exists(smooth));
}

TEST(EndToEnd, VersionAndHelp) {
    HostRun version = RunHost({"--version"});
    EXPECT_EQ(version.exitCode, 0u);
    EXPECT_EQ(version.out, "vdfhost 1.0.0\n");

    HostRun help = RunHost({"--help"});
    EXPECT_EQ(help.exitCode, 0u);
    for (const char* part : {"--filter NAME", "--script LINE", "--no-mmx", "--raw WxH", "--frames N", "--total N",
                             "--jobs N", "--progress", "--memory", "--modulo BYTES", "--mxcsr HEX", "--size WxH", "at most N frames",
                             "0  done", "1  cancelled", "2  an error", "VDFHOST_EXE", "VDFHOST_WINEPREFIX",
                             "VDFHOST_FAIL_ALLOCATION", "16384", "vdfhost config", "vdfhost --help | --version"})
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    // Without arguments: the same text, on standard error, as a failure.
    HostRun bare = RunHost(std::vector<std::string>{});
    EXPECT_EQ(bare.exitCode, 2u);
    EXPECT_EQ(bare.err, help.out);
}

// ---- the host's own allocations ----

// Runs vdfhost with its nth allocation failing (VDFHOST_FAIL_ALLOCATION, tools/vdfhost/alloc_fault.h);
// 0 fails none and reports how many were made.
HostRun RunWithFailingAllocation(const std::vector<std::string>& args, long long n) {
    SetEnvironmentVariableA("VDFHOST_FAIL_ALLOCATION", std::to_string(n).c_str());
    HostRun r = RunHost(args);  // a start that wine fails is made again there
    SetEnvironmentVariableA("VDFHOST_FAIL_ALLOCATION", nullptr);
    return r;
}

// One command with each of its allocations failing in turn (or TRIES of them, spread evenly; 0:
// every one): it manages without the block and gives the same output, or it ends with status 2 and
// "out of memory", leaving no output file. OUTPUT is the file the command writes; empty: standard
// output. Each command is a test of its own, so that their many processes run side by side.
void EveryAllocationMayFail(const std::vector<std::string>& args, const std::string& output, int tries) {
    const HostRun clean = RunWithFailingAllocation(args, 0);
    ASSERT_EQ(clean.exitCode, 0u) << clean.err;
    long long made = 0;
    ASSERT_EQ(std::sscanf(clean.err.c_str(), "allocations made: %lld", &made), 1) << clean.err;
    const Bytes expected = output.empty() ? Bytes(clean.out.begin(), clean.out.end()) : Load(output);
    ASSERT_FALSE(expected.empty());

    const long long step = tries ? std::max(1LL, made / tries) : 1;
    for (long long n = 1; n <= made; n += step) {
        SCOPED_TRACE(::testing::Message() << "allocation " << n << " of " << made);
        if (!output.empty()) DeleteFileA(output.c_str());
        const HostRun r = RunWithFailingAllocation(args, n);
        if (r.exitCode == 0) {  // the command managed without that block
            EXPECT_EQ(output.empty() ? Bytes(r.out.begin(), r.out.end()) : Load(output), expected);
            continue;
        }
        EXPECT_EQ(r.exitCode, 2u);
        EXPECT_EQ(r.err, "vdfhost: out of memory\n");
        if (!output.empty()) {
            EXPECT_FALSE(Exists(output));
        }
    }
    EXPECT_EQ(Matching(Work() + "alloc-out.*.part"), std::vector<std::string>{}) << "a temporary file is left";
}

Bytes AllocationPicture() {
    Bytes rgba(16 * 12 * 4);
    for (size_t k = 0; k < rgba.size(); ++k) rgba[k] = static_cast<uint8_t>(k * 7);
    return rgba;
}

TEST(EndToEndAllocations, PngToBmp) {
    const std::string dir = Work();
    ASSERT_TRUE(stbi_write_png((dir + "alloc.png").c_str(), 16, 12, 4, AllocationPicture().data(), 16 * 4));
    EveryAllocationMayFail({"run", Plugin(), "--script", "Config(5, 100, 1)", dir + "alloc.png", dir + "alloc-out.bmp"},
                           dir + "alloc-out.bmp", 0);
}

TEST(EndToEndAllocations, RawFrames) {
    const std::string dir = Work();
    Save(dir + "alloc.raw", TestFrames(8, 8, 2, 5));
    EveryAllocationMayFail({"run", Plugin(), "--raw", "8x8", dir + "alloc.raw", dir + "alloc-out.raw"}, dir + "alloc-out.raw", 0);
}

TEST(EndToEndAllocations, Info) {
    EveryAllocationMayFail({"info", Plugin(), "--script", "Config(7, 120, -1)"}, "", 0);
}

// The encoder's compression allocates for every few bytes it writes: 12 of them, spread evenly.
TEST(EndToEndAllocations, BmpToPng) {
    const std::string dir = Work();
    ASSERT_TRUE(stbi_write_bmp((dir + "alloc.bmp").c_str(), 16, 12, 3, AllocationPicture().data()));
    EveryAllocationMayFail({"run", Plugin(), dir + "alloc.bmp", dir + "alloc-out.png"}, dir + "alloc-out.png", 12);
}

TEST(EndToEnd, AFailureLeavesAnEarlierOutputAsItWas) {
    const std::string out = Work() + "kept.raw";
    Save(out, std::string("earlier"));
    Save(Work() + "kept-in.raw", Bytes(8 * 8 * 4 * 2 + 1));
    HostRun r = RunHost({"run", Plugin(), "--raw", "8x8", Work() + "kept-in.raw", out});
    EXPECT_EQ(r.exitCode, 2u);
    Bytes kept = Load(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "earlier");
    // No temporary file is left beside it either.
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((Work() + "kept.raw.vdfhost*").c_str(), &found);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << found.cFileName;
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
}

// ---- config, under the virtual display ----

struct Windows {
    DWORD pid;
    HWND dialog = nullptr;
    HWND preview = nullptr;
};

BOOL CALLBACK FindOwnWindows(HWND hwnd, LPARAM lp) {
    auto* w = reinterpret_cast<Windows*>(lp);
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid != w->pid) return TRUE;
    char text[128] = "", cls[64] = "";
    GetWindowTextA(hwnd, text, sizeof text);
    GetClassNameA(hwnd, cls, sizeof cls);
    if (std::string(text) == "filter: Chromelt") w->dialog = hwnd;
    if (std::string(cls) == "vdfhostPreview") w->preview = hwnd;
    return TRUE;
}

Windows WaitForDialog(DWORD pid) {
    Windows w{pid};
    for (int k = 0; k < 600 && !(w.dialog && w.preview); ++k) {
        EnumWindows(FindOwnWindows, reinterpret_cast<LPARAM>(&w));
        if (!(w.dialog && w.preview)) Sleep(50);
    }
    return w;
}

std::string Text(HWND hwnd) {
    char text[128] = "";
    const int n = GetWindowTextA(hwnd, text, sizeof text);
    return std::string(text, n > 0 ? size_t(n) : 0);  // nothing when the call fails
}

// Polls for a condition that the other process brings about.
template <typename Condition>
bool Eventually(Condition condition) {
    // Up to 20 s: a loaded machine (every test program of a build at once) can take seconds to
    // repaint a preview, and a condition met returns at once.
    for (int k = 0; k < 800; ++k) {
        if (condition()) return true;
        Sleep(25);
    }
    return condition();
}

void Click(HWND dialog, int id) {
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

// Rows of two colours close enough in chroma to be averaged: a progressive window mixes them, an
// interlaced one keeps each field to itself, so the preview shows which setting it was filtered with.
constexpr int kPreviewW = 720, kPreviewH = 576;
Bytes AlternatingRows() {
    const uint8_t rgb[2][3] = {{180, 100, 100}, {160, 110, 120}};
    Bytes frame(static_cast<size_t>(kPreviewW) * kPreviewH * 4);
    for (int y = 0; y < kPreviewH; ++y)
        for (int x = 0; x < kPreviewW; ++x) {
            uint8_t* p = &frame[(static_cast<size_t>(y) * kPreviewW + x) * 4];
            p[0] = rgb[y & 1][2];
            p[1] = rgb[y & 1][1];
            p[2] = rgb[y & 1][0];
            p[3] = 255;
        }
    return frame;
}

// The colour on the screen at a picture position of the preview window.
COLORREF ShownPixel(HWND preview, int x, int y) {
    POINT pt = {x, y};
    ClientToScreen(preview, &pt);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, pt.x, pt.y);
    ReleaseDC(nullptr, screen);
    return c;
}

COLORREF EnginePixel(const Bytes& frame, int x, int y) {
    const uint8_t* p = &frame[(static_cast<size_t>(y) * kPreviewW + x) * 4];
    return RGB(p[2], p[1], p[0]);
}

// The dialog beside the preview, not over it (the virtual screen has room for both), and the
// threshold field wide enough for its widest number in the dialog's font.
void ExpectBesideAndLegible(const Windows& w) {
    RECT dialog, preview, overlap;
    EXPECT_TRUE(Eventually([&] {
        GetWindowRect(w.dialog, &dialog);
        GetWindowRect(w.preview, &preview);
        return !IntersectRect(&overlap, &dialog, &preview);
    })) << "dialog at " << dialog.left << "," << dialog.top << " over the preview at " << preview.left << ","
        << preview.top << "-" << preview.right << "," << preview.bottom;

    // The template's font, made here as the dialog manager makes it: the system must have it rather
    // than a wider stand-in, and the field must hold the widest threshold, 300, in it.
    HDC screen = GetDC(nullptr);
    HFONT font = CreateFontA(-MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                             DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
    HGDIOBJ old = SelectObject(screen, font);
    char face[64] = "";
    GetTextFaceA(screen, sizeof face, face);
    SIZE extent = {};
    GetTextExtentPoint32A(screen, "300", 3, &extent);
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    EXPECT_STREQ(face, "MS Sans Serif");
    HWND field = GetDlgItem(w.dialog, IDC_THRESHOLD_EDIT);
    const DWORD margins = static_cast<DWORD>(SendMessageA(field, EM_GETMARGINS, 0, 0));
    RECT client;
    GetClientRect(field, &client);
    EXPECT_LE(extent.cx + LOWORD(margins) + HIWORD(margins), client.right)
        << "\"300\" is " << extent.cx << " pixels wide in a field of " << client.right;
}

// Opens the dialog over the host's preview of a picture, checks the preview button that InitButton
// labelled and Toggle relabels, ticks the interlaced box and sees the preview filtered again with
// it, and ends with the given button.
HostRun ConfigSession(int endButton) {
    const Bytes picture = AlternatingRows();
    std::string ppm = "P6\n" + std::to_string(kPreviewW) + " " + std::to_string(kPreviewH) + "\n255\n";
    for (size_t k = 0; k < picture.size(); k += 4) ppm += {char(picture[k + 2]), char(picture[k + 1]), char(picture[k])};
    Save(Work() + "rows.ppm", ppm);
    const Bytes progressive = Engine(picture, kPreviewW, kPreviewH, {{11, 300, 0}}, true);
    const Bytes interlaced = Engine(picture, kPreviewW, kPreviewH, {{11, 300, 1}}, true);
    const int x = 600, y = 400;
    EXPECT_NE(EnginePixel(progressive, x, y), EnginePixel(interlaced, x, y));

    HostProcess p({"config", Plugin(), "--script", "Config(11, 300, 0)", Work() + "rows.ppm"});
    EXPECT_TRUE(p.started());
    Windows w = WaitForDialog(p.pid());
    EXPECT_NE(w.dialog, nullptr) << "no dialog";
    EXPECT_NE(w.preview, nullptr) << "no preview window";
    if (!w.dialog || !w.preview) return p.Wait(0);

    // The dialog may be found before its controls exist and before its initialisation has run;
    // InitButton labels the button then.
    HWND button = nullptr;
    EXPECT_TRUE(Eventually([&] {
        button = GetDlgItem(w.dialog, IDC_PREVIEW);
        return button && Text(button) == "Hide preview";
    })) << (button ? Text(button) : "no preview button");
    ExpectBesideAndLegible(w);
    EXPECT_TRUE(IsWindowVisible(w.preview));
    EXPECT_TRUE(Eventually([&] { return ShownPixel(w.preview, x, y) == EnginePixel(progressive, x, y); }))
        << std::hex << ShownPixel(w.preview, x, y) << " shown, " << EnginePixel(progressive, x, y) << " wanted";
    Click(w.dialog, IDC_PREVIEW);
    EXPECT_TRUE(Eventually([&] { return !IsWindowVisible(w.preview) && Text(button) == "Show preview"; }));
    Click(w.dialog, IDC_PREVIEW);
    EXPECT_TRUE(Eventually([&] { return IsWindowVisible(w.preview) && Text(button) == "Hide preview"; }));

    SendMessageA(GetDlgItem(w.dialog, IDC_INTERLACED), BM_SETCHECK, BST_CHECKED, 0);
    Click(w.dialog, IDC_INTERLACED);
    EXPECT_TRUE(Eventually([&] { return ShownPixel(w.preview, x, y) == EnginePixel(interlaced, x, y); }))
        << std::hex << ShownPixel(w.preview, x, y) << " shown, " << EnginePixel(interlaced, x, y) << " wanted";
    Click(w.dialog, endButton);
    return p.Wait(60000);
}

TEST(EndToEnd, ConfigOkPrintsTheNewScriptLine) {
    HostRun r = ConfigSession(IDOK);
    EXPECT_EQ(r.exitCode, 0u) << r.err;
    EXPECT_EQ(r.out, "Config(11, 300, 1)\n");
    EXPECT_EQ(r.err, "");
}

struct NotepadSearch {
    HWND window = nullptr;
    std::string title;
};

BOOL CALLBACK FindNotepad(HWND hwnd, LPARAM lp) {
    auto* search = reinterpret_cast<NotepadSearch*>(lp);
    const std::string title = Text(hwnd);
    if (IsWindowVisible(hwnd) && title.find("Notepad") != std::string::npos) {
        search->window = hwnd;
        search->title = title;
        return FALSE;
    }
    return TRUE;
}

// Help opens Notepad on plugins\Chromelt.txt beside the host program, as a real host lays it out.
TEST(EndToEnd, ConfigHelpOpensTheHelpFile) {
    // Where the plug-in of this build's architecture looks, as the build lays it out.
    ASSERT_TRUE(Exists(ExeDir() + (sizeof(void*) == 8 ? "plugins64" : "plugins") + "\\Chromelt.txt"));
    HostProcess p({"config", Plugin()});
    ASSERT_TRUE(p.started());
    Windows w = WaitForDialog(p.pid());
    ASSERT_NE(w.dialog, nullptr);
    Click(w.dialog, IDC_HELP_BUTTON);
    NotepadSearch notepad;
    // Notepad's title names the file once it has read it.
    EXPECT_TRUE(Eventually([&] {
        notepad = {};
        EnumWindows(FindNotepad, reinterpret_cast<LPARAM>(&notepad));
        return notepad.title.find("Chromelt") != std::string::npos;
    })) << notepad.title;
    EXPECT_NE(notepad.title.find("Chromelt"), std::string::npos) << notepad.title;
    if (notepad.window) {
        DWORD pid = 0;
        GetWindowThreadProcessId(notepad.window, &pid);
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        if (process) {
            TerminateProcess(process, 0);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
    }
    Click(w.dialog, IDCANCEL);
    EXPECT_EQ(p.Wait(60000).exitCode, 1u);
}

TEST(EndToEnd, ConfigCancelPrintsNothing) {
    HostRun r = ConfigSession(IDCANCEL);
    EXPECT_EQ(r.exitCode, 1u) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
}

}  // namespace
