// A plug-in with one instance of its filter, after the script lines: what every command but
// pattern starts from.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tools/vdfhost/options.h"
#include "tools/vdfhost/plugin.h"

// A new instance of the filter with the command's script lines run on it.
inline std::unique_ptr<FilterInstance> ConfiguredInstance(Plugin& plugin, FilterDefinition& filter, const Options& o) {
    auto instance = std::make_unique<FilterInstance>(plugin, filter);
    for (const std::string& line : o.scripts) instance->RunScript(line);
    return instance;
}

struct Session {
    explicit Session(const Options& o) : plugin(o.positional[0], o.pluginName), filter(&plugin.Filter(o.filter)) {
        instance = ConfiguredInstance(plugin, *filter, o);
    }
    Plugin plugin;
    FilterDefinition* filter;
    std::unique_ptr<FilterInstance> instance;
};

// Ends the instance's run of frames when the frames it was started on go out of scope, also on the
// way out of a failure.
struct StartedRun {
    StartedRun(FilterInstance& instance, VFBitmap* src, VFBitmap* dst) : instance(instance) { instance.Start(src, dst); }
    ~StartedRun() { instance.End(); }
    FilterInstance& instance;
};
