// Output files that appear only when complete, raw frame streams and whole files; "-" is standard
// input or output. Paths are UTF-8.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes a file through a temporary beside it, created exclusively under an unpredictable name
// (never through a link planted there), that Commit renames into place: a command that fails, a
// crash, Ctrl-C or a kill leaves no partial file and an earlier file of that name untouched. On
// Windows the temporary is marked for deletion from the start, so the system removes it however
// the process ends; Commit takes the mark away. "-" writes standard output directly, and so is an
// OUTPUT that is no regular file (a FIFO, a terminal, /dev/fd/N). On Linux the new file gets the
// caller's umask, a replaced file keeps its mode, and a read-only one is refused unless replaceReadOnly.
#ifndef _WIN32
// Writes all size bytes to fd, again after an interrupted write; false on an error or a closed end.
bool WriteAll(int fd, const void* data, size_t size);
#endif

class OutputFile {
public:
    explicit OutputFile(const std::string& path, bool replaceReadOnly = false);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, size_t size);
    void Commit();

private:
    std::string path_;
    std::string temp_;
    bool standardOutput_ = false;
    bool direct_ = false;  // written in place: standard output, or no regular file
    bool committed_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

// Bytes written to standard output so far by OutputFile (read from a signal handler).
long long BytesToStandardOutput();

// Raw frames of a fixed size, back to back.
class RawInput {
public:
    RawInput(const std::string& path, size_t frameBytes);
    ~RawInput();
    RawInput(const RawInput&) = delete;
    RawInput& operator=(const RawInput&) = delete;

    // Reads the next frame; false after the last one. Throws when the input ends inside a frame.
    bool Next(uint8_t* frame);
    // Frames in the input when it is a regular file, else -1.
    long long frames() const { return frames_; }
    // Whether anything follows the frames read so far (a pipe gives up one byte to tell).
    bool MoreAfter();

private:
    size_t ReadSome(uint8_t* data, size_t size);  // 0 at the end of the input

    std::string name_;
    bool standardInput_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
    size_t frameBytes_;
    long long frames_ = -1;
    long long read_ = 0;
};

// The whole file; false with the reason when it cannot be read.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why);

// Whether the two paths name one existing file (also through another spelling or a link).
bool SameFile(const std::string& a, const std::string& b);

// Standard input, output and error carry bytes unchanged: raw frames pass untouched, lines end with
// a bare line feed as the shells that run vdfhost through wine expect, and text is UTF-8.
void UseBinaryStdio();
bool StderrIsTerminal();
