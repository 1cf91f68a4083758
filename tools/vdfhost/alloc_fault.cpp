/*
 * Sends operator new and HostMalloc through Allocate, which asks ThisOneFails before it touches
 * malloc; HostRealloc asks the same question itself. They share one count, so the numbering runs
 * across all of them. Blocks come from malloc or realloc, which is why each operator delete and
 * HostFree can end in std::free.
 */
#include "tools/vdfhost/alloc_fault.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Read at the first allocation, which comes before main and before any thread of the run's pipeline.
bool configured = false;
bool counting = false;  // the variable is set
long long failAt = 0;   // which allocation fails: 0 for none
std::atomic<long long> made{0};
std::atomic<long long> failed{0};

bool ThisOneFails() {
    if (!configured) {
        configured = true;
        const char* text = std::getenv("VDFHOST_FAIL_ALLOCATION");
        counting = text != nullptr;
        failAt = text ? std::atoll(text) : 0;
    }
    // The atomic increment gives each caller its own number, so one request at most matches: with
    // failAt 3 the third fails and the fourth goes through. The count starts at 1, so failAt 0
    // matches none.
    if (++made != failAt) return false;
    ++failed;
    return true;
}

void* Counted(void* block) {
    if (!block) ++failed;
    return block;
}

struct CountAtExit {
    ~CountAtExit() {
        if (counting && failAt == 0) std::fprintf(stderr, "allocations made: %lld\n", made.load());
    }
} countAtExit;

// malloc(0) may return null, which would be counted as a failure, so an empty request takes one
// byte.
void* Allocate(size_t size) { return ThisOneFails() ? nullptr : Counted(std::malloc(size ? size : 1)); }

}  // namespace

void* HostMalloc(size_t size) { return Allocate(size); }
// When made to fail, realloc is not called, so the old block stays valid and still belongs to the
// caller.
void* HostRealloc(void* block, size_t size) { return ThisOneFails() ? nullptr : Counted(std::realloc(block, size)); }
void HostFree(void* block) { std::free(block); }
long long FailedAllocations() { return failed; }

void* operator new(size_t size) {
    if (void* p = Allocate(size)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
