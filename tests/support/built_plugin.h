// The built Chromelt.vdf beside the test programs, loaded and registered the way VirtualDub does.
#pragma once

#include <windows.h>

#include "vdf/vdfilter.h"

namespace built_plugin {

// Loads it once; null when it cannot be loaded.
HMODULE Load();

// Registers the filter with a fake host for module (whose hInstModule is set to dll) and copies the
// definition into the host's own record, which leads to module as the host's does. False on failure.
bool Register(HMODULE dll, FilterModule* module, FilterDefinition* definition);

// The fake host's services: registration, and MMX reported as enabled.
const FilterFunctions* Host();

}  // namespace built_plugin
