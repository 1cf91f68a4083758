// Module entry and registration, driven by a fake host that records what it is given.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "plugin/module.h"

namespace {

// Written by RecordAdd and cleared by Reset. A fresh value has calls at 0 and null pointers, so a
// call that never came differs from one that passed something.
struct AddFilterCall {
    int calls = 0;
    FilterModule* module = nullptr;
    FilterDefinition* definition = nullptr;
    int length = 0;
};
AddFilterCall addCall;
// What RecordAdd answers: a non-null handle makes the registration succeed, null makes it fail.
FilterDefinition* addResult = nullptr;
int removeCalls = 0;
FilterDefinition* removed = nullptr;

FilterDefinition* VDCALL RecordAdd(FilterModule* module, FilterDefinition* definition, int length) {
    ++addCall.calls;
    addCall.module = module;
    addCall.definition = definition;
    addCall.length = length;
    return addResult;
}
void VDCALL RecordRemove(FilterDefinition* definition) {
    ++removeCalls;
    removed = definition;
}
bool VDCALL NoMMX() { return false; }

FilterFunctions FakeHost() { return FilterFunctions{RecordAdd, RecordRemove, NoMMX, NoMMX}; }

// The records are globals shared by the tests and the counts only grow, so this must run before
// each VirtualdubFilterModuleInit2 call. It leaves FilterHandle alone, which belongs to the
// module.
void Reset(FilterDefinition* result) {
    addCall = AddFilterCall{};
    addResult = result;
    removeCalls = 0;
    removed = nullptr;
}

TEST(Host, RegistrationHandsTheDefinitionToTheHost) {
    FilterDefinition hostCopy{};  // the host's own handle, not our table
    Reset(&hostCopy);
    FilterModule module{};
    const FilterFunctions ff = FakeHost();
    // Start values unlike the reported 8 and 4, so that a write shows on success and its absence
    // shows on failure.
    int ver = -7, compat = -9;

    EXPECT_EQ(VirtualdubFilterModuleInit2(&module, &ff, ver, compat), 0);
    EXPECT_EQ(addCall.calls, 1);
    EXPECT_EQ(addCall.module, &module);
    EXPECT_EQ(addCall.definition, &FilterDef);
    EXPECT_EQ(addCall.length, kHost64 ? 176 : 88);
    EXPECT_EQ(ver, 8);
    EXPECT_EQ(compat, 4);
    // The module keeps what RecordAdd returned, not the table it passed in, and the Deinit below
    // must give back that same handle.
    EXPECT_EQ(FilterHandle, &hostCopy);

    VirtualdubFilterModuleDeinit(&module, &ff);
    EXPECT_EQ(removeCalls, 1);
    EXPECT_EQ(removed, &hostCopy);  // the host's handle, which is not &FilterDef
}

TEST(Host, FailedRegistrationLeavesTheVersionsAndSkipsRemoval) {
    Reset(nullptr);
    FilterModule module{};
    const FilterFunctions ff = FakeHost();
    int ver = -7, compat = -9;

    EXPECT_EQ(VirtualdubFilterModuleInit2(&module, &ff, ver, compat), 1);
    EXPECT_EQ(addCall.calls, 1);
    EXPECT_EQ(ver, -7);
    EXPECT_EQ(compat, -9);
    // The null answer ends up in FilterHandle, and the Deinit that follows then makes no remove
    // call.
    EXPECT_EQ(FilterHandle, nullptr);

    VirtualdubFilterModuleDeinit(&module, &ff);
    EXPECT_EQ(removeCalls, 0);
}

TEST(Host, DefinitionDescribesTheFilter) {
    EXPECT_STREQ(FilterDef.name, "Chromelt");
    EXPECT_STREQ(FilterDef.maker, "Vostrel");
    EXPECT_STREQ(FilterDef.desc,
                 "Smooth/blur chroma information while preserving structure. [Faster implementation of the "
                 "filter from Quennick]");
    EXPECT_EQ(FilterDef.inst_data_size, kHost64 ? 57 : 37);
    EXPECT_EQ(FilterDef.next, nullptr);
    EXPECT_EQ(FilterDef.prev, nullptr);
    EXPECT_EQ(FilterDef.module, nullptr);
    EXPECT_EQ(FilterDef.private_data, nullptr);
    EXPECT_EQ(FilterDef.deinitProc, nullptr);
    EXPECT_EQ(FilterDef.paramProc, nullptr);
    EXPECT_EQ(FilterDef.serializeProc, nullptr);
    EXPECT_EQ(FilterDef.deserializeProc, nullptr);
    EXPECT_EQ(FilterDef.copyProc, nullptr);
    EXPECT_EQ(FilterDef.script_obj, &ScriptObj);
}

// Looks a name up the way the host's script language walks a filter's table.
const ScriptFunctionDef* Lookup(const CScriptObject* obj, const char* name, int* entries) {
    *entries = 0;
    // The walk goes on after a match so that entries counts the whole table; of duplicate names
    // the first one is returned.
    const ScriptFunctionDef* found = nullptr;
    // A null func_ptr ends the table. It is tested before the name is read because the closing
    // entry's name is null too, and strcmp must not get that.
    for (const ScriptFunctionDef* f = obj->func_list; f->func_ptr; ++f) {
        ++*entries;
        if (std::strcmp(f->name, name) == 0 && !found) found = f;
    }
    return found;
}

TEST(Host, ScriptTableOffersConfigAlone) {
    const CScriptObject* obj = FilterDef.script_obj;
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->Lookup, nullptr);
    EXPECT_EQ(obj->obj_list, nullptr);
    int entries = 0;
    const ScriptFunctionDef* config = Lookup(obj, "Config", &entries);
    ASSERT_NE(config, nullptr);
    EXPECT_STREQ(config->arg_list, "0iii");
    EXPECT_EQ(entries, 1);
    // With one real entry, index 1 is the closing one, which stops Lookup and must therefore be
    // present.
    EXPECT_EQ(obj->func_list[1].func_ptr, nullptr);
    EXPECT_EQ(obj->func_list[1].name, nullptr);
    EXPECT_EQ(obj->func_list[1].arg_list, nullptr);
    // strcmp matches whole names and case, so neither a lower-case spelling nor a longer name
    // finds the entry.
    EXPECT_EQ(Lookup(obj, "config", &entries), nullptr);
    EXPECT_EQ(Lookup(obj, "Configure", &entries), nullptr);
}

}  // namespace
