// Plays the user of the configuration dialog: the real dialog on Windows (under wine), the Win32
// stand-in's natively.
//
// The test's preview object records every preview call. When the dialog hands it the preview
// button (InitButton), it finds the dialog from the button and runs the test's steps one by one
// from the dialog's own modal loop: each step posts the user's actions, and the next step runs
// only after the dialog has handled them, so it reads the controls back as the user would see them.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "plugin/filter_data.h"
#include "vdf/vdfilter.h"
#include "tests/support/preview_stub.h"
#include "plugin/win32.h"

namespace dialog_test {

// What a step can do and see.
class User {
public:
    explicit User(HWND dialog) : dialog(dialog) {}
    void Click(int id) const;                 // the button tells its dialog it was clicked
    void ClickCheckBox(int id) const;         // the box flips, then tells its dialog
    void MoveSlider(int id, int pos) const;   // the thumb moves, then the dialog is told
    void Notify(int sliderId) const;          // a scroll notification without a move
    UINT Shown(int editId) const;             // the number an edit shows
    int SliderAt(int id) const;
    bool Checked(int id) const;
    HWND Item(int id) const;

    HWND dialog;
};

using Step = std::function<void(User&)>;

// The record as the host's preview saw it when it was asked to redraw.
struct Redraw {
    int32_t diameter, threshold, radius, limitSq;
    uint8_t interlaced;
};

class TestPreview : public TPreviewStub {
public:
    void Toggle(VDWindow window) override;
    void RedoFrame() override;
    void InitButton(VDWindow button) override;

    const TFilterData* record = nullptr;
    std::function<void()> onRedraw;  // what the host does for a redraw, besides being counted
    std::vector<Redraw> redraws;
    std::vector<HWND> toggles;
    std::vector<HWND> initButtons;
};

// The module that holds FILTER_CONFIG: the built Chromelt.vdf, or the stand-in's module.
HINSTANCE PluginModule();
// A module without the template.
HINSTANCE ModuleWithoutTemplate();

// One filter instance as the host keeps it, with a preview object of the test's.
struct Instance {
    Instance(int32_t diameter, int32_t threshold, uint8_t interlaced);

    // Opens the dialog through FilterConfig and plays the steps; every step must have run and the
    // last one must have closed the dialog. Without a preview object (ifp null) the first step is
    // started once the dialog is open.
    int Configure(std::vector<Step> steps);

    TFilterData fd{};
    FilterModule module{};
    FilterDefinition definition{};
    FilterActivation fa{};
    TestPreview preview;
    VDWindow parent = nullptr;                  // the host's window
    FilterConfigProc configProc = nullptr;      // null: the FilterConfig linked into the test
};

// Marks for the fields the dialog must not touch, so that a stray write shows.
TFilterPreview* EarlierAdapter();
uint8_t* EarlierBuffer(int k);

}  // namespace dialog_test
