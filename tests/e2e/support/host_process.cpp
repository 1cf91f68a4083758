/*
 * Runs a program with redirected standard streams and gathers its exit code, output and errors,
 * with the file helpers that needs. The HostProcess constructor does most of the work: it quotes
 * the command line, opens the streams, starts the child, feeds piped input and drains piped
 * output. Wait then collects the exit code and reads back what went to files, and the destructor
 * ends a child that is still running. Numbered output files go into one folder per test process,
 * which is emptied and removed after the last test.
 */
#include "tests/e2e/support/host_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <thread>

#include "tools/vdfhost/text.h"

namespace e2e {

namespace {

// Removes the work folder after the last test.
class WorkFolder : public ::testing::Environment {
public:
    void TearDown() override {
        // Matching returns bare names, so the folder is put back in front. The files go first
        // because RemoveDirectoryA removes only an empty folder.
        for (const std::string& name : Matching(Work() + "*")) DeleteFileA((Work() + name).c_str());
        RemoveDirectoryA(Work().c_str());
    }
};
const ::testing::Environment* const workFolder = ::testing::AddGlobalTestEnvironment(new WorkFolder);

// The quoting that the C runtime's command-line parser undoes.
std::string Quote(const std::string& arg) {
    // An empty argument has to be quoted too, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
    std::string q = "\"";
    size_t slashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++slashes;
            continue;
        }
        // Backslashes are special only before a quote, so a run is held back until the next
        // character is known. Two backslashes and a quote become five backslashes and a quote; two
        // before a letter stay two.
        q.append(c == '"' ? slashes * 2 + 1 : slashes, '\\');
        slashes = 0;
        q += c;
    }
    q.append(slashes * 2, '\\');
    return q + "\"";
}

// A file opened for writing starts empty; a device (Z:\\dev\\full) is opened as it is.
HANDLE Inheritable(const std::string& path, bool write) {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileW(Widen(path).c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, write ? OPEN_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // OPEN_ALWAYS keeps old contents. The file position is still 0 here, so setting the end of
    // file empties it.
    if (write && h != INVALID_HANDLE_VALUE && GetFileType(h) == FILE_TYPE_DISK) SetEndOfFile(h);
    return h;
}

}  // namespace

std::string ExeDir() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    // Keeps the trailing separator, so callers can append a file name directly.
    return dir.substr(0, dir.find_last_of("\\/") + 1);
}

std::string Work() {
    // Created on first use, once per process; the process id keeps test programs running at the
    // same time apart.
    static std::string dir = [] {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        std::string d = std::string(temp) + "chromelt-e2e-" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(d.c_str(), nullptr);
        return d;
    }();
    return dir;
}

Bytes Load(const std::string& path) {
    std::ifstream f(Widen(path).c_str(), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void Save(const std::string& path, const void* data, size_t size) {
    std::ofstream f(Widen(path).c_str(), std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}
void Save(const std::string& path, const Bytes& b) { Save(path, b.data(), b.size()); }
void Save(const std::string& path, const std::string& s) { Save(path, s.data(), s.size()); }

bool Exists(const std::string& path) { return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

std::vector<std::string> Matching(const std::string& pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA(pattern.c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do
        if (std::string(found.cFileName) != "." && std::string(found.cFileName) != "..") names.push_back(found.cFileName);
    while (FindNextFileA(h, &found));
    FindClose(h);
    return names;
}

HostProcess::HostProcess(const HostStart& start) {
    static int serial = 0;
    const std::string base = Work() + "host" + std::to_string(++serial);
    outPath_ = start.stdoutFile.empty() ? base + ".out" : start.stdoutFile;
    // Output sent to a file the caller named is left for the caller to read, and Wait returns it
    // empty.
    readBack_ = start.output == Output::File && start.stdoutFile.empty();
    errPath_ = base + ".err";
    std::string command = Quote(start.exe.empty() ? ExeDir() + "vdfhost.exe" : start.exe);
    for (const std::string& a : start.args) command += " " + Quote(a);

    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE in = INVALID_HANDLE_VALUE, pipeWrite = nullptr;
    if (start.piped) {
        CreatePipe(&in, &pipeWrite, &sa, 1 << 16);
        // If the child inherited this write end, its own copy would keep the pipe open and it
        // would never see the end of its input.
        SetHandleInformation(pipeWrite, HANDLE_FLAG_INHERIT, 0);
    } else {
        in = Inheritable(start.stdinFile.empty() ? "NUL" : start.stdinFile, false);
    }
    HANDLE out = nullptr;
    if (start.output == Output::File) {
        out = Inheritable(outPath_, true);
    } else {
        CreatePipe(&stdoutRead_, &out, &sa, 1 << 16);
        SetHandleInformation(stdoutRead_, HANDLE_FLAG_INHERIT, 0);
        // With no read end left, the child's writes to standard output fail.
        if (start.output == Output::ClosedPipe) {
            CloseHandle(stdoutRead_);
            stdoutRead_ = nullptr;
        }
    }
    HANDLE err = Inheritable(errPath_, true);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    std::wstring line = Widen(command);
    // Under wine on a loaded machine a new process now and then dies inside wine's own start-up,
    // before it has run a line of the program and without a word: CreateProcess then fails with
    // ERROR_INTERNAL_ERROR (wine's STATUS_INTERNAL_ERROR for a child that never reported in). The
    // command never ran, so it is started again, and the note in the test's log says so.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // CreateProcessW may write to the command line, so it gets a modifiable buffer.
        started_ = CreateProcessW(nullptr, &line[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi_);
        if (started_ || GetLastError() != ERROR_INTERNAL_ERROR) break;
        std::fprintf(stderr, "note: wine failed to start %s (ERROR_INTERNAL_ERROR); starting it again\n",
                     command.substr(0, 200).c_str());
    }
    // The parent's copies must go before the reading starts: while it held the write end of the
    // output pipe, the reader would never see the end.
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    // Standard output through a pipe is read while the input is written, so that neither side stalls.
    std::thread reader;
    if (stdoutRead_)
        reader = std::thread([this] {
            char block[1 << 16];
            DWORD n = 0;
            while (ReadFile(stdoutRead_, block, sizeof block, &n, nullptr) && n > 0) piped_out_.append(block, n);
        });
    if (start.piped) {
        for (size_t done = 0; started_ && done < start.piped->size();) {
            DWORD n = 0;
            // A failed write, such as after the child has exited or closed its input, ends the
            // feeding without an error.
            if (!WriteFile(pipeWrite, start.piped->data() + done,
                           static_cast<DWORD>(std::min<size_t>(start.piped->size() - done, 1 << 16)), &n, nullptr))
                break;
            done += n;
        }
        // Closing the write end gives the child its end of input.
        CloseHandle(pipeWrite);
    }
    // Waits until the output pipe has no writer left, so with piped output the constructor returns
    // only then, and piped_out_ can be read without a lock.
    if (reader.joinable()) reader.join();
}

HostProcess::HostProcess(const std::vector<std::string>& args) : HostProcess([&] {
    HostStart start;
    start.args = args;
    return start;
}()) {}

HostProcess::~HostProcess() {
    if (stdoutRead_) CloseHandle(stdoutRead_);
    if (!started_) return;
    // A wait of 0 only asks whether the child is still running.
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 99);
    CloseHandle(pi_.hProcess);
    CloseHandle(pi_.hThread);
}

HostRun HostProcess::Wait(DWORD ms) {
    HostRun r;
    // 255 stands when the child didn't start or outlasts ms. A timeout doesn't stop the child, so
    // the files may then hold partial output.
    r.exitCode = 255;
    if (started_ && WaitForSingleObject(pi_.hProcess, ms) == WAIT_OBJECT_0) GetExitCodeProcess(pi_.hProcess, &r.exitCode);
    Bytes out = stdoutRead_ ? Bytes(piped_out_.begin(), piped_out_.end()) : readBack_ ? Load(outPath_) : Bytes();
    Bytes err = Load(errPath_);
    r.out.assign(out.begin(), out.end());
    r.err.assign(err.begin(), err.end());
    return r;
}

HostRun RunHost(const HostStart& start) {
    HostProcess p(start);
    // A failed start marks the test as failed but doesn't end it; the caller gets exit code 255.
    EXPECT_TRUE(p.started()) << "cannot start vdfhost.exe: " << GetLastError();
    return p.Wait();
}

HostRun RunHost(const std::vector<std::string>& args, const std::string& stdinFile, const Bytes* piped) {
    HostStart start;
    start.args = args;
    start.stdinFile = stdinFile;
    // Null means no pipe, with input from stdinFile or NUL; an empty buffer still makes a pipe,
    // which ends at once.
    start.piped = piped;
    return RunHost(start);
}

}  // namespace e2e
