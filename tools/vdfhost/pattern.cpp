#include "tools/vdfhost/pattern.h"

#include <algorithm>
#include <cstdint>

namespace {

struct Rgb {
    int r, g, b;
};

uint32_t Hash(uint32_t x, uint32_t y, uint32_t salt) {
    uint32_t v = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u ^ salt * 0xC2B2AE3Du;
    v ^= v >> 15;
    v *= 0x2C1B3C6Du;
    v ^= v >> 12;
    v *= 0x297A2D39u;
    v ^= v >> 15;
    return v;
}

// A value from -amplitude to amplitude.
int Noise(uint32_t x, uint32_t y, uint32_t salt, int amplitude) {
    return static_cast<int>(Hash(x, y, salt) % static_cast<uint32_t>(2 * amplitude + 1)) - amplitude;
}

bool InDisc(int64_t x, int64_t y, int64_t cx, int64_t cy, int64_t r) {
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
}

// The picture without noise, laid out on 1024 by 1024 units whatever the pixel size (u across,
// v down); features that must stay one pixel wide use the pixel coordinates.
Rgb Scene(int x, int y, int w, int h) {
    const int64_t u = static_cast<int64_t>(x) * 1024 / w;
    const int64_t v = static_cast<int64_t>(y) * 1024 / h;
    // The discs stay round: their radii are measured in units of the picture's height.
    const int64_t uy = static_cast<int64_t>(x) * 1024 / h;
    const int64_t aspect = static_cast<int64_t>(w) * 1024 / h;  // the width in height units

    // Fine luma detail: one-pixel lines and a checkerboard in neutral grey, no chroma of their own.
    if (u >= 520 && u < 640 && v >= 560 && v < 900) {
        if (v < 680) return (x & 1) ? Rgb{235, 235, 235} : Rgb{30, 30, 30};
        if (v < 800) return (y & 1) ? Rgb{220, 220, 220} : Rgb{50, 50, 50};
        return ((x >> 1) ^ (y >> 1)) & 1 ? Rgb{200, 200, 200} : Rgb{70, 70, 70};
    }
    // Narrow stripes of strongly different colours: edges every few pixels that must stay sharp.
    if (u >= 70 && u < 460 && v >= 700 && v < 900) {
        int band = static_cast<int>((u - 70) / 24);
        static const Rgb kStripes[4] = {{210, 40, 170}, {40, 190, 200}, {240, 150, 30}, {60, 60, 200}};
        return kStripes[band % 4];
    }
    if (InDisc(uy, v, aspect * 28 / 100, 380, 190)) return {205, 45, 40};    // red disc
    if (InDisc(uy, v, aspect * 72 / 100, 720, 140)) return {235, 205, 40};   // yellow disc
    if (u >= 560 && u < 880 && v >= 110 && v < 450) {                        // green block with a hole
        if (InDisc(uy, v, aspect * 72 / 100, 280, 70)) return {120, 60, 170};
        return {45, 165, 70};
    }
    // A thin diagonal line of saturated colour over the background.
    int64_t d = (u - v) - 40;
    if (d >= -4 && d <= 4 && v < 640) return {250, 110, 20};

    // Background: a smooth colour gradient across and down.
    return {static_cast<int>(70 + 140 * u / 1024), static_cast<int>(95 + 70 * v / 1024),
            static_cast<int>(205 - 150 * u / 1024)};
}

uint8_t Clamp(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v))); }

}  // namespace

Picture MakePattern(int w, int h) {
    Picture picture;
    picture.w = w;
    picture.h = h;
    picture.bgra.resize(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            Rgb c = Scene(x, y, w, h);
            // Chroma noise as video carries it: blotches of 2 by 2 pixels with a little per-pixel
            // grain, along I and Q only, so the luma of the scene stays as drawn.
            int ni = Noise(static_cast<uint32_t>(x) / 2, static_cast<uint32_t>(y) / 2, 1, 18) +
                     Noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 2, 4);
            int nq = Noise(static_cast<uint32_t>(x) / 2, static_cast<uint32_t>(y) / 2, 3, 14) +
                     Noise(static_cast<uint32_t>(x), static_cast<uint32_t>(y), 4, 4);
            int dr = (62652 * ni + 40698 * nq) / 65536;
            int dg = (-17826 * ni - 42402 * nq) / 65536;
            int db = (-72417 * ni + 111542 * nq) / 65536;
            uint8_t* p = &picture.bgra[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = Clamp(c.b + db);
            p[1] = Clamp(c.g + dg);
            p[2] = Clamp(c.r + dr);
            p[3] = 255;
        }
    }
    return picture;
}
