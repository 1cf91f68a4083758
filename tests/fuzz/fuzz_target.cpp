// The libFuzzer entry: every input is one host session; any failed check stops the run with the
// input saved, as a crash would.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/filter_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure = CheckFilterInput(data, size);
    if (!failure.empty()) {
        std::fprintf(stderr, "check failed: %s\n", failure.c_str());
        std::abort();
    }
    return 0;
}
