// A guarded frame as the host hands it over: a VFBitmap that points at its pixels.
#pragma once

#include "tests/support/guarded_frame.h"
#include "vdf/vdfilter.h"

struct THostFrame : TGuardedFrame {
    VFBitmap bitmap{};

    THostFrame(int32_t width, int32_t height, int32_t rowPadding, uint32_t seed = 0)
        : TGuardedFrame(width, height, rowPadding, seed) {
        Rebind();
    }
    THostFrame(const THostFrame& other) : TGuardedFrame(other) { Rebind(); }
    THostFrame& operator=(const THostFrame&) = delete;

private:
    void Rebind() {
        bitmap.data = Frame();
        bitmap.w = w;
        bitmap.h = h;
        bitmap.pitch = static_cast<int32_t>(rowBytes);
        bitmap.modulo = modulo;
    }
};
