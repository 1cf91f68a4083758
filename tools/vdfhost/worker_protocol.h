// Between the Linux front end and vdfhost.exe's worker under wine: the front end writes a request on
// the worker's standard input, then frames; the worker answers each frame with the filtered one on its
// standard output, in order. A frame is W*H*4 bytes (blue, green, red, the fourth byte; top row
// first, rows without padding). The end of the input at a frame boundary ends the run; the worker
// says what went wrong on its standard error, as one line, and exits with status 2.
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
    int w = 0, h = 0, modulo = 0;
};

std::vector<uint8_t> EncodeWorkerRequest(const WorkerRequest& request);

// Reads a request through read (which fills exactly the bytes asked for, or returns false at the
// end); throws HostError for anything that is not one.
WorkerRequest DecodeWorkerRequest(const std::function<bool(void* data, size_t size)>& read);
