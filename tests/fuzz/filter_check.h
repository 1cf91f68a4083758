// One hostile host session, driven from arbitrary bytes: any three script numbers, a small frame of
// any geometry, the host's MMX answer, the engine's kernel set and the pixels. Shared by the
// libFuzzer target and by the corpus replay that runs in every build.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Input layout, little-endian; missing bytes read as 0:
//   0..3   script argument 0 (diameter)      4..7  script argument 1 (threshold)
//   8..11  script argument 2 (interlaced)
//   12     width:  byte % 44 - 2 (-2 .. 41), times 8 with flag 0x20
//   13     height: byte % 28 - 2 (-2 .. 25); cut so that a frame has at most kMaxCheckPixels pixels
//   14     source modulo, byte % 16        15  destination modulo, byte % 16
//   16     flags: 0x01 the host reports MMX; 0x02 source and destination share memory;
//          0x0C kernel ceiling (0: none, then SSE2, MMX, plain C++); 0x10 the kernels in use
//          through their per-pixel path too; 0x20 wide frame; 0xC0 which of FilterStart's three
//          allocations fails (0: none)
//   17     length limit for the text callbacks, byte % 64
//   18..   pixel bytes (blue, green, red, fourth), repeated to fill the source frame
constexpr size_t kCheckHeaderBytes = 18;
constexpr int32_t kMaxCheckPixels = 672;

// Runs FilterInit, ScriptConfig, the text callbacks, FilterStart, FilterRun and FilterEnd on the
// input and checks every result: guard bytes, row padding and fourth bytes intact, the source
// unchanged, the frame equal to the per-pixel reference path (or, after a failed allocation, the
// source's blue, green and red), the x87 unit free afterwards.
// Returns an empty string when all holds, else what failed.
std::string CheckFilterInput(const uint8_t* data, size_t size);
