/*
 * Takes a snapshot of the process's memory from the system's own counters and the heaps' records,
 * and turns such a snapshot into one line of text. Figures that cannot be read are reported as 0
 * instead of failing.
 */
#include "tools/vdfhost/memory.h"

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>

#include <vector>
#else
#include <malloc.h>
#include <unistd.h>
#endif

MemoryUse CurrentMemoryUse() {
    MemoryUse use;
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS_EX counters = {};
    counters.cb = sizeof counters;
    if (GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof counters)) {
        use.workingSet = counters.WorkingSetSize;
        // PrivateUsage where the system fills it; the commit charge, the same figure, where not.
        use.privateBytes = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    }
    // Every heap: the C runtime's, the process heap, and any a plug-in or a system library made.
    std::vector<HANDLE> heaps(GetProcessHeaps(0, nullptr) + 16);
    // The 16 spare places allow for heaps created between the two calls.
    heaps.resize(GetProcessHeaps(static_cast<DWORD>(heaps.size()), heaps.data()));
    for (HANDLE heap : heaps) {
        // The lock keeps other threads from changing the heap during the walk; a heap that cannot
        // be locked is left out of the sum.
        if (!HeapLock(heap)) continue;
        PROCESS_HEAP_ENTRY entry = {};
        while (HeapWalk(heap, &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) use.heapInUse += entry.cbData;
        HeapUnlock(heap);
    }
#else
    unsigned long pages[7] = {};
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        // The fields count pages, not bytes. Unless all six are read, the two used below are set
        // to 0.
        if (std::fscanf(statm, "%lu %lu %lu %lu %lu %lu", &pages[0], &pages[1], &pages[2], &pages[3], &pages[4],
                        &pages[5]) != 6)
            pages[1] = pages[5] = 0;
        std::fclose(statm);
    }
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    use.workingSet = pages[1] * page;
    use.privateBytes = pages[5] * page;  // data and stack
    use.heapInUse = mallinfo2().uordblks;
#endif
    return use;
}

std::string DescribeMemory(const MemoryUse& use) {
    // The fixed words take 50 characters and three 64-bit numbers at most 60, so the line fits.
    // KiB are rounded down: 1536 bytes show as 1.
    char text[160];
    std::snprintf(text, sizeof text, "working set %llu KiB, private %llu KiB, heap in use %llu bytes",
                  static_cast<unsigned long long>(use.workingSet / 1024),
                  static_cast<unsigned long long>(use.privateBytes / 1024),
                  static_cast<unsigned long long>(use.heapInUse));
    return text;
}
