// The Linux front end's workers: vdfhost.exe worker processes under wine, one per --jobs, each with
// one instance of the filter, and the one frame loop that hands them the frames of a source in
// turn (frame n to worker n mod J) and passes what comes back to a sink in frame order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/vdfhost/progress.h"
#include "tools/vdfhost/worker_protocol.h"

// How a worker is started: the wine loader and vdfhost.exe, from the environment (VDFHOST_WINE,
// VDFHOST_WORKER_EXE), or, started by the wrapper tools/vdfhost/vdfhost (VDFHOST_WRAPPER), from
// the wrapper run again with the command's arguments to get wine ready; throws HostError when unusable.
struct WorkerProgram {
    std::string loader;
    std::string exe;
    static WorkerProgram FromEnvironment(const std::vector<std::string>& args);
};

// The path wine loads a Linux file by (its Z: drive), or "" when the name holds a character a
// Windows path cannot carry.
std::string WindowsPath(const std::string& linuxPath);

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The next frame into frame (W*H*4 bytes); false after the last one.
    virtual bool Next(uint8_t* frame) = 0;
    // Whether anything follows the frames read so far.
    virtual bool MoreAfter() { return false; }
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    // Each frame's output in frame order, with the filter's own time on it.
    virtual void Put(const uint8_t* frame, size_t size, uint64_t filterNanoseconds) = 0;
};

// Runs every frame of source through jobs workers into sink; at most limit frames (-1: all).
// Returns the frames done, and whether the source held more than limit. Throws HostError; a
// worker's own failure it has said itself (on standard error), which the error marks as said.
struct LoopResult {
    long long frames = 0;
    bool cut = false;
    WorkerHello hello;  // the first worker's
};
LoopResult RunFrames(const WorkerProgram& program, const WorkerRequest& request, int jobs, FrameSource& source,
                     FrameSink& sink, long long limit, Progress& progress);

// vdfhost.exe itself on a command of its own (info, bench, config), as a child with this process's
// standard input and output: what it says on standard error comes through until it ends (a helper
// of wine's that holds that pipe longer holds it alone), the stop signals sent to this process go
// on to it, and its status is this command's (ended by a signal, this process ends by the same).
// Status 255 with nothing said is wine failing to start it, said in a line.
int PassToProgram(const WorkerProgram& program, const std::vector<std::string>& args);

// Thrown when the failure has been said already (by a worker): the command ends with status 2 and
// no line of its own.
struct AlreadySaid {};
