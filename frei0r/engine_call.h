// What the frei0r front-end needs of the engine: working buffers for one frame size, taken once,
// and one call that smooths a frame of that size in place.
#pragma once

#include <cstdint>

struct TFrameWork;

// Null when the buffers cannot be had (or the size is more than the engine takes); a null work
// has nothing to release.
TFrameWork* AllocateFrameWork(uint32_t width, uint32_t height);
void ReleaseFrameWork(TFrameWork* work);
inline bool HasFrameWork(const TFrameWork* work) { return work != nullptr; }

// Smooths the width x height BGRx frame at bgra (rows of 4 * width bytes, no gap) in place with the
// similarity test of a VirtualDub host that reports MMX; the fourth bytes are left as they are.
void SmoothFrameInPlace(TFrameWork* work, int32_t diameter, int32_t threshold, bool interlaced, uint8_t* bgra,
                        uint32_t width, uint32_t height);
