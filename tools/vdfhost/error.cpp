#include "tools/vdfhost/error.h"

#include <cstdio>
#include <cstdlib>

namespace {
const std::string* pendingOutput = nullptr;
}

std::string OneLine(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return text;
}

void SetPendingOutput(const std::string* path) { pendingOutput = path; }

void Fatal(const std::string& line) {
    if (pendingOutput) std::remove(pendingOutput->c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "vdfhost: %s\n", OneLine(line).c_str());
    std::fflush(stderr);
    std::_Exit(kExitFailure);
}
