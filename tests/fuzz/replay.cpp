// Replays fuzz inputs through the same checks as the fuzz target, without libFuzzer, so that the
// seed corpus and every crash once found run in the ordinary builds.
//   chromelt_fuzz_replay FILE|FOLDER...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/filter_check.h"

namespace {
// Returns false when the input fails its checks.
bool Replay(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::printf("FAILED %s: cannot be read\n", path.string().c_str());
        return false;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string failure = CheckFilterInput(bytes.data(), bytes.size());
    if (failure.empty()) return true;
    std::printf("FAILED %s: %s\n", path.string().c_str(), failure.c_str());
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> inputs;
    for (int k = 1; k < argc; ++k) {
        const std::filesystem::path arg(argv[k]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::directory_iterator(arg))
                if (entry.is_regular_file()) inputs.push_back(entry.path());
        } else {
            inputs.push_back(arg);
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: chromelt_fuzz_replay FILE|FOLDER...\n");
        return 2;
    }
    int failed = 0;
    for (const auto& path : inputs) failed += Replay(path) ? 0 : 1;
    std::printf("%zu inputs replayed, %d failed\n", inputs.size(), failed);
    return failed ? 1 : 0;
}
