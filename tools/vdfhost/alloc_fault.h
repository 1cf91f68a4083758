// Allocation failure on demand, for tests of vdfhost itself: with VDFHOST_FAIL_ALLOCATION=N in the
// environment the Nth allocation of the process (operator new, and the picture decoder's and
// encoder's malloc and realloc) fails, as if memory had run out there, and only that one. With
// VDFHOST_FAIL_ALLOCATION=0 none fails, and the number made is written to standard error at exit
// ("allocations made: M"), so that a test can fail each of them in turn.
#pragma once

#include <cstddef>

void* HostMalloc(size_t size);
void* HostRealloc(void* block, size_t size);
void HostFree(void* block);

// Allocations that failed so far, made to fail or not: a decoder that reports a failure without
// saying why may have run out of memory.
long long FailedAllocations();
