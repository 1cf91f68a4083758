// Calls a C-convention function the way a host built with another compiler may: with a stack that is
// aligned to 4 bytes only. Hosts owe us no more than that on 32-bit Windows.
#pragma once

#include <cstdint>
#include <type_traits>

// Calls fn with count 32-bit arguments (args[0] first) on a stack whose pointer, right before the
// call instruction, is 16k + misalignment (4, 8 or 12). Returns what fn left in eax.
extern "C" uint32_t CallWithMisalignedStack(const void* fn, const uint32_t* args, int32_t count,
                                            int32_t misalignment) asm("chromelt_call_with_misaligned_stack");

// One stacked argument: a pointer or a 32-bit integer.
template <typename T>
uint32_t StackWord(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(value));
    } else {
        static_assert(std::is_integral_v<T> && sizeof(T) <= 4);
        return static_cast<uint32_t>(value);
    }
}

template <typename... Args>
uint32_t CallMisaligned(int32_t misalignment, const void* fn, Args... args) {
    const uint32_t words[] = {0u, StackWord(args)...};
    return CallWithMisalignedStack(fn, words + 1, sizeof...(Args), misalignment);
}
