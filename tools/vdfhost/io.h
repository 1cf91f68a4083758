// Output files that appear only when complete, and raw frame streams; "-" is standard input or output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// Writes a file through a temporary beside it that Commit renames into place, so a command that
// fails leaves no partial file (and an earlier file of that name untouched). "-" writes standard
// output directly.
class OutputFile {
public:
    explicit OutputFile(const std::string& path);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void Write(const void* data, size_t size);
    void Commit();

private:
    std::string path_;
    std::string temp_;
    FILE* file_ = nullptr;
    bool committed_ = false;
};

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

private:
    std::string path_;
    FILE* file_ = nullptr;
    bool ownsFile_ = false;
    size_t frameBytes_;
    long long frames_ = -1;
    long long read_ = 0;
};

// Standard input, output and error carry bytes unchanged (binary mode on Windows): raw frames pass
// untouched, and lines end with a bare line feed, as the shells that run vdfhost through wine expect.
void UseBinaryStdio();
bool StderrIsTerminal();
