// A filter plug-in loaded the way VirtualDub loads one, and instances of its filters driven through
// the definition's callbacks in VirtualDub's order: init, script lines, start, frames, end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "vdf/vdfilter.h"

// What the host's isMMXEnabled reports: the processor's answer unless switched off.
void SetHostMMX(bool enabled);
bool ProcessorHasMMX();

// The SSE control and status register (MXCSR) the host's thread holds when it calls runProc, as a
// host that runs with floating-point settings of its own does (--mxcsr); -1, the default, leaves
// vdfhost's own. vdfhost's own state comes back after each call. A plug-in runs on its host's
// thread and must leave that state as it found it: a runProc that returns with another MXCSR
// (sticky flags included) or x87 control word than it was given is an error.
void SetHostMxcsr(int32_t mxcsr);
bool ProcessorHasSSE();

class Plugin {
public:
    // Loads the library, calls its VirtualdubFilterModuleInit2 and keeps the filters it registers.
    // Messages name it as shown (default: the path).
    explicit Plugin(const std::string& path, const std::string& shown = "");
    ~Plugin();
    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    // The registered filter of that name, or the first one for an empty name.
    FilterDefinition& Filter(const std::string& name);

    const std::string& path() const { return path_; }
    int version() const { return version_; }
    int compatible() const { return compatible_; }
    const FilterFunctions* functions() const;

private:
    friend struct PluginHost;
    void Unload();  // the deinit entry when init succeeded, then the library itself

    std::string path_;
    void* library_ = nullptr;
    FilterModule module_{};
    std::vector<std::unique_ptr<FilterDefinition>> filters_;
    int version_ = 0;
    int compatible_ = 0;
    bool initialised_ = false;
    bool outOfMemory_ = false;  // addFilter could not keep a definition
};

class FilterInstance {
public:
    // Allocates inst_data_size bytes of instance data and calls initProc.
    FilterInstance(Plugin& plugin, FilterDefinition& filter);
    ~FilterInstance();
    FilterInstance(const FilterInstance&) = delete;
    FilterInstance& operator=(const FilterInstance&) = delete;

    // Runs one script line for this instance: the function looked up by name in the filter's
    // script table, its signature checked against the arguments.
    void RunScript(const std::string& line);

    std::string Description();  // stringProc2, or stringProc
    std::string ScriptLine();   // fssProc; empty when the filter writes none

    void Start(VFBitmap* src, VFBitmap* dst);  // startProc; throws when it fails
    void Run();                                // runProc on the bitmaps given to Start
    void End();                                // endProc, once after a successful Start

    FilterActivation& activation() { return record_.fa; }
    FilterDefinition& filter() { return filter_; }
    const FilterFunctions* functions() const { return plugin_.functions(); }
    const char* name() const;

private:
    void Check(int result);  // throws for a runProc result other than 0

    struct Record {
        FilterActivation fa;
        uint8_t hostTail[64];  // zero, for plug-ins that read more of the host's record
    };

    Plugin& plugin_;
    FilterDefinition& filter_;
    std::vector<uint8_t> data_;
    Record record_{};
    bool started_ = false;
};
