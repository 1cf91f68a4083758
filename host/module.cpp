#include "host/module.h"

#include "engine/filter_data.h"
#include "engine/pipeline.h"
#include "host/script.h"
#include "ui/config.h"

namespace {
constexpr int kInterfaceVersion = 8;
constexpr int kInterfaceCompatible = 4;  // the oldest interface version we still work with
constexpr int kInstanceDataSize = 37;    // sizeof(TFilterData), checked where the record is declared
}  // namespace

const ScriptFunctionDef ScriptFunctions[2] = {
    {ScriptConfig, "Config", "0iii"},
    {nullptr, nullptr, nullptr},
};

const TCScriptObject ScriptObj = {
    nullptr,          // Lookup
    ScriptFunctions,  // func_list
    nullptr,          // obj_list
};

// The host keeps a pointer to this table for as long as the library is loaded; nothing here writes it.
FilterDefinition FilterDef = {
    nullptr,     // next
    nullptr,     // prev
    nullptr,     // module
    "Chromelt",  // name
    "Smooth/blur chroma information while preserving structure. [Faster implementation of the filter from "
    "Quennick]",        // desc
    "Vostrel",          // maker
    nullptr,            // private_data
    kInstanceDataSize,  // inst_data_size
    FilterInit,         // initProc
    nullptr,            // deinitProc: nothing to do when the host deletes an instance
    FilterRun,          // runProc
    nullptr,            // paramProc: the frame keeps its size and format
    FilterConfig,       // configProc
    FilterString,       // stringProc
    FilterStart,        // startProc
    FilterEnd,          // endProc
    &ScriptObj,         // script_obj
    FilterScriptString, // fssProc
    FilterString2,      // stringProc2
    nullptr,            // serializeProc: settings persist through the script line only
    nullptr,            // deserializeProc
    nullptr,            // copyProc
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
