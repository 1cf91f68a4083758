// Plug-ins that fail in one way each (the crashing one runs until its third frame), two that leave
// the host's floating-point state changed, and a slow one, built once per FAKE_* definition, for
// vdfhost's error tests.
#include <windows.h>

#include "vdf/vdfilter.h"

#define EXPORT extern "C" __declspec(dllexport)

namespace {

[[maybe_unused]] int VDCALL Succeed(FilterActivation*, const FilterFunctions*) { return 0; }
[[maybe_unused]] int VDCALL RunNothing(const FilterActivation*, const FilterFunctions*) { return 0; }
[[maybe_unused]] int VDCALL RefuseToStart(FilterActivation*, const FilterFunctions*) { return 1; }
// A fault in the plug-in's own code on the third frame, after some output has been written.
[[maybe_unused]] int VDCALL CrashOnThirdFrame(const FilterActivation*, const FilterFunctions*) {
    static int frames = 0;
    if (++frames == 3) *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}

// 20 ms a frame: a run that lasts while a test watches it.
[[maybe_unused]] int VDCALL RunSlowly(const FilterActivation*, const FilterFunctions*) {
    Sleep(20);
    return 0;
}

// Frames that leave the host's floating-point state changed: the precision flag set in MXCSR, or
// the x87 control word's precision control at 24 bits.
[[maybe_unused]] int VDCALL RunLeavingAFlag(const FilterActivation*, const FilterFunctions*) {
    unsigned mxcsr;
    __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr |= 0x20;
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    return 0;
}
[[maybe_unused]] int VDCALL RunChangingTheX87(const FilterActivation*, const FilterFunctions*) {
    unsigned short control;
    __asm__ volatile("fnstcw %0" : "=m"(control));
    control &= ~0x300;
    __asm__ volatile("fldcw %0" : : "m"(control));
    return 0;
}

[[maybe_unused]] FilterDefinition Definition = {
    nullptr, nullptr, nullptr,
    "Fake",            // name
    "fails to start",  // desc
    "tests",           // maker
    nullptr,
    4,                 // inst_data_size
    Succeed,           // initProc
    nullptr,
#if defined(FAKE_Crashes)
    CrashOnThirdFrame,  // runProc
#elif defined(FAKE_Slow)
    RunSlowly,         // runProc
#elif defined(FAKE_LeavesAFlag)
    RunLeavingAFlag,   // runProc
#elif defined(FAKE_ChangesTheX87)
    RunChangingTheX87,  // runProc
#else
    RunNothing,        // runProc
#endif
    nullptr, nullptr, nullptr,
#if defined(FAKE_Crashes) || defined(FAKE_Slow) || defined(FAKE_LeavesAFlag) || defined(FAKE_ChangesTheX87)
    Succeed,           // startProc
#else
    RefuseToStart,     // startProc
#endif
    Succeed,           // endProc
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
};

}  // namespace

#if defined(FAKE_NoEntry)
EXPORT int VDCALL SomethingElse() { return 0; }
#else
EXPORT int VDCALL VirtualdubFilterModuleInit2(FilterModule* module, const FilterFunctions* ff, int& version,
                                              int& compatible) {
#if defined(FAKE_EntryFails)
    (void)module, (void)ff;
    return 1;
#elif defined(FAKE_RegistersNothing)
    (void)module, (void)ff;
#else
    if (!ff->addFilter(module, &Definition, sizeof Definition)) return 1;
#endif
    version = 8;
    compatible = 4;
    return 0;
}

EXPORT void VDCALL VirtualdubFilterModuleDeinit(FilterModule*, const FilterFunctions*) {}
#endif
