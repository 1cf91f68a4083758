// The engine called in-process on a frame, as the expected picture of the frei0r tests.
#pragma once

#include <cstdint>
#include <vector>

// A setting of the VirtualDub dialog.
struct TDialogSettings {
    int32_t diameter;
    int32_t threshold;
    bool interlaced;
};

// The engine's picture of the w x h BGRx frame `in` with the similarity test of a host that
// reports MMX, written into a frame of its own; the fourth bytes of the result are zero.
std::vector<uint32_t> EnginePicture(const std::vector<uint32_t>& in, uint32_t w, uint32_t h, const TDialogSettings& s);
