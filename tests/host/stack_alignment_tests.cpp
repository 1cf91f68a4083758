// The entries and callbacks called from a stack aligned to 4 bytes only, as hosts built with other
// compilers call them.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/x86/dispatch.h"
#include "plugin/filter_data.h"
#include "plugin/module.h"
#include "plugin/script.h"
#include "tests/support/host_doubles.h"
#include "tests/support/misaligned_call.h"

#ifdef _WIN32
#include "tests/support/built_plugin.h"
#endif

// Returns the stack pointer it was entered with.
extern "C" uint32_t StackPointerAtEntry() asm("chromelt_stack_pointer_at_entry");
asm(R"(
    .text
    .globl chromelt_stack_pointer_at_entry
chromelt_stack_pointer_at_entry:
    movl %esp, %eax
    ret
)");

namespace {

const int32_t kMisalignments[] = {4, 8, 12};

TEST(Host, MisalignedCallSeesTheStackItAskedFor) {
    for (int32_t m : kMisalignments) {
        const uint32_t esp = CallMisaligned(m, reinterpret_cast<const void*>(StackPointerAtEntry));
        EXPECT_EQ((esp + 4) % 16, static_cast<uint32_t>(m));  // + 4: the return address the call pushed
    }
}

FilterDefinition hostHandle{};
FilterDefinition* VDCALL Add(FilterModule*, FilterDefinition*, int) { return &hostHandle; }
FilterDefinition* removed = nullptr;
void VDCALL Remove(FilterDefinition* fd) { removed = fd; }
bool VDCALL Yes() { return true; }

TEST(Host, EntriesAndTextCallbacksRunOnAMisalignedStack) {
    const FilterFunctions ff{Add, Remove, Yes, Yes};
    FilterModule module{};
    for (int32_t m : kMisalignments) {
        SCOPED_TRACE(m);
        int ver = 0, compat = 0;
        EXPECT_EQ(CallMisaligned(m, reinterpret_cast<const void*>(VirtualdubFilterModuleInit2), &module, &ff, &ver,
                                 &compat),
                  0u);
        EXPECT_EQ(ver, 8);
        EXPECT_EQ(compat, 4);

        TFilterData fd{};
        fd.diameter = 7;
        fd.threshold = 120;
        fd.interlaced = 1;
        FilterActivation fa{};
        fa.filter_data = &fd;
        char text[64];
        CallMisaligned(m, reinterpret_cast<const void*>(FilterString2), &fa, &ff, text,
                       int32_t(sizeof text - 1));
        EXPECT_STREQ(text, " (diam: 7, str: 120, inter: yes)");
        const uint32_t wrote = CallMisaligned(m, reinterpret_cast<const void*>(FilterScriptString), &fa, &ff, text,
                                              int32_t(sizeof text - 1));
        EXPECT_EQ(wrote & 0xFF, 1u);  // a bool result is one byte
        EXPECT_STREQ(text, "Config(7, 120, 1)");

        removed = nullptr;
        CallMisaligned(m, reinterpret_cast<const void*>(VirtualdubFilterModuleDeinit), &module, &ff);
        EXPECT_EQ(removed, &hostHandle);
    }
}

bool hostMMX = true;
bool VDCALL HostMMX() { return hostMMX; }

// Init, the script command, start, one frame and end, each called through FilterDef as the host
// calls it, from a stack misaligned by `misalignment` (0: the compiler's own call). Returns the
// destination frame.
std::vector<uint8_t> FilterThroughTheDefinition(int32_t misalignment, bool mmx) {
    const FilterFunctions ff{Add, Remove, Yes, HostMMX};
    hostMMX = mmx;
    TFilterData fd{};
    FilterActivation fa{};
    fa.filter_data = &fd;
    THostFrame src = PaddedPicture(1), dst = PaddedPicture(2);
    fa.src = &src.bitmap;
    fa.dst = &dst.bitmap;
    CScriptValue argv[3] = {};
    argv[0].intValue = 7;
    argv[1].intValue = 250;
    argv[2].intValue = 0;
    const void* script = reinterpret_cast<const void*>(ScriptObj.func_list[0].func_ptr);
    if (misalignment == 0) {
        EXPECT_EQ(FilterDef.initProc(&fa, &ff), 0);
        ScriptObj.func_list[0].func_ptr(nullptr, &fa, argv, 3);
        EXPECT_EQ(FilterDef.startProc(&fa, &ff), 0);
        EXPECT_EQ(FilterDef.runProc(&fa, &ff), 0);
        EXPECT_EQ(FilterDef.endProc(&fa, &ff), 0);
    } else {
        auto call = [&](auto proc) {
            return CallMisaligned(misalignment, reinterpret_cast<const void*>(proc), &fa, &ff);
        };
        EXPECT_EQ(call(FilterDef.initProc), 0u);
        CallMisaligned(misalignment, script, static_cast<void*>(nullptr), &fa, argv, int32_t(3));
        EXPECT_EQ(call(FilterDef.startProc), 0u);
        EXPECT_EQ(call(FilterDef.runProc), 0u);
        EXPECT_EQ(call(FilterDef.endProc), 0u);
    }
    EXPECT_EQ(+fd.diameter, 7);
    const TAccumulateProc chosen = fd.accumulate;
    EXPECT_EQ(chosen, mmx ? AccumulateMMX : AccumulatePlain);
    return dst.bytes;
}

TEST(Host, FrameCallbacksAndScriptCommandRunOnAMisalignedStackWithTheFastKernels) {
    // The best this processor has, fast row drivers included.
    if (ProcessorSimdLevel() >= kSimdSSE2) {
        EXPECT_NE(EngineKernels().rows, nullptr);
    }
    for (bool mmx : {true, false}) {
        SCOPED_TRACE(mmx ? "AccumulateMMX" : "AccumulatePlain");
        const std::vector<uint8_t> aligned = FilterThroughTheDefinition(0, mmx);
        EXPECT_NE(aligned, PaddedPicture(2).bytes);  // the frame was filtered
        for (int32_t m : kMisalignments) {
            SCOPED_TRACE(m);
            EXPECT_EQ(FilterThroughTheDefinition(m, mmx), aligned);
        }
    }
}

#ifdef _WIN32
TEST(Host, ConfigurationDialogRunsOnAMisalignedStack) {
    HMODULE dll = built_plugin::Load();  // it holds the dialog template
    ASSERT_NE(dll, nullptr);
    FilterModule module{};
    module.hInstModule = dll;
    FilterDefinition definition = FilterDef;
    definition.module = &module;
    const FilterFunctions ff{Add, Remove, Yes, Yes};
    for (int32_t m : kMisalignments) {
        for (int closeWith : {1, 2}) {
            SCOPED_TRACE(::testing::Message() << m << (closeWith == 1 ? " OK" : " Cancel"));
            TFilterData fd{};
            FilterActivation fa{};
            fa.filter = &definition;
            fa.filter_data = &fd;
            // Once the dialog stands, a click of the threshold's "+" and then of OK or Cancel wait in
            // its queue, so that it ends from inside its own modal loop.
            TCountingPreview preview;
            preview.onInitButton = [closeWith](VDWindow button) { PostCommands(button, {1007, closeWith}); };
            fa.ifp = &preview;
            ASSERT_EQ(CallMisaligned(m, reinterpret_cast<const void*>(definition.initProc), &fa, &ff), 0u);
            const uint32_t result = CallMisaligned(m, reinterpret_cast<const void*>(definition.configProc), &fa, &ff,
                                                   static_cast<void*>(nullptr));
            EXPECT_EQ(result, closeWith == 1 ? 0u : 1u);
            EXPECT_EQ(preview.redraws, 1);
            EXPECT_EQ(+fd.threshold, closeWith == 1 ? 201 : 200);
        }
    }
}
#endif

}  // namespace
