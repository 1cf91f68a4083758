#include "plugin/module.h"

#include "plugin/filter_data.h"
#include "plugin/frame_callbacks.h"
#include "plugin/script.h"
#include "plugin/config.h"

namespace {
constexpr int kInterfaceVersion = 8;
constexpr int kInterfaceCompatible = 4;  // the oldest interface version we still work with
}  // namespace

const ScriptFunctionDef ScriptFunctions[2] = {
    {.func_ptr = ScriptConfig, .name = "Config", .arg_list = "0iii"},
    {.func_ptr = nullptr, .name = nullptr, .arg_list = nullptr},  // the end of the table
};

const TCScriptObject ScriptObj = {
    .Lookup = nullptr,
    .func_list = ScriptFunctions,
    .obj_list = nullptr,
};

// The host keeps a pointer to this table for as long as the library is loaded; nothing here writes it.
// Every field is named, in the record's order, so a line out of place does not compile.
FilterDefinition FilterDef = {
    .next = nullptr,
    .prev = nullptr,
    .module = nullptr,
    .name = "Chromelt",
    .desc = "Smooth/blur chroma information while preserving structure. [Faster implementation of the filter "
            "from Quennick]",
    .maker = "Vostrel",
    .private_data = nullptr,
    .inst_data_size = sizeof(TFilterData),
    .initProc = FilterInit,
    .deinitProc = nullptr,  // nothing to do when the host deletes an instance
    .runProc = FilterRun,
    .paramProc = nullptr,  // the frame keeps its size and format
    .configProc = FilterConfig,
    .stringProc = FilterString,
    .startProc = FilterStart,
    .endProc = FilterEnd,
    .script_obj = &ScriptObj,
    .fssProc = FilterScriptString,
    .stringProc2 = FilterString2,
    .serializeProc = nullptr,  // settings persist through the script line only
    .deserializeProc = nullptr,
    .copyProc = nullptr,
};

FilterDefinition* FilterHandle = nullptr;

extern "C" int VDCALL VirtualdubFilterModuleInit2(FilterModule* module, const FilterFunctions* functions,
                                                  int& vdfd_ver, int& vdfd_compat) {
    FilterHandle = nullptr;
    FilterHandle = functions->addFilter(module, &FilterDef, sizeof(FilterDefinition));
    if (!FilterHandle) return 1;
    vdfd_ver = kInterfaceVersion;
    vdfd_compat = kInterfaceCompatible;
    return 0;
}

extern "C" void VDCALL VirtualdubFilterModuleDeinit(FilterModule*, const FilterFunctions* functions) {
    // After a failed registration there is nothing to take back.
    if (FilterHandle) functions->removeFilter(FilterHandle);
}
