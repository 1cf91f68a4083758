// The end-to-end tests' files and processes: a work folder removed after the last test, whole-file
// reads and writes, and vdfhost.exe started with its standard handles on files or pipes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace e2e {

using Bytes = std::vector<uint8_t>;

std::string ExeDir();  // the folder of this test program and of everything the build puts beside it
std::string Work();    // a folder of this run's own, with a trailing backslash

Bytes Load(const std::string& path);
void Save(const std::string& path, const void* data, size_t size);
void Save(const std::string& path, const Bytes& b);
void Save(const std::string& path, const std::string& s);
bool Exists(const std::string& path);
// The names in the folder that match the pattern (as FindFirstFile takes it).
std::vector<std::string> Matching(const std::string& pattern);

struct HostRun {
    DWORD exitCode = 0;
    std::string out, err;
};

// Where the host's standard output goes.
enum class Output {
    File,       // a file, read back by Wait
    Pipe,       // a pipe that this program reads to its end
    ClosedPipe  // a pipe whose reading end is closed at once, as by a reader that has gone
};

struct HostStart {
    std::vector<std::string> args;  // UTF-8
    std::string exe;                // empty: the vdfhost.exe beside this program
    std::string stdinFile;          // empty: NUL
    const Bytes* piped = nullptr;   // standard input from a pipe that this program fills
    Output output = Output::File;
    std::string stdoutFile;         // Output::File: this file (or device), not read back, instead of one of the work folder's
};

// A running vdfhost.exe.
class HostProcess {
public:
    explicit HostProcess(const HostStart& start);
    explicit HostProcess(const std::vector<std::string>& args);
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    bool started() const { return started_; }
    DWORD pid() const { return pi_.dwProcessId; }
    HANDLE process() const { return pi_.hProcess; }
    // Waits for the end (255 when it does not come in time) and collects what it wrote.
    HostRun Wait(DWORD ms = 120000);

private:
    std::string outPath_, errPath_;
    bool readBack_ = true;
    HANDLE stdoutRead_ = nullptr;
    std::string piped_out_;
    PROCESS_INFORMATION pi_ = {};
    bool started_ = false;
};

HostRun RunHost(const HostStart& start);
HostRun RunHost(const std::vector<std::string>& args, const std::string& stdinFile = "", const Bytes* piped = nullptr);

}  // namespace e2e
