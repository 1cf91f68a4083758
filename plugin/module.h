// The two exported module entries and the static filter definition they register.
#pragma once

#include "vdf/vdfilter.h"

extern FilterDefinition FilterDef;
extern const TCScriptObject ScriptObj;
extern const ScriptFunctionDef ScriptFunctions[2];
extern FilterDefinition* FilterHandle;  // what addFilter returned; null when not registered

extern "C" {
int VDCALL VirtualdubFilterModuleInit2(FilterModule* module, const FilterFunctions* functions, int& vdfd_ver,
                                       int& vdfd_compat);
void VDCALL VirtualdubFilterModuleDeinit(FilterModule* module, const FilterFunctions* functions);
}
