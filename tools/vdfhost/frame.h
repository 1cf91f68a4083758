// Frames as VirtualDub hands them to a filter: 32-bit pixels (blue, green, red, a fourth byte),
// bottom-up, so the first row in memory is the bottom row of the picture, each row followed by
// modulo bytes of padding.
#pragma once

#include <cstdint>
#include <vector>

#include "vdf/vdfilter.h"

class HostFrame {
public:
    // withPixels false: a record only, for PointAt.
    HostFrame(int w, int h, int modulo, bool withPixels = true);
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

    VFBitmap* bitmap() { return &record_.bitmap; }
    // Points this frame's record at the pixels of another frame of the same size and padding, as
    // a host does that hands a filter a different buffer for each frame.
    void PointAt(HostFrame& pixels) { record_.bitmap.data = pixels.pixels_.data(); }
    int w() const { return w_; }
    int h() const { return h_; }

    // The picture's row y (0 at the top) in memory.
    uint8_t* PictureRow(int y);
    const uint8_t* PictureRow(int y) const;

    // Copies a top-down picture of this frame's size (4 bytes a pixel, rows without gaps) in.
    void Load(const uint8_t* picture);
    // The output frame before the filter runs: red, green and blue cleared, the fourth byte of every
    // pixel taken from the input picture (filters leave it alone, so it reaches the output as it came).
    void PrepareOutput(const uint8_t* picture);
    // Copies the frame out as a top-down picture.
    void Store(uint8_t* picture) const;

private:
    // Room after the fields we declare, kept zero, for plug-ins that read more of the host's record.
    struct Record {
        VFBitmap bitmap;
        uint8_t hostTail[64];
    };

    int w_, h_, pitch_;
    std::vector<uint8_t> pixels_;
    Record record_{};
};

// The first part of the per-frame step that run and config's preview share: a top-down picture into
// the source frame, and the output frame prepared from it.
void LoadFrames(const uint8_t* picture, HostFrame& src, HostFrame& dst);
