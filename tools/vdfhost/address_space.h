// Whether the blocks a command is about to allocate fit this process at all, found before the work
// starts: a 32-bit process runs out of addresses long before a machine runs out of memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Throws HostError ("WHAT needs about N MiB at once, more than this 32-bit process can hold"; the
// 64-bit vdfhost says 64-bit) unless address space for every block can be reserved at the same
// time. Nothing stays reserved.
void RequireAddressSpace(const std::string& what, const std::vector<uint64_t>& blocks);
