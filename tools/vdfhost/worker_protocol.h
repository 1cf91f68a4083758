// Between the Linux front end and vdfhost.exe's worker under wine. The front end writes a request on
// the worker's standard input; the worker loads the plug-in and answers with a hello (the filter's
// name and settings). The frames lie in a file of shared memory that both map, in slots of W*H*4
// bytes (blue, green, red, the fourth byte; top row first, rows without padding): the front end
// writes a frame into a slot and then the slot's number on the pipe; the worker filters it, puts the
// output into the same slot and answers with the slot's number and the filter's time, in the order
// the frames came. The end of the input at a message boundary ends the run; the worker says what
// went wrong on its standard error, as one line, and exits with status 2.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct WorkerRequest {
    std::string plugin;      // the path the worker loads (a Windows path)
    std::string pluginName;  // the plug-in as messages name it (the user's path)
    std::string filter;
    std::vector<std::string> scripts;
    bool noMmx = false;
    bool memory = false;
    bool alone = false;  // each frame filtered with nothing beside it (bench's timing)
    int w = 0, h = 0, modulo = 0;
    int mxcsr = -1;      // the host's MXCSR for every frame, -1: the worker's own
    std::string frames;  // the shared memory's file (a Windows path)
    int slots = 1;       // frames it holds
};

std::vector<uint8_t> EncodeWorkerRequest(const WorkerRequest& request);

// Reads a request through read (which fills exactly the bytes asked for, or returns false at the
// end); throws HostError for anything that is not one.
WorkerRequest DecodeWorkerRequest(const std::function<bool(void* data, size_t size)>& read);

// What the worker says once the plug-in is loaded and configured.
struct WorkerHello {
    std::string filter;  // its name and settings, as bench shows them
    bool mmx = false;    // whether the host reports MMX to it
};
std::vector<uint8_t> EncodeWorkerHello(const WorkerHello& hello);
WorkerHello DecodeWorkerHello(const std::function<bool(void* data, size_t size)>& read);

// A frame's message each way: the slot to filter; the slot filtered and the filter's own time on it.
constexpr size_t kFrameMessageBytes = 4, kFrameAnswerBytes = 12;
void EncodeFrameMessage(uint32_t slot, uint8_t out[kFrameMessageBytes]);
uint32_t DecodeFrameMessage(const uint8_t in[kFrameMessageBytes], int slots);
void EncodeFrameAnswer(uint32_t slot, uint64_t nanoseconds, uint8_t out[kFrameAnswerBytes]);
uint32_t DecodeFrameAnswer(const uint8_t in[kFrameAnswerBytes], int slots, uint64_t& nanoseconds);
