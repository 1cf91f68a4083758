// vdfhost: a small host for VirtualDub filter plug-ins. It loads a plug-in the way VirtualDub does,
// runs its filter on pictures, raw video frames or the built-in pattern, replays script lines,
// benchmarks it and opens its configuration dialog.
#include <algorithm>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "tools/vdfhost/address_space.h"
#include "tools/vdfhost/config.h"
#include "tools/vdfhost/error.h"
#include "tools/vdfhost/frame.h"
#include "tools/vdfhost/io.h"
#include "tools/vdfhost/options.h"
#include "tools/vdfhost/pattern.h"
#include "tools/vdfhost/picture.h"
#include "tools/vdfhost/plugin.h"
#include "tools/vdfhost/progress.h"
#include "tools/vdfhost/run.h"
#include "tools/vdfhost/session.h"
#include "tools/vdfhost/text.h"
#include "tools/vdfhost/worker.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#else
#include <csignal>
#endif

namespace {

std::string Text(const char* s) { return s ? s : ""; }

std::string PictureName(int w, int h) { return "a " + std::to_string(w) + "x" + std::to_string(h) + " picture"; }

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
    return kExitDone;
}

// bench's frames through the raw pipeline: the pattern every time, read where it lies; the output
// dropped, the filter's time on each kept.
class PatternEnds : public FrameEnds {
public:
    PatternEnds(const Picture& pattern, long long frames) : pattern_(pattern), frames_(frames) {}
    size_t BufferBytes() const override { return pattern_.bgra.size(); }
    const uint8_t* Next(std::vector<uint8_t>&, uint32_t&) override {
        return given_++ < frames_ ? pattern_.bgra.data() : nullptr;
    }
    uint8_t* Place(std::vector<uint8_t>& buffer, uint32_t) override { return buffer.data(); }
    void Put(const uint8_t*, uint32_t, uint64_t nanoseconds) override { ms.push_back(nanoseconds / 1e6); }
    std::vector<double> ms;

private:
    const Picture& pattern_;
    long long frames_, given_ = 0;
};

int Bench(const Options& given) {
    Options o = given;
    o.rawW = o.sizeW;
    o.rawH = o.sizeH;
    o.jobs = 1;
    const uint64_t pixels = static_cast<uint64_t>(o.sizeW) * o.sizeH * 4;
    std::vector<uint64_t> blocks = PipelineBlocks(o, pixels, 1);
    blocks.push_back(pixels);
    RequireAddressSpace(PictureName(o.sizeW, o.sizeH), blocks);
    Session s(o);
    const std::string filter = std::string(s.instance->name()) + s.instance->Description();
    const Picture pattern = MakePattern(o.sizeW, o.sizeH);
    PatternEnds ends(pattern, o.frames > 0 ? o.frames : kDefaultBenchFrames);
    Progress quiet(false, 0);
    bool cut = false;
    o.frames = -1;
    RunPipeline(o, s, ends, quiet, cut, 1);
    std::printf("%s", BenchReport(filter, o.sizeW, o.sizeH, !o.noMmx && ProcessorHasMMX(), ends.ms).c_str());
    return kExitDone;
}

int WritePattern(const Options& o) {
    const std::string& output = o.positional[0];
    const PictureFormat format = PictureFormatOf(output, true);
    const uint64_t pixels = static_cast<uint64_t>(o.sizeW) * o.sizeH;
    RequireAddressSpace(PictureName(o.sizeW, o.sizeH), {pixels * 4, pixels * 3, pixels * 4});
    OutputFile out(output, o.force);
    std::vector<uint8_t> bytes = EncodePicture(MakePattern(o.sizeW, o.sizeH), format);
    out.Write(bytes.data(), bytes.size());
    out.Commit();
    return kExitDone;
}

int Config(const Options& o) {
#ifdef _WIN32
    auto check = [](int64_t w, int64_t h) {
        const uint64_t bytes = static_cast<uint64_t>(w) * h * 4;
        RequireAddressSpace(PictureName(static_cast<int>(w), static_cast<int>(h)), {bytes, bytes, bytes});
    };
    Picture picture = o.positional.size() > 1 ? ReadPicture(o.positional[1], check) : MakePattern();
    Session s(o);
    if (!s.filter->configProc) throw HostError(std::string("filter ") + s.instance->name() + " has no configuration dialog");
    int result = RunConfigDialog(*s.instance, picture);
    if (result != 0) return kExitCancelled;
    std::printf("%s\n", s.instance->ScriptLine().c_str());
    return kExitDone;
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
    wchar_t where[MAX_PATH] = L"an unknown module";
    HMODULE module = nullptr;
    if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           static_cast<LPCWSTR>(e->ExceptionAddress), &module))
        GetModuleFileNameW(module, where, MAX_PATH);
    char line[128];
    std::snprintf(line, sizeof line, "crashed with exception 0x%08lX at %p in ", static_cast<unsigned long>(e->ExceptionCode),
                  e->ExceptionAddress);
    Fatal(line + Narrow(where));
}

// Ctrl-C, Ctrl-Break or a closing console: the command is cancelled, and the system removes the
// temporary output file with the process.
BOOL WINAPI OnStop(DWORD) {
    WriteStderr("vdfhost: cancelled; no output written\n");
    ExitProcess(kExitCancelled);
}

// The arguments as the user typed them, in UTF-8: the C runtime's argv holds them in the ANSI code
// page, which has no room for most characters.
std::vector<std::string> Arguments(int, char**) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int k = 1; k < count; ++k) args.push_back(Narrow(wide[k]));
    LocalFree(wide);
    return args;
}
#else
std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv + 1, argv + argc); }
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
    SetUnhandledExceptionFilter(OnCrash);
    SetConsoleCtrlHandler(OnStop, TRUE);
#else
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error with a reason, not a silent end
#endif
    UseBinaryStdio();
    std::vector<std::string> args;
    try {
        // Inside the try: even the first allocation may fail.
        args = Arguments(argc, argv);
        SetArguments(args);
        if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            std::fputs(HelpText().c_str(), args.empty() ? stderr : stdout);
            return args.empty() ? kExitFailure : kExitDone;
        }
#ifdef _WIN32
        // Started by the Linux front end, which reads the user's files; not a command of its own.
        if (args.size() == 1 && args[0] == "worker") return WorkerCommand();
#endif
        if (args[0] == "--version") {
            std::fputs(VersionText().c_str(), stdout);
            return kExitDone;
        }
        Options o = ParseCommandLine(args);
        // Before the plug-in loads: its entry may already ask.
        SetHostMMX(!o.noMmx && ProcessorHasMMX());
        if (o.mxcsr >= 0 && !ProcessorHasSSE()) throw HostError("--mxcsr needs a processor with SSE");
        SetHostMxcsr(o.mxcsr);
        if (o.command == "info") return Info(o);
        if (o.command == "run") return RunCommand(o);
        if (o.command == "bench") return Bench(o);
        if (o.command == "pattern") return WritePattern(o);
        return Config(o);
    } catch (const HostError& e) {
        std::fflush(stdout);
        WriteStderr(ErrorLine(e.what()));
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        WriteStderr(ErrorLine("out of memory"));
    } catch (const std::exception& e) {
        std::fflush(stdout);
        WriteStderr(ErrorLine(e.what()));
    }
    return kExitFailure;
}
