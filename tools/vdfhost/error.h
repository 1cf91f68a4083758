// How a vdfhost command fails: one line on standard error, exit status 2, and no partial output
// file left behind.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// Thrown for a bad input or a failing plug-in; main prints it and exits with status 2.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int kExitDone = 0;
constexpr int kExitCancelled = 1;  // the dialog's Cancel, Ctrl-C
constexpr int kExitFailure = 2;

// The command's arguments, which messages may quote: a long one is shortened wherever it appears.
void SetArguments(const std::vector<std::string>& args);

// "vdfhost: " and the message as one readable line: control characters (a line break in a file
// name, bytes a decoder quotes from a damaged file) shown as '?', long arguments shortened.
std::string ErrorLine(const std::string& message);

// Writes the text to standard error in one write: the C runtime hands an unbuffered stream to the
// system a character at a time, and a console redraws after each.
void WriteStderr(const std::string& text);

// Where no exception can travel (inside a plug-in's call of a host service, or after a crash):
// prints the line and ends the process with status 2. A pending output file goes with the process.
[[noreturn]] void Fatal(const std::string& message);

// The native build's temporary output file, which Fatal removes (on Windows the system removes it
// when the process ends); null when there is none.
void SetPendingOutput(const std::string* path);
// Its name, for a signal handler; null when there is none.
const char* PendingOutput();
