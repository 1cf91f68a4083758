// vdfhost run: the filter on one picture, or on a stream of raw frames through a pipeline in which
// reading, filtering (by one or more instances, each on its own thread) and writing overlap.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/vdfhost/options.h"
#include "tools/vdfhost/progress.h"
#include "tools/vdfhost/session.h"

int RunCommand(const Options& o);

// The raw pipeline's two ends: where each frame's picture comes from (o.rawW x o.rawH, top row
// first, rows without padding) and where its output goes.
class FrameEnds {
public:
    virtual ~FrameEnds() = default;
    // The bytes of each slot's buffer, made before the first frame (0: the ends keep the pictures).
    virtual size_t BufferBytes() const = 0;
    // The next frame's picture, read into buffer or where it lies already; nullptr after the last.
    // tag goes with the frame to Place and Put.
    virtual const uint8_t* Next(std::vector<uint8_t>& buffer, uint32_t& tag) = 0;
    // Whether the input holds more than the frames read so far (for --frames).
    virtual bool MoreAfter() { return false; }
    // Where the frame's output picture goes: into buffer (as Next left it), or a place of its own.
    virtual uint8_t* Place(std::vector<uint8_t>& buffer, uint32_t tag) = 0;
    // The output picture, in frame order, with the filter's own time on the frame.
    virtual void Put(const uint8_t* picture, uint32_t tag, uint64_t nanoseconds) = 0;
};

// The memory blocks the pipeline holds with o.jobs instances and slots frames on their way (0: as
// many as keep every part busy), each slot's buffer bufferBytes (0: the ends keep the pictures),
// for the address-space check.
std::vector<uint64_t> PipelineBlocks(const Options& o, uint64_t bufferBytes, int slots = 0);

// Every frame of ends through o.jobs instances of the session's filter (the first its own), frame n
// by instance n mod o.jobs, at most slots frames on their way (0: as many as keep every part busy;
// 1: each frame read, filtered and written before the next, so that nothing runs beside the filter);
// returns the frames done, cut whether --frames left some in the input.
long long RunPipeline(const Options& o, Session& s, FrameEnds& ends, Progress& progress, bool& cut, int slots = 0);
