// The entries and callbacks called from a stack aligned to 4 bytes only, as hosts built with other
// compilers call them.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/filter_data.h"
#include "host/module.h"
#include "host/script.h"
#include "tests/support/misaligned_call.h"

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

}  // namespace
