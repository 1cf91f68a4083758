#include "tools/vdfhost/error.h"

#include <cstdio>
#include <cstdlib>

namespace {
const std::string* pendingOutput = nullptr;
}

void SetPendingOutput(const std::string* path) { pendingOutput = path; }

void Fatal(const std::string& line) {
    if (pendingOutput) std::remove(pendingOutput->c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "vdfhost: %s\n", line.c_str());
    std::fflush(stderr);
    std::_Exit(kExitFailure);
}
