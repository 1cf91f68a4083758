/*
 * Moves pixels between top-down pictures and a bottom-up frame, with PictureRow doing the flip for
 * Load, PrepareOutput and Store.
 */
#include "tools/vdfhost/frame.h"

#include <cstring>

HostFrame::HostFrame(int w, int h, int modulo, bool withPixels) : w_(w), h_(h), pitch_(w * 4 + modulo) {
    // Widened before multiplying, so a large frame's byte count does not overflow int.
    if (withPixels) pixels_.assign(static_cast<size_t>(pitch_) * h, 0);
    record_.bitmap.data = pixels_.data();
    record_.bitmap.w = w;
    record_.bitmap.h = h;
    record_.bitmap.pitch = pitch_;
    record_.bitmap.modulo = modulo;
}

// With h_ 3, row 0 starts at 2 * pitch_ and row 2 at 0. It addresses pixels_, not
// record_.bitmap.data, so PointAt does not redirect Load or Store.
uint8_t* HostFrame::PictureRow(int y) { return pixels_.data() + static_cast<size_t>(h_ - 1 - y) * pitch_; }

const uint8_t* HostFrame::PictureRow(int y) const {
    return pixels_.data() + static_cast<size_t>(h_ - 1 - y) * pitch_;
}

void HostFrame::Load(const uint8_t* picture) {
    // Leaves out the modulo bytes, so the padding is never written.
    const size_t row = static_cast<size_t>(w_) * 4;
    for (int y = 0; y < h_; ++y) std::memcpy(PictureRow(y), picture + y * row, row);
}

void HostFrame::PrepareOutput(const uint8_t* picture) {
    const size_t row = static_cast<size_t>(w_) * 4;
    for (int y = 0; y < h_; ++y) {
        uint8_t* out = PictureRow(y);
        const uint8_t* in = picture + y * row;
        for (size_t k = 0; k < row; k += 4) {
            uint32_t pixel;
            // memcpy reads the pixel without requiring the picture to be aligned for uint32_t.
            std::memcpy(&pixel, in + k, 4);
            pixel &= 0xFF000000u;  // bytes in memory: blue, green, red, fourth (little-endian)
            std::memcpy(out + k, &pixel, 4);
        }
    }
}

void HostFrame::Store(uint8_t* picture) const {
    const size_t row = static_cast<size_t>(w_) * 4;
    for (int y = 0; y < h_; ++y) std::memcpy(picture + y * row, PictureRow(y), row);
}

void LoadFrames(const uint8_t* picture, HostFrame& src, HostFrame& dst) {
    src.Load(picture);
    dst.PrepareOutput(picture);
}
