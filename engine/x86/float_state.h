// The SSE floating-point state a frame runs in on x86. The row drivers of the SSE2, AVX2 and
// AVX-512 sets and the AVX2 histogram rows divide in SSE floating point, and a front-end runs on its host's thread, whose MXCSR may unmask
// an exception (a host that runs with the precision exception unmasked would trap on the first
// inexact quotient), round another way or flush subnormals, and whose sticky flags are the host's
// to read. Around each frame those sets keep the caller's MXCSR, run under the engine's own and put
// the caller's value back bit for bit: its control bits and its sticky flags as they were, none of
// the flags the frame's divisions raised (TEngineKernels::enterFrame and leaveFrame).
//
// The x87 control word needs no such care: no kernel touches it, and the MMX set hands the MMX
// state back with EMMS after each plane.
#pragma once

#include <cstdint>

// Every exception masked, rounding to nearest, subnormals kept, no flag set: the value after a
// processor reset, under which nothing can trap.
constexpr uint32_t kEngineMxcsr = 0x1F80;

// The register itself, on a processor with SSE. The instructions, not the intrinsics: the 32-bit
// engine is compiled for processors without SSE too. The memory clobbers keep the frame's loads and
// stores, and so its kernel calls, between the two writes.
inline uint32_t ReadMxcsr() {
    uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value) : : "memory");
    return value;
}
inline void WriteMxcsr(uint32_t value) { __asm__ volatile("ldmxcsr %0" : : "m"(value) : "memory"); }

// Before a frame: sets the engine's MXCSR and returns the caller's.
inline uint32_t EnterEngineMxcsr() {
    const uint32_t caller = ReadMxcsr();
    WriteMxcsr(kEngineMxcsr);
    return caller;
}

// After it: the caller's MXCSR, as EnterEngineMxcsr returned it.
inline void LeaveEngineMxcsr(uint32_t caller) { WriteMxcsr(caller); }
