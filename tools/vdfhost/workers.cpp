#include "tools/vdfhost/workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tools/vdfhost/error.h"
#include "tools/vdfhost/io.h"
#include "tools/vdfhost/stop.h"

extern char** environ;

namespace {

bool IsPeFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    unsigned char dos[64] = {}, nt[4] = {};
    bool pe = std::fread(dos, 1, sizeof dos, f) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z';
    if (pe) {
        const long at = long(dos[60]) | long(dos[61]) << 8 | long(dos[62]) << 16 | long(dos[63]) << 24;
        pe = at > 0 && std::fseek(f, at, SEEK_SET) == 0 && std::fread(nt, 1, 4, f) == 4 && std::memcmp(nt, "PE\0\0", 4) == 0;
    }
    std::fclose(f);
    return pe;
}

bool ReadAll(int fd, uint8_t* p, size_t size) {
    while (size > 0) {
        ssize_t n = ::read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// One vdfhost.exe worker: its standard input and output are ours to feed and drain; what it says on
// standard error goes on to ours until it has ended (a helper of wine's may hold that pipe far longer).
struct Worker {
    pid_t pid = -1;
    int in = -1, out = -1, err = -1;
    std::thread relay;
    std::atomic<bool> ended{false};
    std::atomic<bool> said{false};
    int status = -1;

    // A worker: standard input, output and error are pipes of ours, and it has a process group of
    // its own (a Ctrl-C at the terminal is the front end's to handle). passed: vdfhost.exe running a
    // command of its own with our standard input and output, in our process group, its standard
    // error relayed only when ours is a pipe or a socket.
    void Start(const WorkerProgram& program, const std::vector<std::string>& args = {"worker"}, bool passed = false) {
        int a[2], b[2], c[2];
        struct stat st;
        const bool relayed = !passed || (fstat(2, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)));
        if (pipe2(a, O_CLOEXEC) != 0 || pipe2(b, O_CLOEXEC) != 0 || pipe2(c, O_CLOEXEC) != 0)
            throw HostError(std::string("cannot start the worker: ") + std::strerror(errno));
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        if (!passed) {
            posix_spawn_file_actions_adddup2(&files, a[0], 0);
            posix_spawn_file_actions_adddup2(&files, b[1], 1);
        }
        if (relayed) posix_spawn_file_actions_adddup2(&files, c[1], 2);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, (passed ? 0 : POSIX_SPAWN_SETPGROUP) | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        posix_spawnattr_setpgroup(&attr, 0);
        sigset_t none, plain;
        sigemptyset(&none);
        sigemptyset(&plain);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) sigaddset(&plain, s);
        posix_spawnattr_setsigmask(&attr, &none);
        posix_spawnattr_setsigdefault(&attr, &plain);
        std::vector<std::string> words = {program.loader, program.exe};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        // The stop handler must know the worker before a signal can find it running.
        sigset_t stops, old;
        sigemptyset(&stops);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
        pthread_sigmask(SIG_BLOCK, &stops, &old);
        int failed = posix_spawnp(&pid, program.loader.c_str(), &files, &attr, argv.data(), environ);
        if (failed == 0) (passed ? ForwardStopsTo : AddWorkerProcess)(pid);
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        posix_spawn_file_actions_destroy(&files);
        posix_spawnattr_destroy(&attr);
        ::close(a[0]);
        ::close(b[1]);
        ::close(c[1]);
        in = a[1];
        out = b[0];
        err = c[0];
        if (failed != 0) {
            pid = -1;
            throw HostError("cannot run " + program.loader + ": " + std::strerror(failed));
        }
        if (!relayed) {
            ::close(err);
            err = -1;
            return;
        }
        relay = std::thread([this] { Relay(); });
    }

    void Relay() {
        char block[4096];
        for (;;) {
            pollfd p = {err, POLLIN, 0};
            int ready = ::poll(&p, 1, 100);
            if (ready < 0 && errno == EINTR) continue;
            if (ready == 0) {
                if (ended) return;
                continue;
            }
            ssize_t n = ::read(err, block, sizeof block);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            said = true;
            ssize_t at = 0;
            while (at < n) {
                ssize_t k = ::write(2, block + at, static_cast<size_t>(n - at));
                if (k <= 0) break;
                at += k;
            }
        }
    }

    void CloseInput() {
        if (in >= 0) ::close(in);
        in = -1;
    }

    // Waits for the worker's end and the last of what it said.
    void Wait() {
        if (pid > 0) {
            int s = 0;
            while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
            }
            RemoveWorkerProcess(pid);
            ForwardStopsTo(0);
            status = s;
            pid = -1;
        }
        ended = true;
        if (relay.joinable()) relay.join();
    }

    void Kill() {
        if (pid > 0) ::kill(pid, SIGKILL);
    }

    ~Worker() {
        CloseInput();
        Kill();
        Wait();
        if (out >= 0) ::close(out);
        if (err >= 0) ::close(err);
    }
};

// Why a worker that has ended did not finish: said as one line unless the worker said it.
[[noreturn]] void WorkerFailed(Worker& w, const WorkerProgram& program) {
    w.Wait();
    if (w.said && WIFEXITED(w.status) && WEXITSTATUS(w.status) != 0) throw AlreadySaid{};
    if (WIFEXITED(w.status) && WEXITSTATUS(w.status) == 255)
        throw HostError("wine failed to start " + program.exe + " (exit status 255)");
    if (WIFSIGNALED(w.status))
        throw HostError("the worker " + program.exe + " was ended by signal " + std::to_string(WTERMSIG(w.status)));
    if (w.said) throw AlreadySaid{};
    throw HostError("the worker " + program.exe + " ended with status " + std::to_string(WEXITSTATUS(w.status)) +
                    " before its last frame");
}

// The frames of one worker, in a file of shared memory that it maps by its /proc path (memfd: gone
// with this process, however it ends): slots of a frame each.
class FrameMemory {
public:
    FrameMemory(size_t frameBytes, int slots) : frameBytes_(frameBytes), bytes_(frameBytes * static_cast<size_t>(slots)) {
        fd_ = ::memfd_create("vdfhost-frames", MFD_CLOEXEC);
        if (fd_ < 0) throw HostError(std::string("cannot make memory for the frames: ") + std::strerror(errno));
        // Taken now: a memory file that runs out of room later ends the process by SIGBUS instead.
        const int failed = ::posix_fallocate(fd_, 0, static_cast<off_t>(bytes_));
        if (failed != 0) {
            ::close(fd_);
            throw HostError(std::string("cannot make memory for the frames: ") + std::strerror(failed));
        }
        void* p = ::mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
        if (p == MAP_FAILED) {
            ::close(fd_);
            throw HostError(std::string("cannot map memory for the frames: ") + std::strerror(errno));
        }
        data_ = static_cast<uint8_t*>(p);
    }
    ~FrameMemory() {
        ::munmap(data_, bytes_);
        ::close(fd_);
    }
    FrameMemory(const FrameMemory&) = delete;
    FrameMemory& operator=(const FrameMemory&) = delete;

    uint8_t* Slot(uint32_t k) const { return data_ + k * frameBytes_; }
    // Its name for wine (Z: is the Linux root).
    std::string WindowsName() const { return "Z:\\proc\\" + std::to_string(::getpid()) + "\\fd\\" + std::to_string(fd_); }

private:
    int fd_ = -1;
    size_t frameBytes_, bytes_;
    uint8_t* data_ = nullptr;
};

// What the reader, the collectors and the writer share. Held by the reader too, which may still
// wait in a read of the user's input when a failure ends the command.
struct Shared {
    std::mutex mutex;
    std::condition_variable changed;
    // A worker's slot goes from free to the reader, which fills it and hands it over; its collector
    // puts the answer in done, and the writer, once the frame is out, makes it free again.
    struct Answer {
        uint32_t slot;
        uint64_t nanoseconds;
    };
    std::vector<std::vector<uint32_t>> free;
    std::vector<std::deque<Answer>> done;
    std::vector<bool> collectEnded;
    std::vector<std::unique_ptr<FrameMemory>> memory;  // a worker's frames
    std::vector<int> inputs;                           // a worker's standard input, the reader's
    size_t ready = 0;  // workers that have said their hello or ended
    long long read = 0;
    bool inputEnded = false;
    bool stop = false;
    bool cut = false;
    std::exception_ptr readError;
};

}  // namespace

namespace {

bool IsStop(int sig) { return sig == SIGINT || sig == SIGTERM || sig == SIGHUP || sig == SIGQUIT; }

// The wrapper that started this program (VDFHOST_WRAPPER), run again to get wine ready with the
// same arguments: it says the loader and the program on its standard output, or says why not on
// standard error and fails. A stop meanwhile goes on to it; it says the stop's line itself, or,
// ended by the signal before its traps were set, leaves the line to this program.
void PrepareWine(const char* wrapper, const std::vector<std::string>& args) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) throw HostError(std::string("cannot get wine ready: ") + std::strerror(errno));
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    std::vector<std::string> words = {"bash", wrapper};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = {"VDFHOST_PREPARE=1"};
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VDFHOST_PREPARE=", 16) != 0) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // A stop from here on reaches the wrapper, or is seen here once it has ended.
    sigset_t stops, old;
    sigemptyset(&stops);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stops, s);
    pthread_sigmask(SIG_BLOCK, &stops, &old);
    // Its stops with the mask this program had before (exec leaves an ignored one ignored).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setsigmask(&attr, &old);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, "bash", &files, &attr, argv.data(), envp.data());
    if (failed == 0) ForwardStopsTo(pid);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    if (failed != 0) {
        ::close(out[0]);
        throw HostError(std::string("cannot run bash to get wine ready: ") + std::strerror(failed));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // What it said is a few hundred bytes, all in the pipe once it has ended; read without waiting
    // for the pipe's end, which a server of wine's it started might hold.
    std::string said;
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    char block[4096];
    for (;;) {
        ssize_t n = ::read(out[0], block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        said.append(block, static_cast<size_t>(n));
    }
    ::close(out[0]);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    ForwardStopsTo(0);
    const int late = StopWhileForwarding();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        if (IsStop(sig)) {
            ::raise(sig);  // this program's own handler says the line and ends the command
            EndBySignal(sig);
        }
        throw HostError("getting wine ready was ended by signal " + std::to_string(sig));
    }
    const int code = WEXITSTATUS(status);
    if (code > 128 && IsStop(code - 128)) EndBySignal(code - 128);  // the wrapper said the line
    if (code != 0) std::_Exit(code);  // the wrapper said why
    if (late != 0) {
        ::raise(late);  // came as the wrapper ended
        EndBySignal(late);
    }
    if (said.empty() || said.back() != '\0' || said.find("\0VDFHOST_WINE=") == std::string::npos)
        throw HostError(std::string("cannot get wine ready: ") + wrapper + " named no program");
    // Its environment becomes this program's (the prefix, wine's settings, no display), less what
    // only the shell or the hand-over had.
    const std::string shellLevel = std::getenv("SHLVL") ? std::getenv("SHLVL") : "";
    ::clearenv();
    for (size_t at = 0; at < said.size();) {
        const size_t end = said.find('\0', at);
        const std::string entry = said.substr(at, end - at);
        at = end + 1;
        const size_t eq = entry.find('=');
        if (eq == std::string::npos || eq == 0) continue;
        const std::string name = entry.substr(0, eq);
        if (name == "_" || name == "SHLVL" || name == "VDFHOST_PREPARE" || name == "VDFHOST_WRAPPER") continue;
        ::setenv(name.c_str(), entry.c_str() + eq + 1, 1);
    }
    if (!shellLevel.empty()) ::setenv("SHLVL", shellLevel.c_str(), 1);
}

}  // namespace

WorkerProgram WorkerProgram::FromEnvironment(const std::vector<std::string>& args) {
    const char* wrapper = std::getenv("VDFHOST_WRAPPER");
    if (wrapper && *wrapper && !std::getenv("VDFHOST_WINE")) PrepareWine(wrapper, args);
    const char* loader = std::getenv("VDFHOST_WINE");
    const char* exe = std::getenv("VDFHOST_WORKER_EXE");
    if (!loader || !*loader || !exe || !*exe)
        throw HostError("this command needs wine: run vdfhost as tools/vdfhost/vdfhost, which starts its workers");
    if (!IsPeFile(exe)) throw HostError(std::string(exe) + " is not a Windows program (VDFHOST_EXE must name vdfhost.exe)");
    return {loader, exe};
}

std::string WindowsPath(const std::string& linuxPath) {
    char* full = ::realpath(linuxPath.c_str(), nullptr);
    if (!full) return "";
    std::string path = full;
    std::free(full);
    std::string out = "Z:";
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || std::strchr("\\:*?\"<>|", c)) return "";
        out += c == '/' ? '\\' : c;
    }
    return out;
}

LoopResult RunFrames(const WorkerProgram& program, const WorkerRequest& base, int jobs, FrameSource& source,
                     FrameSink& sink, long long limit, Progress& progress) {
    const size_t frameBytes = static_cast<size_t>(base.w) * base.h * 4;
    const size_t J = static_cast<size_t>(jobs);
    // Four frames a worker: one filtered, one read in and one written out by it beside that, and
    // one this side reads or writes; alone, one, so that nothing runs beside the filter.
    const int slots = base.alone ? 1 : limit >= 0 && limit < 4 ? static_cast<int>(std::max<long long>(limit, 1)) : 4;
    auto shared = std::make_shared<Shared>();
    shared->free.resize(J);
    shared->done.resize(J);
    shared->collectEnded.assign(J, false);
    const auto& memory = shared->memory;
    std::vector<std::unique_ptr<Worker>> workers;
    for (size_t j = 0; j < J; ++j) {
        shared->memory.push_back(std::make_unique<FrameMemory>(frameBytes, slots));
        for (int k = slots - 1; k >= 0; --k) shared->free[j].push_back(static_cast<uint32_t>(k));
    }
    for (size_t j = 0; j < J; ++j) {
        workers.push_back(std::make_unique<Worker>());
        workers.back()->Start(program);
        WorkerRequest request = base;
        request.frames = memory[j]->WindowsName();
        request.slots = slots;
        const std::vector<uint8_t> header = EncodeWorkerRequest(request);
        WriteAll(workers[j]->in, header.data(), header.size());  // a worker that failed is found by its collector
        shared->inputs.push_back(workers[j]->in);
        workers[j]->in = -1;
    }

    // The reader: frame n into a free slot of worker n mod J, then the slot's number to it.
    std::thread([shared, &source, limit, J] {
        Shared& s = *shared;
        try {
            // The first frames once every worker has loaded the plug-in: fed to the first one
            // alone meanwhile, they would come back in order only at the pace of the last.
            {
                std::unique_lock<std::mutex> lock(s.mutex);
                s.changed.wait(lock, [&] { return s.stop || s.ready == J; });
                if (s.stop) return;
            }
            for (long long n = 0; limit < 0 || n < limit; ++n) {
                const size_t j = static_cast<size_t>(n) % J;
                uint32_t slot;
                {
                    std::unique_lock<std::mutex> lock(s.mutex);
                    s.changed.wait(lock, [&] { return s.stop || !s.free[j].empty(); });
                    if (s.stop) return;
                    slot = s.free[j].back();
                    s.free[j].pop_back();
                }
                if (!source.Next(s.memory[j]->Slot(slot))) break;
                uint8_t message[kFrameMessageBytes];
                EncodeFrameMessage(slot, message);
                WriteAll(s.inputs[j], message, sizeof message);  // a worker that ended: its collector says so
                std::lock_guard<std::mutex> lock(s.mutex);
                s.read = n + 1;
                s.changed.notify_all();
            }
            bool cut = limit >= 0 && s.read == limit && source.MoreAfter();
            std::lock_guard<std::mutex> lock(s.mutex);
            s.cut = cut;
        } catch (...) {
            std::lock_guard<std::mutex> lock(s.mutex);
            s.readError = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.stop) return;
        for (int& fd : s.inputs) {
            ::close(fd);
            fd = -1;
        }
        s.inputEnded = true;
        s.changed.notify_all();
    }).detach();

    // One collector a worker: its hello, then its answers as they come.
    std::vector<WorkerHello> hellos(J);
    std::vector<std::thread> collectors;
    for (size_t j = 0; j < J; ++j)
        collectors.emplace_back([&, j] {
            Shared& s = *shared;
            const int out = workers[j]->out;
            auto read = [out](void* data, size_t size) { return ReadAll(out, static_cast<uint8_t*>(data), size); };
            bool counted = false;
            try {
                hellos[j] = DecodeWorkerHello(read);
                {
                    std::lock_guard<std::mutex> lock(s.mutex);
                    ++s.ready;
                    counted = true;
                    s.changed.notify_all();
                }
                for (;;) {
                    uint8_t answer[kFrameAnswerBytes];
                    if (!read(answer, sizeof answer)) break;
                    Shared::Answer a;
                    a.slot = DecodeFrameAnswer(answer, slots, a.nanoseconds);
                    std::lock_guard<std::mutex> lock(s.mutex);
                    s.done[j].push_back(a);
                    s.changed.notify_all();
                }
            } catch (const HostError&) {
                // Said by the worker, or found below as a worker that ended early.
            }
            std::lock_guard<std::mutex> lock(s.mutex);
            if (!counted) ++s.ready;
            s.collectEnded[j] = true;
            s.changed.notify_all();
        });

    auto stopAll = [&] {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->stop = true;
            shared->changed.notify_all();
        }
        for (auto& w : workers) w->Kill();
        for (std::thread& t : collectors) t.join();
        collectors.clear();
    };

    LoopResult result;
    try {
        for (long long n = 0;; ++n) {
            const size_t j = static_cast<size_t>(n) % J;
            Shared::Answer a;
            {
                Shared& s = *shared;
                std::unique_lock<std::mutex> lock(s.mutex);
                s.changed.wait(lock, [&] {
                    return !s.done[j].empty() || s.readError || (s.inputEnded && n >= s.read) || s.collectEnded[j];
                });
                if (s.readError) std::rethrow_exception(s.readError);
                if (s.done[j].empty() && s.inputEnded && n >= s.read) break;
                if (s.done[j].empty()) {
                    // The worker ended before its frame came back; the others are not needed any more.
                    lock.unlock();
                    for (size_t k = 0; k < J; ++k)
                        if (k != j) workers[k]->Kill();
                    stopAll();
                    WorkerFailed(*workers[j], program);
                }
                a = s.done[j].front();
                s.done[j].pop_front();
            }
            sink.Put(memory[j]->Slot(a.slot), frameBytes, a.nanoseconds);
            progress.Frame();
            result.frames = n + 1;
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->free[j].push_back(a.slot);
            shared->changed.notify_all();
        }
    } catch (...) {
        stopAll();
        throw;
    }
    for (std::thread& t : collectors) t.join();
    for (auto& w : workers) {
        w->Wait();
        if (!WIFEXITED(w->status) || WEXITSTATUS(w->status) != 0) WorkerFailed(*w, program);
    }
    std::lock_guard<std::mutex> lock(shared->mutex);
    result.cut = shared->cut;
    result.hello = hellos[0];
    return result;
}

int PassToProgram(const WorkerProgram& program, const std::vector<std::string>& args) {
    Worker w;
    w.Start(program, args, true);
    w.CloseInput();
    w.Wait();
    if (WIFSIGNALED(w.status)) {
        // Ended by a signal: so is this command, as the shell expects.
        EndBySignal(WTERMSIG(w.status));
    }
    const int code = WEXITSTATUS(w.status);
    if (code == 255 && !w.said) WriteStderr("vdfhost: wine failed to start " + program.exe + " (exit status 255)\n");
    return code;
}
