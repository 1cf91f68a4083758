// How a vdfhost command fails: one line on standard error, exit status 2, and no partial output
// file left behind.
#pragma once

#include <stdexcept>
#include <string>

// Thrown for a bad input or a failing plug-in; main prints it and exits with status 2.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int kExitFailure = 2;

// Where no exception can travel (inside a plug-in's call of a host service, or after a crash):
// removes the pending output file, prints the line and ends the process with status 2.
[[noreturn]] void Fatal(const std::string& line);

// The text with control characters (a line break in a file name, bytes a decoder quotes from a
// damaged file) shown as '?', so that a message stays one line.
std::string OneLine(std::string text);

// The temporary output file that Fatal removes; null when there is none.
void SetPendingOutput(const std::string* path);
