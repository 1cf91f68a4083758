// The SSE floating-point state a frame runs in. The row drivers divide in SSE floating point, and
// the filter runs on its host's thread, whose MXCSR may unmask an exception (a host that runs with
// the precision exception unmasked would trap on the first inexact quotient), round another way or
// flush subnormals, and whose sticky flags are the host's to read. For one frame the engine keeps
// the caller's MXCSR, runs under its own and then puts the caller's value back bit for bit: its
// control bits and its sticky flags as they were, none of the flags the frame's divisions raised.
//
// x86 only. The x87 control word needs no such care: nothing on the frame path touches it (the MMX
// state is handed back with EMMS, engine/smooth.cpp).
#pragma once

#include <cstdint>

// Every exception masked, rounding to nearest, subnormals kept, no flag set: the value after a
// processor reset, under which nothing can trap.
constexpr uint32_t kEngineMxcsr = 0x1F80;

// The caller's state, kept while a frame runs. Entered and left by hand, not by a destructor: a
// scope with one around the kernels' calls would need the C++ unwinder, and with it a threading
// runtime in the DLL.
struct TEngineFloatState {
    bool sse;  // the kernels in use compute in SSE floating point (TEngineKernels::sseFloat)
    uint32_t caller;

    // The register itself, on a processor with SSE. The instructions, not the intrinsics: the
    // 32-bit engine is compiled for processors without SSE too. The memory clobbers keep every
    // load and store of the frame, and so every kernel call, between the two writes.
    static uint32_t Read() {
        uint32_t value;
        __asm__ volatile("stmxcsr %0" : "=m"(value) : : "memory");
        return value;
    }
    static void Write(uint32_t value) { __asm__ volatile("ldmxcsr %0" : : "m"(value) : "memory"); }
};

// Keeps the caller's MXCSR and sets the engine's; without SSE (the processor may have no MXCSR)
// nothing is done.
inline TEngineFloatState EnterEngineFloatState(bool sse) {
    TEngineFloatState state = {sse, 0};
    if (!sse) return state;
    state.caller = TEngineFloatState::Read();
    TEngineFloatState::Write(kEngineMxcsr);
    return state;
}

// Puts back the MXCSR that EnterEngineFloatState kept.
inline void LeaveEngineFloatState(const TEngineFloatState& state) {
    if (state.sse) TEngineFloatState::Write(state.caller);
}
