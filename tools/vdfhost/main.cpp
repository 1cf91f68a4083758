// vdfhost: a small host for VirtualDub filter plug-ins. It loads a plug-in the way VirtualDub does,
// runs its filter on pictures, raw video frames or the built-in pattern, replays script lines,
// benchmarks it and opens its configuration dialog.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "tools/vdfhost/config.h"
#include "tools/vdfhost/error.h"
#include "tools/vdfhost/frame.h"
#include "tools/vdfhost/io.h"
#include "tools/vdfhost/memory.h"
#include "tools/vdfhost/pattern.h"
#include "tools/vdfhost/picture.h"
#include "tools/vdfhost/plugin.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

const char kUsage[] =
    "usage:\n"
    "  vdfhost info    PLUGIN [--filter NAME] [--script LINE]... [--no-mmx]\n"
    "  vdfhost run     PLUGIN [--filter NAME] [--script LINE]... [--no-mmx] [--raw WxH] [--frames N]\n"
    "                  [--progress] [--modulo BYTES] [--memory] INPUT OUTPUT\n"
    "  vdfhost bench   PLUGIN [--filter NAME] [--script LINE]... [--no-mmx] [--size WxH] [--frames N]\n"
    "  vdfhost pattern [--size WxH] OUTPUT\n"
    "  vdfhost config  PLUGIN [--filter NAME] [--script LINE]... [--no-mmx] [INPUT]\n"
    "\n"
    "Pictures are PNG, BMP or PPM by extension. --raw WxH reads and writes raw 32-bit frames (bytes blue,\n"
    "green, red, fourth; rows top to bottom), as many as INPUT holds; '-' is standard input or output.\n"
    "--script runs a script line such as \"Config(11, 200, 0)\" for the instance before it starts.\n"
    "--memory prints the process's memory use after the first frame and after the last one.\n";

constexpr int kDefaultBenchFrames = 30;
constexpr int kMaxModulo = 65536;

struct Options {
    std::string command;
    std::vector<std::string> positional;
    std::string filter;
    std::vector<std::string> scripts;
    bool noMmx = false;
    bool raw = false;
    int rawW = 0, rawH = 0;
    bool sizeGiven = false;
    int sizeW = kPatternWidth, sizeH = kPatternHeight;
    long long frames = -1;
    bool progress = false;
    bool memory = false;
    int modulo = 0;
};

void ParseSize(const std::string& option, const std::string& text, int& w, int& h) {
    size_t x = text.find_first_of("xX");
    auto number = [&](const std::string& s, int& out) {
        if (s.empty() || s.size() > 6 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        out = std::stoi(s);
        return out >= 1 && out <= kMaxPictureSide;
    };
    if (x == std::string::npos || !number(text.substr(0, x), w) || !number(text.substr(x + 1), h))
        throw HostError(option + " needs a size WxH, each side from 1 to " + std::to_string(kMaxPictureSide) +
                        ", not \"" + text + "\"");
}

long long ParseCount(const std::string& option, const std::string& text, long long low, long long high) {
    if (text.empty() || text.size() > 12 || text.find_first_not_of("0123456789") != std::string::npos ||
        std::stoll(text) < low || std::stoll(text) > high)
        throw HostError(option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                        ", not \"" + text + "\"");
    return std::stoll(text);
}

Options ParseCommandLine(const std::vector<std::string>& args) {
    Options o;
    o.command = args[0];
    struct Rule {
        const char* command;
        const char* options;  // the options it takes, each between blanks
        size_t minPositional, maxPositional;
        const char* positional;
    };
    static const Rule kRules[] = {
        {"info", " --filter --script --no-mmx ", 1, 1, "PLUGIN"},
        {"run", " --filter --script --no-mmx --raw --frames --progress --modulo --memory ", 3, 3, "PLUGIN INPUT OUTPUT"},
        {"bench", " --filter --script --no-mmx --size --frames --modulo ", 1, 1, "PLUGIN"},
        {"pattern", " --size ", 1, 1, "OUTPUT"},
        {"config", " --filter --script --no-mmx ", 1, 2, "PLUGIN [INPUT]"},
    };
    const Rule* rule = nullptr;
    for (const Rule& r : kRules)
        if (o.command == r.command) rule = &r;
    if (!rule) throw HostError("unknown command \"" + o.command + "\" (commands: info, run, bench, pattern, config)");

    for (size_t k = 1; k < args.size(); ++k) {
        std::string arg = args[k];
        if (arg.size() < 3 || arg.compare(0, 2, "--") != 0) {
            o.positional.push_back(arg);
            continue;
        }
        std::string value;
        bool hasValue = false;
        size_t eq = arg.find('=');
        if (eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        if (!std::strstr(rule->options, (" " + arg + " ").c_str())) {
            bool known = std::strstr(" --filter --script --no-mmx --raw --frames --progress --modulo --size --memory ",
                                     (" " + arg + " ").c_str()) != nullptr;
            throw HostError(known ? "option " + arg + " does not apply to " + o.command : "unknown option " + arg);
        }
        const bool flag = arg == "--no-mmx" || arg == "--progress" || arg == "--memory";
        if (flag) {
            if (hasValue) throw HostError("option " + arg + " takes no value");
        } else if (!hasValue) {
            if (k + 1 >= args.size()) throw HostError("option " + arg + " needs a value");
            value = args[++k];
        }
        if (arg == "--filter") o.filter = value;
        else if (arg == "--script") o.scripts.push_back(value);
        else if (arg == "--no-mmx") o.noMmx = true;
        else if (arg == "--progress") o.progress = true;
        else if (arg == "--memory") o.memory = true;
        else if (arg == "--raw") {
            ParseSize(arg, value, o.rawW, o.rawH);
            o.raw = true;
        } else if (arg == "--size") {
            ParseSize(arg, value, o.sizeW, o.sizeH);
            o.sizeGiven = true;
        } else if (arg == "--frames") o.frames = ParseCount(arg, value, 1, 0x7fffffff);
        else if (arg == "--modulo") o.modulo = static_cast<int>(ParseCount(arg, value, 0, kMaxModulo));
    }
    if (o.positional.size() < rule->minPositional || o.positional.size() > rule->maxPositional)
        throw HostError("vdfhost " + o.command + " takes " + rule->positional + " (see vdfhost --help)");
    return o;
}

// Ends the instance's run of frames when the frames it was started on go out of scope, also on the
// way out of a failure.
struct StartedRun {
    StartedRun(FilterInstance& instance, HostFrame& src, HostFrame& dst) : instance(instance) {
        instance.Start(src.bitmap(), dst.bitmap());
    }
    ~StartedRun() { instance.End(); }
    FilterInstance& instance;
};

// A plug-in with one instance of its filter, after the script lines.
struct Session {
    explicit Session(const Options& o) : plugin(o.positional[0]) {
        filter = &plugin.Filter(o.filter);
        instance = std::make_unique<FilterInstance>(plugin, *filter);
        for (const std::string& line : o.scripts) instance->RunScript(line);
    }
    Plugin plugin;
    FilterDefinition* filter = nullptr;
    std::unique_ptr<FilterInstance> instance;
};

std::string Text(const char* s) { return s ? s : ""; }

int Info(const Options& o) {
    Session s(o);
    const FilterDefinition& f = *s.filter;
    std::printf("filter: %s\n", Text(f.name).c_str());
    std::printf("maker: %s\n", Text(f.maker).c_str());
    std::printf("description: %s\n", Text(f.desc).c_str());
    std::printf("instance data: %d bytes\n", static_cast<int>(f.inst_data_size));
    std::printf("interface: version %d, compatible down to %d\n", s.plugin.version(), s.plugin.compatible());
    if (f.script_obj && f.script_obj->func_list)
        for (const ScriptFunctionDef* e = f.script_obj->func_list; e->func_ptr; ++e)
            std::printf("script function: %s(%s)\n", Text(e->name).c_str(), Text(e->arg_list).c_str());
    std::printf("settings: %s\n", s.instance->Description().c_str());
    std::printf("script line: %s\n", s.instance->ScriptLine().c_str());
    return 0;
}

// One write for a whole line: the C runtime hands an unbuffered stream to the system a character at
// a time, and a console redraws after each.
void WriteError(const char* text) {
#ifdef _WIN32
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
#else
    std::fputs(text, stderr);
#endif
}

// Frames done, frames per second and, with a known total, a bar, redrawn on standard error.
class Progress {
public:
    Progress(bool on, long long total) : on_(on), total_(total), start_(Clock::now()), shown_(start_) {}
    void Frame() {
        ++done_;
        if (on_ && Clock::now() - shown_ > std::chrono::milliseconds(200)) Show();
    }
    void Finish() {
        if (!on_) return;
        Show();
        WriteError("\n");
    }

private:
    using Clock = std::chrono::steady_clock;
    void Show() {
        shown_ = Clock::now();
        double seconds = std::chrono::duration<double>(shown_ - start_).count();
        double fps = seconds > 0 ? done_ / seconds : 0;
        char line[160];
        if (total_ > 0) {
            const int width = 30;
            int filled = static_cast<int>(std::min<long long>(width, done_ * width / total_));
            std::snprintf(line, sizeof line, "\r%lld/%lld frames  %.1f fps  [%s%s]", done_, total_, fps,
                          std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str());
        } else {
            std::snprintf(line, sizeof line, "\r%lld frames  %.1f fps", done_, fps);
        }
        WriteError(line);
        std::fflush(stderr);
    }
    bool on_;
    long long total_;
    long long done_ = 0;
    Clock::time_point start_, shown_;
};

int Run(const Options& o) {
    const std::string& input = o.positional[1];
    const std::string& output = o.positional[2];
    if (!o.raw) {
        if (input == "-" || output == "-") throw HostError("'-' stands for raw frames: give --raw WxH");
        if (o.frames >= 0) throw HostError("--frames applies to raw frames (--raw WxH)");
        PictureFormatOf(input);
    }
    const PictureFormat outputFormat = o.raw ? PictureFormat::Png : PictureFormatOf(output);

    Session s(o);
    Picture picture;
    std::unique_ptr<RawInput> rawInput;
    int w, h;
    if (o.raw) {
        w = o.rawW;
        h = o.rawH;
        rawInput = std::make_unique<RawInput>(input, static_cast<size_t>(w) * h * 4);
        picture.w = w;
        picture.h = h;
        picture.bgra.resize(static_cast<size_t>(w) * h * 4);
    } else {
        picture = ReadPicture(input);
        w = picture.w;
        h = picture.h;
    }

    OutputFile out(output);
    HostFrame src(w, h, o.modulo), dst(w, h, o.modulo);
    long long total = o.frames;
    if (o.raw && rawInput->frames() >= 0) total = total < 0 ? rawInput->frames() : std::min(total, rawInput->frames());
    Progress progress(o.progress || StderrIsTerminal(), o.raw ? total : 1);

    // Once every buffer of the run exists (after the first frame) and once more at the end, while
    // the instance still holds its buffers: the two must match on a run that does not grow.
    long long done = 0;
    auto reportMemory = [&] {
        if (o.memory) WriteError(("memory after frame " + std::to_string(done) + ": " + DescribeMemory(CurrentMemoryUse()) + "\n").c_str());
    };
    StartedRun started(*s.instance, src, dst);
    if (o.raw) {
        for (long long n = 0; (o.frames < 0 || n < o.frames) && rawInput->Next(picture.bgra.data()); ++n) {
            src.Load(picture.bgra.data());
            dst.PrepareOutput(picture.bgra.data());
            s.instance->Run();
            dst.Store(picture.bgra.data());
            out.Write(picture.bgra.data(), picture.bgra.size());
            progress.Frame();
            if (++done == 1) reportMemory();
        }
    } else {
        src.Load(picture.bgra.data());
        dst.PrepareOutput(picture.bgra.data());
        s.instance->Run();
        dst.Store(picture.bgra.data());
        progress.Frame();
        ++done;
        reportMemory();
    }
    if (done > 1) reportMemory();
    s.instance->End();
    if (!o.raw) {
        std::vector<uint8_t> bytes = EncodePicture(picture, outputFormat);
        out.Write(bytes.data(), bytes.size());
    }
    out.Commit();
    progress.Finish();
    return 0;
}

int Bench(const Options& o) {
    Session s(o);
    const int frames = o.frames > 0 ? static_cast<int>(o.frames) : kDefaultBenchFrames;
    Picture pattern = MakePattern(o.sizeW, o.sizeH);
    HostFrame src(o.sizeW, o.sizeH, o.modulo), dst(o.sizeW, o.sizeH, o.modulo);
    src.Load(pattern.bgra.data());
    dst.PrepareOutput(pattern.bgra.data());

    std::vector<double> ms;
    StartedRun started(*s.instance, src, dst);
    for (int n = 0; n < frames; ++n) {
        auto t0 = std::chrono::steady_clock::now();
        s.instance->Run();
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    s.instance->End();
    std::sort(ms.begin(), ms.end());
    double median = ms.size() % 2 ? ms[ms.size() / 2] : (ms[ms.size() / 2 - 1] + ms[ms.size() / 2]) / 2;
    std::printf("bench: %s%s, %dx%d pattern, %d frames, host reports MMX: %s\n", s.instance->name(),
                s.instance->Description().c_str(), o.sizeW, o.sizeH, frames, o.noMmx || !ProcessorHasMMX() ? "no" : "yes");
    std::printf("%.2f ms per frame (median), %.1f frames per second\n", median, median > 0 ? 1000.0 / median : 0.0);
    return 0;
}

int WritePattern(const Options& o) {
    const std::string& output = o.positional[0];
    const PictureFormat format = PictureFormatOf(output);
    std::vector<uint8_t> bytes = EncodePicture(MakePattern(o.sizeW, o.sizeH), format);
    OutputFile out(output);
    out.Write(bytes.data(), bytes.size());
    out.Commit();
    return 0;
}

int Config(const Options& o) {
#ifdef _WIN32
    Picture picture = o.positional.size() > 1 ? ReadPicture(o.positional[1]) : MakePattern();
    Session s(o);
    if (!s.filter->configProc) throw HostError(std::string("filter ") + s.instance->name() + " has no configuration dialog");
    int result = RunConfigDialog(*s.instance, picture);
    if (result != 0) return 1;
    std::printf("%s\n", s.instance->ScriptLine().c_str());
    return 0;
#else
    (void)o;
    throw HostError("config opens a Windows dialog: run vdfhost.exe (through wine on Linux)");
#endif
}

#ifdef _WIN32
// A crash, in the plug-in or here, ends the command like any other failure instead of starting a
// debugger.
LONG WINAPI OnCrash(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD* e = info->ExceptionRecord;
    char where[MAX_PATH] = "an unknown module";
    HMODULE module = nullptr;
    if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCSTR>(e->ExceptionAddress), &module))
        GetModuleFileNameA(module, where, sizeof where);
    char line[MAX_PATH + 128];
    std::snprintf(line, sizeof line, "crashed with exception 0x%08lX at %p in %s",
                  static_cast<unsigned long>(e->ExceptionCode), e->ExceptionAddress, where);
    Fatal(line);
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnCrash);
#endif
    UseBinaryStdio();
    try {
        // Inside the try: even the first allocation may fail.
        std::vector<std::string> args(argv + 1, argv + argc);
        if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            std::fputs(kUsage, args.empty() ? stderr : stdout);
            return args.empty() ? kExitFailure : 0;
        }
        Options o = ParseCommandLine(args);
        // Before the plug-in loads: its entry may already ask.
        SetHostMMX(!o.noMmx && ProcessorHasMMX());
        if (o.command == "info") return Info(o);
        if (o.command == "run") return Run(o);
        if (o.command == "bench") return Bench(o);
        if (o.command == "pattern") return WritePattern(o);
        return Config(o);
    } catch (const HostError& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "vdfhost: %s\n", OneLine(e.what()).c_str());
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fprintf(stderr, "vdfhost: out of memory\n");
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "vdfhost: %s\n", OneLine(e.what()).c_str());
    }
    return kExitFailure;
}
