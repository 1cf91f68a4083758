#include "tools/vdfhost/io.h"

#include <cerrno>
#include <cstring>

#include "tools/vdfhost/error.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Size of an open regular file; -1 for pipes, terminals and devices.
long long RegularFileSize(FILE* f) {
#ifdef _WIN32
    struct _stati64 st;
    if (_fstati64(_fileno(f), &st) != 0 || !(st.st_mode & _S_IFREG)) return -1;
#else
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
#endif
    return static_cast<long long>(st.st_size);
}

bool ReplaceFile(const std::string& from, const std::string& to) {
#ifdef _WIN32
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

int ProcessId() {
#ifdef _WIN32
    return static_cast<int>(GetCurrentProcessId());
#else
    return static_cast<int>(getpid());
#endif
}

}  // namespace

void UseBinaryStdio() {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

bool StderrIsTerminal() {
#ifdef _WIN32
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

OutputFile::OutputFile(const std::string& path) : path_(path) {
    if (path == "-") {
        file_ = stdout;
        return;
    }
    temp_ = path + ".vdfhost-" + std::to_string(ProcessId()) + ".part";
    file_ = std::fopen(temp_.c_str(), "wb");
    if (!file_) throw HostError("cannot write " + path + ": " + std::strerror(errno));
    SetPendingOutput(&temp_);
}

OutputFile::~OutputFile() {
    if (file_ && file_ != stdout) std::fclose(file_);
    if (!temp_.empty() && !committed_) {
        std::remove(temp_.c_str());
        SetPendingOutput(nullptr);
    }
}

void OutputFile::Write(const void* data, size_t size) {
    if (size && std::fwrite(data, 1, size, file_) != size)
        throw HostError("cannot write " + (path_ == "-" ? std::string("standard output") : path_) + ": " +
                        std::strerror(errno));
}

void OutputFile::Commit() {
    if (file_ == stdout) {
        if (std::fflush(stdout) != 0) throw HostError(std::string("cannot write standard output: ") + std::strerror(errno));
        committed_ = true;
        return;
    }
    int closed = std::fclose(file_);
    file_ = nullptr;
    if (closed != 0) throw HostError("cannot write " + path_ + ": " + std::strerror(errno));
    if (!ReplaceFile(temp_, path_)) throw HostError("cannot write " + path_ + ": the file cannot be replaced");
    committed_ = true;
    SetPendingOutput(nullptr);
}

RawInput::RawInput(const std::string& path, size_t frameBytes)
    : path_(path == "-" ? "standard input" : path), frameBytes_(frameBytes) {
    if (path == "-") {
        file_ = stdin;
    } else {
        file_ = std::fopen(path.c_str(), "rb");
        if (!file_) throw HostError("cannot read " + path + ": " + std::strerror(errno));
        ownsFile_ = true;
    }
    long long size = RegularFileSize(file_);
    if (size >= 0) {
        if (size % static_cast<long long>(frameBytes) != 0) {
            if (ownsFile_) std::fclose(file_);
            throw HostError("raw input " + path_ + " holds " + std::to_string(size) +
                            " bytes, not a whole number of frames of " + std::to_string(frameBytes) + " bytes");
        }
        frames_ = size / static_cast<long long>(frameBytes);
    }
}

RawInput::~RawInput() {
    if (ownsFile_) std::fclose(file_);
}

bool RawInput::Next(uint8_t* frame) {
    size_t got = 0;
    while (got < frameBytes_) {
        size_t n = std::fread(frame + got, 1, frameBytes_ - got, file_);
        if (n == 0) break;
        got += n;
    }
    if (got == frameBytes_) {
        ++read_;
        return true;
    }
    if (std::ferror(file_)) throw HostError("cannot read " + path_ + ": " + std::strerror(errno));
    if (got == 0) return false;
    throw HostError("raw input " + path_ + " ends inside frame " + std::to_string(read_ + 1) + " (" +
                    std::to_string(got) + " of " + std::to_string(frameBytes_) +
                    " bytes): not a whole number of frames");
}
