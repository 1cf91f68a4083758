/*
 * Loads the plug-in from the program's own directory and plays the host for it. During Register
 * the plug-in's init entry calls Add, which notes the definition in a shared variable for Register
 * to copy out.
 */
#include "tests/support/built_plugin.h"

#include <string>

namespace built_plugin {
namespace {

FilterDefinition* registered = nullptr;
FilterDefinition handle{};

FilterDefinition* VDCALL Add(FilterModule*, FilterDefinition* definition, int) {
    registered = definition;
    return &handle;
}
void VDCALL Remove(FilterDefinition*) {}
bool VDCALL Yes() { return true; }

const FilterFunctions kHost{Add, Remove, Yes, Yes};

}  // namespace

HMODULE Load() {
    // Runs on the first call only; a failed load is remembered as null and not tried again.
    static HMODULE dll = [] {
        char path[MAX_PATH];
        std::string dir(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
        // Keeps the last separator, so the file name can be appended directly.
        dir.resize(dir.find_last_of("\\/") + 1);
        return LoadLibraryA((dir + "Chromelt.vdf").c_str());
    }();
    return dll;
}

bool Register(HMODULE dll, FilterModule* module, FilterDefinition* definition) {
    if (!dll) return false;
    typedef int(VDCALL * InitEntry)(FilterModule*, const FilterFunctions*, int&, int&);
    auto init = reinterpret_cast<InitEntry>(reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleInit2")));
    module->hInstModule = dll;
    // Cleared first, so a definition left from an earlier call cannot pass for this one.
    registered = nullptr;
    int ver = 0, compat = 0;
    if (!init || init(module, &kHost, ver, compat) != 0 || !registered) return false;
    *definition = *registered;
    // Must follow the copy, which would overwrite it.
    definition->module = module;
    return true;
}

const FilterFunctions* Host() { return &kHost; }

}  // namespace built_plugin
