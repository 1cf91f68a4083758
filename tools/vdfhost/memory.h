// How much memory the vdfhost process holds, for runs that must not grow (vdfhost run --memory).
#pragma once

#include <cstdint>
#include <string>

struct MemoryUse {
    uint64_t workingSet = 0;    // bytes of the process in physical memory
    uint64_t privateBytes = 0;  // bytes committed for the process alone (heaps, stacks, private pages)
    uint64_t heapInUse = 0;     // bytes in allocated heap blocks, over every heap of the process
};

MemoryUse CurrentMemoryUse();

// "working set 41234 KiB, private 52345 KiB, heap in use 1234567 bytes"
std::string DescribeMemory(const MemoryUse& use);
