// The frame callbacks: FilterStart prepares the working buffers, FilterRun hands one frame to the
// engine's SmoothFrame with the instance's parameters, FilterEnd releases the buffers.
#pragma once

#include <cstddef>

#include "vdf/vdfilter.h"

// Returns 0; 1 when the buffers for the destination's size cannot be had (nothing is kept then).
int VDCALL FilterStart(FilterActivation* fa, const FilterFunctions* ff);
// Returns 0. Without buffers for the frame's size, a non-empty frame passes through: blue, green and
// red are copied. A destination of another size than the source is not written.
int VDCALL FilterRun(const FilterActivation* fa, const FilterFunctions* ff);
// Returns 0.
int VDCALL FilterEnd(FilterActivation* fa, const FilterFunctions* ff);

// Where the working buffers come from and go back to: std::malloc and std::free unless replaced.
// For tests that need an allocation to fail; not part of the plug-in's exported interface. Null
// arguments restore the defaults.
typedef void* (*TBufferAllocProc)(size_t bytes);
typedef void (*TBufferFreeProc)(void* block);
void SetBufferAllocator(TBufferAllocProc alloc, TBufferFreeProc release);
