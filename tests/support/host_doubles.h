// Stand-ins for what a host hands the filter, shared by test programs: a preview object that counts
// the filter's calls, and a padded frame wide enough for the fast row drivers.
#pragma once

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "host/vdfilter.h"

#ifdef _WIN32
#include <windows.h>

#include <initializer_list>
#endif

// Toggle and RedoFrame are counted; InitButton, which the dialog calls once it stands, runs what the
// test gives it (on Windows: posting the dialog the user's clicks, the last of them closing it).
class TCountingPreview : public IFilterPreview {
public:
    void HostSlot0() override {}
    void HostSlot1() override {}
    void HostSlot2() override {}
    void Toggle(VDWindow) override { ++toggles; }
    void HostSlot4() override {}
    void RedoFrame() override { ++redraws; }
    void HostSlot6() override {}
    void HostSlot7() override {}
    void InitButton(VDWindow button) override {
        if (onInitButton) onInitButton(button);
    }

    std::function<void(VDWindow button)> onInitButton;
    int toggles = 0;
    int redraws = 0;
};

// 64 by 12 pixels in rows padded by 8 bytes; neighbours close in colour, so that windows average
// many samples.
struct TPaddedFrame {
    static constexpr int32_t kW = 64, kH = 12, kModulo = 8;
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kH * (4 * kW + kModulo));
    VFBitmap bitmap{};

    explicit TPaddedFrame(uint32_t seed) {
        std::mt19937 rng(seed);
        for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(96 + (k / 4) % 7 * 5 + rng() % 9);
        bitmap.data = bytes.data();
        bitmap.w = kW;
        bitmap.h = kH;
        bitmap.modulo = kModulo;
    }
};

#ifdef _WIN32
// Posts the dialog that owns the preview button one WM_COMMAND per control id, in order.
inline void PostCommands(VDWindow button, std::initializer_list<int> ids) {
    HWND dialog = GetParent(static_cast<HWND>(button));
    for (int id : ids) PostMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0);
}
#endif
