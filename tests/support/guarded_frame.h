// A frame of 32-bit pixels inside guard bytes: w by h pixels, each row followed by modulo bytes.
// Under AddressSanitizer the guards can be poisoned while the filter runs, so that a read of them
// stops the run too; otherwise Guarded() tells whether they kept their value.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/random.h"

#if defined(__SANITIZE_ADDRESS__)
#define CHROMELT_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHROMELT_TEST_ASAN 1
#endif
#endif
#ifdef CHROMELT_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

struct TGuardedFrame {
    static constexpr size_t kGuard = 64;  // more than the widest vector load
    static constexpr uint8_t kGuardByte = 0xE7;

    int32_t w, h, modulo;
    size_t rowBytes, frameBytes;
    std::vector<uint8_t> bytes;

    // The pixels and the row padding random from seed (or all zero for seed 0).
    TGuardedFrame(int32_t width, int32_t height, int32_t rowPadding, uint32_t seed = 0)
        : w(width), h(height), modulo(rowPadding),
          rowBytes(4 * size_t(std::max(width, 0)) + size_t(rowPadding)),
          frameBytes(size_t(std::max(height, 0)) * rowBytes), bytes(frameBytes + 2 * kGuard, kGuardByte) {
        if (seed) {
            TRandom random(seed);
            for (size_t k = 0; k < frameBytes; ++k) Frame()[k] = uint8_t(random.Next());
        } else {
            std::fill_n(Frame(), frameBytes, 0);
        }
    }
    TGuardedFrame(const TGuardedFrame& other) = default;
    TGuardedFrame& operator=(const TGuardedFrame&) = delete;

    uint8_t* Frame() { return bytes.data() + kGuard; }
    uint8_t* Pixel(int32_t y, int32_t x) { return Frame() + size_t(y) * rowBytes + 4 * size_t(x); }
    // Blue, green and red of every pixel, row after row.
    std::vector<uint8_t> Rgb() {
        std::vector<uint8_t> rgb;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) rgb.insert(rgb.end(), Pixel(y, x), Pixel(y, x) + 3);
        return rgb;
    }
    // Everything but blue, green and red: the fourth bytes, the row padding, the guards.
    std::vector<uint8_t> Rest() {
        std::vector<uint8_t> rest = bytes;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) std::fill_n(rest.begin() + (Pixel(y, x) - bytes.data()), 3, 0);
        return rest;
    }
    bool Guarded() const {
        auto intact = [](const uint8_t* p) {
            return std::all_of(p, p + kGuard, [](uint8_t b) { return b == kGuardByte; });
        };
        return intact(bytes.data()) && intact(bytes.data() + kGuard + frameBytes);
    }
    void Poison() {
#ifdef CHROMELT_TEST_ASAN
        ASAN_POISON_MEMORY_REGION(bytes.data(), kGuard);
        ASAN_POISON_MEMORY_REGION(Frame() + frameBytes, kGuard);
#endif
    }
    void Unpoison() {
#ifdef CHROMELT_TEST_ASAN
        ASAN_UNPOISON_MEMORY_REGION(bytes.data(), kGuard);
        ASAN_UNPOISON_MEMORY_REGION(Frame() + frameBytes, kGuard);
#endif
    }
};
