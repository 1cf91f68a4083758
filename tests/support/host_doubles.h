// Stand-ins for what a host hands the filter, shared by test programs: a preview object that counts
// the filter's calls, and a padded frame wide enough for the fast row drivers.
#pragma once

#include <cstdint>
#include <functional>

#include "tests/support/host_frame.h"
#include "tests/support/preview_stub.h"

#ifdef _WIN32
#include <windows.h>

#include <initializer_list>
#endif

// Toggle and RedoFrame are counted; InitButton, which the dialog calls once it stands, runs what the
// test gives it (on Windows: posting the dialog the user's clicks, the last of them closing it).
class TCountingPreview : public TPreviewStub {
public:
    void Toggle(VDWindow) override { ++toggles; }
    void RedoFrame() override { ++redraws; }
    void InitButton(VDWindow button) override {
        if (onInitButton) onInitButton(button);
    }

    std::function<void(VDWindow button)> onInitButton;
    int toggles = 0;
    int redraws = 0;
};

// 64 by 12 pixels in rows padded by 8 bytes, inside guard bytes; neighbours close in colour, so that
// windows average many samples.
inline THostFrame PaddedPicture(uint32_t seed) {
    constexpr int32_t kW = 64, kH = 12, kModulo = 8;
    THostFrame frame(kW, kH, kModulo);
    TRandom random(seed);
    for (size_t k = 0; k < frame.frameBytes; ++k) frame.Frame()[k] = uint8_t(96 + (k / 4) % 7 * 5 + random.Below(9));
    return frame;
}

#ifdef _WIN32
// Posts the dialog that owns the preview button one WM_COMMAND per control id, in order.
inline void PostCommands(VDWindow button, std::initializer_list<int> ids) {
    HWND dialog = GetParent(static_cast<HWND>(button));
    for (int id : ids) PostMessageA(dialog, WM_COMMAND, static_cast<WPARAM>(id), 0);
}
#endif
