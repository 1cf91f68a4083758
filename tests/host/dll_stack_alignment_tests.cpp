// The built Chromelt.vdf driven by a host whose calls leave the stack aligned to 4 bytes only: both
// entries and every callback of the definition it registers, its own fast kernels in use.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "vdf/vdfilter.h"
#include "tests/support/host_doubles.h"
#include "tests/support/misaligned_call.h"
#include "tests/support/built_plugin.h"

namespace {

const int32_t kMisalignments[] = {0, 4, 8, 12};  // 0: the compiler's own, aligned, calls

FilterDefinition* registered = nullptr;
FilterDefinition hostHandle{};
FilterDefinition* removed = nullptr;
FilterDefinition* VDCALL Add(FilterModule*, FilterDefinition* definition, int) {
    registered = definition;
    return &hostHandle;
}
void VDCALL Remove(FilterDefinition* definition) { removed = definition; }
bool hostMMX = true;
bool VDCALL HostMMX() { return hostMMX; }
bool VDCALL Yes() { return true; }

// Calls fn(args...) from a stack misaligned by m, or directly when m is 0.
template <typename Fn, typename... Args>
uint32_t Call(int32_t m, Fn fn, Args... args) {
    if (m != 0) return CallMisaligned(m, reinterpret_cast<const void*>(fn), args...);
    if constexpr (std::is_void_v<decltype(fn(args...))>) {
        fn(args...);
        return 0;
    } else {
        return static_cast<uint32_t>(fn(args...));
    }
}

struct TRun {
    std::vector<uint8_t> frame;
    std::string description, legacyDescription, scriptLine;
    uint32_t configOk = 99, configCancel = 99;
    int redraws = 0;
};

// One session of the host with the DLL, every call from a stack misaligned by m.
TRun Session(HMODULE dll, int32_t m, bool mmx) {
    TRun run;
    // The version arguments are references; at the boundary they are the pointers passed here.
    typedef int(VDCALL * InitEntry)(FilterModule*, const FilterFunctions*, int*, int*);
    typedef void(VDCALL * DeinitEntry)(FilterModule*, const FilterFunctions*);
    auto init =
        reinterpret_cast<InitEntry>(reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleInit2")));
    auto deinit =
        reinterpret_cast<DeinitEntry>(reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleDeinit")));
    EXPECT_TRUE(init && deinit);
    if (!init || !deinit) return run;

    FilterModule module{};
    module.hInstModule = dll;
    hostMMX = mmx;
    const FilterFunctions ff{Add, Remove, Yes, HostMMX};
    int ver = 0, compat = 0;
    registered = nullptr;
    EXPECT_EQ(Call(m, init, &module, &ff, &ver, &compat), 0u);
    EXPECT_EQ(ver, 8);
    if (!registered) return run;
    FilterDefinition definition = *registered;  // the host's own copy, leading to the module it loaded
    definition.module = &module;

    std::vector<uint8_t> data(size_t(definition.inst_data_size));
    FilterActivation fa{};
    fa.filter = &definition;
    fa.filter_data = data.data();
    EXPECT_EQ(Call(m, definition.initProc, &fa, &ff), 0u);

    CScriptValue argv[3] = {};
    argv[0].intValue = 7;
    argv[1].intValue = 250;
    argv[2].intValue = 0;
    Call(m, definition.script_obj->func_list[0].func_ptr, static_cast<IScriptInterpreter*>(nullptr),
         static_cast<void*>(&fa), &argv[0], 3);

    char text[128] = {};
    Call(m, definition.stringProc2, static_cast<const FilterActivation*>(&fa), &ff, &text[0], 100);
    run.description = text;
    Call(m, definition.stringProc, static_cast<const FilterActivation*>(&fa), &ff, &text[0]);
    run.legacyDescription = text;
    EXPECT_EQ(Call(m, definition.fssProc, &fa, &ff, &text[0], 100) & 0xFF, 1u);
    run.scriptLine = text;

    THostFrame src = PaddedPicture(1), dst = PaddedPicture(2);
    fa.src = &src.bitmap;
    fa.dst = &dst.bitmap;
    EXPECT_EQ(Call(m, definition.startProc, &fa, &ff), 0u);
    EXPECT_EQ(Call(m, definition.runProc, static_cast<const FilterActivation*>(&fa), &ff), 0u);
    EXPECT_EQ(Call(m, definition.endProc, &fa, &ff), 0u);
    run.frame = dst.bytes;

    // The dialog ends from its own modal loop: a click of the threshold's "+", then OK or Cancel.
    TCountingPreview ok, cancel;
    ok.onInitButton = [](VDWindow button) { PostCommands(button, {1007, IDOK}); };
    cancel.onInitButton = [](VDWindow button) { PostCommands(button, {1007, IDCANCEL}); };
    fa.ifp = &ok;
    run.configOk = Call(m, definition.configProc, &fa, &ff, static_cast<VDWindow>(nullptr));
    fa.ifp = &cancel;
    run.configCancel = Call(m, definition.configProc, &fa, &ff, static_cast<VDWindow>(nullptr));
    run.redraws = ok.redraws + cancel.redraws;

    removed = nullptr;
    Call(m, deinit, &module, &ff);
    EXPECT_EQ(removed, &hostHandle);
    return run;
}

TEST(HostDll, EveryEntryAndCallbackRunsOnAMisalignedStack) {
    HMODULE dll = built_plugin::Load();
    ASSERT_NE(dll, nullptr);
    for (bool mmx : {true, false}) {
        SCOPED_TRACE(mmx ? "host reports MMX" : "no MMX");
        const TRun aligned = Session(dll, 0, mmx);
        EXPECT_EQ(aligned.description, " (diam: 7, str: 250, inter: no)");
        EXPECT_EQ(aligned.legacyDescription, aligned.description);
        EXPECT_EQ(aligned.scriptLine, "Config(7, 250, 0)");
        EXPECT_NE(aligned.frame, PaddedPicture(2).bytes);
        EXPECT_EQ(aligned.configOk, 0u);
        EXPECT_EQ(aligned.configCancel, 1u);
        EXPECT_EQ(aligned.redraws, 2);
        for (int32_t m : kMisalignments) {
            if (m == 0) continue;
            SCOPED_TRACE(m);
            const TRun run = Session(dll, m, mmx);
            EXPECT_EQ(run.frame, aligned.frame);
            EXPECT_EQ(run.description, aligned.description);
            EXPECT_EQ(run.legacyDescription, aligned.legacyDescription);
            EXPECT_EQ(run.scriptLine, aligned.scriptLine);
            EXPECT_EQ(run.configOk, 0u);
            EXPECT_EQ(run.configCancel, 1u);
            EXPECT_EQ(run.redraws, 2);
        }
    }
}

FilterDefinition* VDCALL Refuse(FilterModule*, FilterDefinition*, int) { return nullptr; }

// The DLL keeps the registration's handle in a module-global: a refused registration must leave
// nothing for the deinit entry to take back, and a later one must hand back its own handle.
TEST(HostDll, RefusedRegistrationLeavesNothingToRemove) {
    HMODULE dll = built_plugin::Load();
    ASSERT_NE(dll, nullptr);
    typedef int(VDCALL * InitEntry)(FilterModule*, const FilterFunctions*, int*, int*);
    typedef void(VDCALL * DeinitEntry)(FilterModule*, const FilterFunctions*);
    auto init =
        reinterpret_cast<InitEntry>(reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleInit2")));
    auto deinit =
        reinterpret_cast<DeinitEntry>(reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleDeinit")));
    ASSERT_TRUE(init && deinit);
    FilterModule module{};
    module.hInstModule = dll;
    for (int32_t m : kMisalignments) {
        SCOPED_TRACE(m);
        const FilterFunctions refusing{Refuse, Remove, Yes, Yes};
        int ver = -7, compat = -9;
        removed = &hostHandle + 1;  // a value no call would store
        EXPECT_EQ(Call(m, init, &module, &refusing, &ver, &compat), 1u);
        EXPECT_EQ(ver, -7);
        EXPECT_EQ(compat, -9);
        Call(m, deinit, &module, &refusing);
        EXPECT_EQ(removed, &hostHandle + 1) << "removeFilter was called after a refused registration";

        const FilterFunctions accepting{Add, Remove, Yes, Yes};
        EXPECT_EQ(Call(m, init, &module, &accepting, &ver, &compat), 0u);
        Call(m, deinit, &module, &accepting);
        EXPECT_EQ(removed, &hostHandle);
    }
}

}  // namespace
