// vdfhost on Linux: the front end. It parses the command line, reads and writes every file the user
// names with Linux's own rules (case, special names, FIFOs, /dev/fd, modes), handles the stop
// signals and shows progress; the plug-in runs only in vdfhost.exe workers under wine, which get
// frames in shared memory (workers.h). The wrapper tools/vdfhost/vdfhost starts it with the worker's
// program in its environment.
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tools/vdfhost/error.h"
#include "tools/vdfhost/io.h"
#include "tools/vdfhost/options.h"
#include "tools/vdfhost/pattern.h"
#include "tools/vdfhost/picture.h"
#include "tools/vdfhost/progress.h"
#include "tools/vdfhost/run_checks.h"
#include "tools/vdfhost/stop.h"
#include "tools/vdfhost/workers.h"

namespace {

// The plug-in as the worker loads it, checked here by Linux's rules first (its exact name).
WorkerRequest Request(const Options& o, int w, int h) {
    const std::string& plugin = o.positional[0];
    int fd = ::open(plugin.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw HostError("cannot load plug-in " + plugin + ": " + std::strerror(errno));
    struct stat st;
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    if (folder) throw HostError("cannot load plug-in " + plugin + ": it is a folder");
    WorkerRequest r;
    r.plugin = WindowsPath(plugin);
    if (r.plugin.empty())
        throw HostError("cannot load plug-in " + plugin + ": wine cannot name a file with \\ : * ? \" < > | or a control "
                        "character in its path (rename it or link it under a plainer name)");
    r.pluginName = plugin;
    r.filter = o.filter;
    r.scripts = o.scripts;
    r.noMmx = o.noMmx;
    r.memory = o.memory;
    r.w = w;
    r.h = h;
    r.modulo = o.modulo;
    r.mxcsr = o.mxcsr;
    return r;
}

class RawSource : public FrameSource {
public:
    RawSource(const std::string& path, size_t frameBytes) : input_(path, frameBytes) {}
    bool Next(uint8_t* frame) override { return input_.Next(frame); }
    bool MoreAfter() override { return input_.MoreAfter(); }
    long long frames() const { return input_.frames(); }

private:
    RawInput input_;
};

class PictureSource : public FrameSource {
public:
    explicit PictureSource(const Picture& picture) : picture_(picture) {}
    bool Next(uint8_t* frame) override {
        if (given_) return false;
        std::copy(picture_.bgra.begin(), picture_.bgra.end(), frame);
        given_ = true;
        return true;
    }

private:
    const Picture& picture_;
    bool given_ = false;
};

// bench's frames: the pattern, again and again.
class PatternSource : public FrameSource {
public:
    explicit PatternSource(const Picture& pattern) : pattern_(pattern) {}
    bool Next(uint8_t* frame) override {
        std::copy(pattern_.bgra.begin(), pattern_.bgra.end(), frame);
        return true;
    }

private:
    const Picture& pattern_;
};

class FileSink : public FrameSink {
public:
    explicit FileSink(OutputFile& out) : out_(out) {}
    void Put(const uint8_t* frame, size_t size, uint64_t) override { out_.Write(frame, size); }

private:
    OutputFile& out_;
};

class PictureSink : public FrameSink {
public:
    explicit PictureSink(Picture& picture) : picture_(picture) {}
    void Put(const uint8_t* frame, size_t size, uint64_t) override { picture_.bgra.assign(frame, frame + size); }

private:
    Picture& picture_;
};

// bench's output: nothing but the filter's time on each frame.
class TimeSink : public FrameSink {
public:
    void Put(const uint8_t*, size_t, uint64_t filterNanoseconds) override { ms.push_back(filterNanoseconds / 1e6); }
    std::vector<double> ms;
};

std::vector<std::string> commandLine;  // as it came, for the wrapper that gets wine ready

bool ProgressShown(const Options& o) { return o.progress || StderrIsTerminal(); }

int Run(const Options& o) {
    CheckRunArguments(o);
    const std::string& input = o.positional[1];
    const std::string& output = o.positional[2];
    const WorkerProgram program = WorkerProgram::FromEnvironment(commandLine);
    if (o.raw) {
        const size_t frameBytes = static_cast<size_t>(o.rawW) * o.rawH * 4;
        WorkerRequest request = Request(o, o.rawW, o.rawH);
        RawSource source(input, frameBytes);
        OutputFile out(output, o.force);
        FileSink sink(out);
        // A file's own size is its total; --total is for inputs that cannot tell.
        long long total = o.frames;
        if (source.frames() >= 0) total = total < 0 ? source.frames() : std::min(total, source.frames());
        else if (o.total > 0) total = o.total;
        Progress progress(ProgressShown(o), total);
        LoopResult done = RunFrames(program, request, o.jobs, source, sink, o.frames, progress);
        out.Commit();
        progress.Finish();
        if (done.cut)
            WriteStderr("vdfhost: stopped after " + std::to_string(done.frames) + " frames (--frames " +
                        std::to_string(o.frames) + "); the input holds more\n");
        return kExitDone;
    }
    const PictureFormat outputFormat = PictureFormatOf(output, true);
    Picture picture = ReadPicture(input);
    WorkerRequest request = Request(o, picture.w, picture.h);
    OutputFile out(output, o.force);
    PictureSource source(picture);
    Picture result = picture;
    PictureSink sink(result);
    Progress progress(ProgressShown(o), 1);
    RunFrames(program, request, 1, source, sink, 1, progress);
    std::vector<uint8_t> bytes = EncodePicture(result, outputFormat);
    out.Write(bytes.data(), bytes.size());
    out.Commit();
    progress.Finish();
    return kExitDone;
}

int Bench(const Options& o) {
    const WorkerProgram program = WorkerProgram::FromEnvironment(commandLine);
    const long long frames = o.frames > 0 ? o.frames : kDefaultBenchFrames;
    WorkerRequest request = Request(o, o.sizeW, o.sizeH);
    request.alone = true;
    const Picture pattern = MakePattern(o.sizeW, o.sizeH);
    PatternSource source(pattern);
    TimeSink sink;
    Progress quiet(false, frames);
    const LoopResult done = RunFrames(program, request, 1, source, sink, frames, quiet);
    std::printf("%s", BenchReport(done.hello.filter, o.sizeW, o.sizeH, done.hello.mmx, sink.ms).c_str());
    return kExitDone;
}

int WritePattern(const Options& o) {
    const std::string& output = o.positional[0];
    const PictureFormat format = PictureFormatOf(output, true);
    OutputFile out(output, o.force);
    std::vector<uint8_t> bytes = EncodePicture(MakePattern(o.sizeW, o.sizeH), format);
    out.Write(bytes.data(), bytes.size());
    out.Commit();
    return kExitDone;
}

// Each command and who does it: the front end, or vdfhost.exe itself (the plug-in's own dialog, its
// registration), passed the command line as it came.
struct Command {
    const char* name;
    int (*handler)(const Options& o);
};
const Command kFrontCommands[] = {
    {"run", Run},
    {"pattern", WritePattern},
    {"info", nullptr},
    {"bench", Bench},
    {"config", nullptr},
};

}  // namespace

int main(int argc, char** argv) {
    HandleStopSignals();
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe is a write error with a reason, not a silent end
    // Frames through pipes of 64 KiB cost a wait each time one runs empty or full: 1 MiB where the
    // standard input or output is a pipe (refused for anything else).
    for (int fd : {0, 1}) fcntl(fd, F_SETPIPE_SZ, 1 << 20);
    std::vector<std::string> args;
    int status = kExitFailure;
    try {
        args.assign(argv + 1, argv + argc);
        commandLine = args;
        SetArguments(args);
        if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
            std::fputs(HelpText().c_str(), args.empty() ? stderr : stdout);
            status = args.empty() ? kExitFailure : kExitDone;
        } else if (args[0] == "--version") {
            std::fputs(VersionText().c_str(), stdout);
            status = kExitDone;
        } else {
            Options o = ParseCommandLine(args);
            for (const Command& c : kFrontCommands)
                if (o.command == c.name)
                    status = c.handler ? c.handler(o) : PassToProgram(WorkerProgram::FromEnvironment(commandLine), args);
        }
    } catch (const AlreadySaid&) {
    } catch (const HostError& e) {
        WriteStderr(ErrorLine(e.what()));
    } catch (const std::bad_alloc&) {
        WriteStderr(ErrorLine("out of memory"));
    } catch (const std::exception& e) {
        WriteStderr(ErrorLine(e.what()));
    }
    // Without the exit handlers: a reader of the user's input may still wait on its thread after a failure.
    if (std::fflush(stdout) != 0 && status == kExitDone) {
        WriteStderr(ErrorLine(std::string("cannot write standard output: ") + std::strerror(errno)));
        status = kExitFailure;
    }
    std::_Exit(status);
}
