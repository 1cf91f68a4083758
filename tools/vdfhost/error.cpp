/*
 * Turns a message into one bounded, printable line and, in Fatal, ends the process with it.
 * SetArguments and SetPendingOutput keep only pointers, so the caller's objects must outlive their
 * use here.
 */
#include "tools/vdfhost/error.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/vdfhost/text.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace {
const std::string* pendingOutput = nullptr;
const std::vector<std::string>* arguments = nullptr;
constexpr size_t kLongestMessage = 1000;
}  // namespace

void SetArguments(const std::vector<std::string>& args) { arguments = &args; }

std::string ErrorLine(const std::string& message) {
    std::string text = message;
    if (arguments) {
        for (const std::string& arg : *arguments) {
            const std::string shown = Shortened(arg);
            // This also passes over an empty argument, which find would match without end.
            if (shown.size() >= arg.size()) continue;
            for (size_t at = text.find(arg); at != std::string::npos; at = text.find(arg, at + shown.size()))
                text.replace(at, arg.size(), shown);
        }
    }
    // Cut only after the arguments are replaced, since one cut in half would no longer match.
    text = Shortened(text, kLongestMessage);
    // Done last, so that arguments holding control characters are still found above.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return "vdfhost: " + text + "\n";
}

void WriteStderr(const std::string& text) {
#ifdef _WIN32
    DWORD written;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
#else
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
#endif
}

void SetPendingOutput(const std::string* path) { pendingOutput = path; }

const char* PendingOutput() { return pendingOutput ? pendingOutput->c_str() : nullptr; }

void Fatal(const std::string& message) {
    if (pendingOutput) std::remove(pendingOutput->c_str());
    // _Exit does not flush stdio buffers, so output already printed is pushed out here.
    std::fflush(stdout);
    WriteStderr(ErrorLine(message));
    std::_Exit(kExitFailure);
}
