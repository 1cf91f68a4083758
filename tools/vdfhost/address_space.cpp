/*
 * Reserves the non-empty blocks side by side without committing memory, releases them all, and
 * only then throws if one did not fit.
 */
#include "tools/vdfhost/address_space.h"

#include "tools/vdfhost/error.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mman.h>
#endif

void RequireAddressSpace(const std::string& what, const std::vector<uint64_t>& blocks) {
    std::vector<std::pair<void*, size_t>> reserved;
    bool fits = true;
    uint64_t total = 0;
    for (uint64_t size : blocks) {
        // Summed before the skip, so the message gives the whole need even after a reservation has
        // failed.
        total += size;
        if (!fits || size == 0) continue;
        if (size > SIZE_MAX) {
            fits = false;
            continue;
        }
#ifdef _WIN32
        void* p = VirtualAlloc(nullptr, static_cast<size_t>(size), MEM_RESERVE, PAGE_NOACCESS);
#else
        void* p = mmap(nullptr, static_cast<size_t>(size), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) p = nullptr;
#endif
        if (!p) fits = false;
        else reserved.push_back({p, static_cast<size_t>(size)});
    }
    // Released before the throw, because nothing else owns these ranges.
    for (auto& block : reserved) {
#ifdef _WIN32
        VirtualFree(block.first, 0, MEM_RELEASE);
#else
        munmap(block.first, block.second);
#endif
    }
    // The shift rounds down: 3,145,727 bytes are reported as 2 MiB.
    if (!fits)
        throw HostError(what + " needs about " + std::to_string(total >> 20) +
                        " MiB at once, more than this " + std::to_string(sizeof(void*) * 8) +
                        "-bit process can hold");
}
