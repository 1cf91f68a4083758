// The configuration dialog as the user drives it: on Windows the real dialog from the built
// Chromelt.vdf, natively the Win32 stand-in's. Both run this file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plugin/filter_data.h"
#include "plugin/module.h"
#include "plugin/resources/resource_ids.h"
#include "tests/ui/dialog_driver.h"
#include "plugin/config.h"
#include "plugin/help_command.h"

namespace {

// The host's folder for plug-ins of this build's architecture, where the help file lies beside us.
const std::string kHelpFolder = sizeof(void*) == 8 ? "plugins64" : "plugins";

using dialog_test::Instance;
using dialog_test::Redraw;
using dialog_test::User;

// Fills an otherwise zero record and runs the plug-in's own UpdateDerived on it. Expected radius
// and limitSq therefore come from the same function the dialog should have called: the tests check
// that it was called for the current parameters, not that its formula is right.
TFilterData Derived(int32_t diameter, int32_t threshold) {
    TFilterData fd{};
    fd.diameter = diameter;
    fd.threshold = threshold;
    UpdateDerived(&fd);
    return fd;
}

// Every redraw request must see derived values that match the parameters.
void ExpectConsistent(const std::vector<Redraw>& redraws) {
    for (const Redraw& r : redraws) {
        const TFilterData d = Derived(r.diameter, r.threshold);
        // The plus sign makes a temporary from the packed field, because EXPECT_EQ takes its
        // arguments by reference and a packed field must not be bound to one. The fields of Redraw
        // are ordinary members and need none.
        EXPECT_EQ(r.radius, +d.radius) << "diameter " << r.diameter;
        EXPECT_EQ(r.limitSq, +d.limitSq) << "threshold " << r.threshold;
    }
}

// Compares every byte of the two records, pointers included, so a stray write to a field no test
// names still shows. Pointers are compared as addresses; what they point to is not looked at.
bool SameBytes(const TFilterData& a, const TFilterData& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The record is packed: its fields are read by value, never bound to a reference.
TFilterPreview* PreviewOf(const TFilterData& fd) { return fd.preview; }

// A diameter's slider position is half of it, rounded toward zero and kept within 1 to 5: 11 gives
// 5, 13 gives 6 and is held at 5, -3 gives -1 and is held at 1. The threshold's position is the
// value itself, kept within 0 to 300. The edits are not limited, so -3 shows as 4294967293.
TEST(Dialog, OpensShowingTheRecordEvenOutsideTheRanges) {
    struct Case {
        int32_t diameter, threshold;
        uint8_t interlaced;
        UINT diameterShown;
        int diameterSlider;
        UINT thresholdShown;
        int thresholdSlider;
        bool checked;
    } cases[] = {
        {11, 200, 0, 11, 5, 200, 200, false},
        {3, 300, 1, 3, 1, 300, 300, true},
        // Values only a script stores: the trackbars keep to their ranges, the edits show the
        // numbers unsigned, and any non-zero flag ticks the box.
        {13, -1, 2, 13, 5, 4294967295u, 0, true},
        {8, 1000, 255, 8, 4, 1000, 300, true},
        {-3, 0, 0, 4294967293u, 1, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.diameter << ", " << c.threshold << ", " << int(c.interlaced));
        Instance in(c.diameter, c.threshold, c.interlaced);
        // Taken before the opening, so it holds the earlier adapter's address. The byte comparison
        // after Cancel thus also requires the dialog to put that address back, although the step
        // saw another one in the record while the dialog was open.
        const TFilterData before = in.fd;
        in.Configure({[&](User& u) {
            EXPECT_EQ(u.Shown(IDC_DIAMETER_EDIT), c.diameterShown);
            EXPECT_EQ(u.SliderAt(IDC_DIAMETER_SLIDER), c.diameterSlider);
            EXPECT_EQ(u.Shown(IDC_THRESHOLD_EDIT), c.thresholdShown);
            EXPECT_EQ(u.SliderAt(IDC_THRESHOLD_SLIDER), c.thresholdSlider);
            EXPECT_EQ(u.Checked(IDC_INTERLACED), c.checked);
            // The host gets the preview button, through this opening's own adapter.
            EXPECT_EQ(in.preview.initButtons, std::vector<HWND>{u.Item(IDC_PREVIEW)});
            EXPECT_NE(PreviewOf(in.fd), dialog_test::EarlierAdapter());
            EXPECT_EQ(in.fd.preview->hostPreview, &in.preview);
            u.Click(IDCANCEL);
        }});
        EXPECT_TRUE(SameBytes(in.fd, before));
        EXPECT_TRUE(in.preview.redraws.empty());
    }
}

// Three of the four actions change the record and ask for a redraw each: "-" takes 11 to 9, the
// slider stores 120, the box stores 1. The preview button only toggles, which is why three redraws
// and one toggle are expected.
TEST(Dialog, OkKeepsEveryChangeAndForgetsTheAdapter) {
    Instance in(11, 200, 0);
    HWND dialog = nullptr;
    const int result = in.Configure({
        [&](User& u) {
            // Kept for the comparison after the dialog has closed. By then only the handle's value
            // is used, not the window.
            dialog = u.dialog;
            u.Click(IDC_DIAMETER_MINUS);
            u.MoveSlider(IDC_THRESHOLD_SLIDER, 120);
            u.ClickCheckBox(IDC_INTERLACED);
            u.Click(IDC_PREVIEW);
        },
        [&](User& u) {
            EXPECT_EQ(u.Shown(IDC_DIAMETER_EDIT), 9u);
            EXPECT_EQ(u.SliderAt(IDC_DIAMETER_SLIDER), 4);
            EXPECT_EQ(u.Shown(IDC_THRESHOLD_EDIT), 120u);
            EXPECT_EQ(u.SliderAt(IDC_THRESHOLD_SLIDER), 120);
            EXPECT_TRUE(u.Checked(IDC_INTERLACED));
            u.Click(IDOK);
        },
    });
    EXPECT_EQ(result, 0);
    const TFilterData d = Derived(9, 120);
    EXPECT_EQ(+in.fd.diameter, 9);
    EXPECT_EQ(+in.fd.threshold, 120);
    EXPECT_EQ(+in.fd.interlaced, 1);
    EXPECT_EQ(+in.fd.radius, +d.radius);
    EXPECT_EQ(+in.fd.limitSq, +d.limitSq);
    // The casts read the packed fields by value. No onRedraw is set in this test, so nothing but
    // the dialog could have replaced the buffer mark, and it must still be there.
    EXPECT_EQ(static_cast<TAccumulateProc>(in.fd.accumulate), &AccumulatePlain);
    EXPECT_EQ(static_cast<uint8_t*>(in.fd.lumaPlane), dialog_test::EarlierBuffer(0));
    // The adapter ended with the call that made it; the record does not name it.
    EXPECT_EQ(PreviewOf(in.fd), nullptr);

    // An assertion that ends the test, because the third entry is indexed below. That entry
    // belongs to the check box, the last of the three changes, so it must already carry the new
    // flag.
    ASSERT_EQ(in.preview.redraws.size(), 3u);
    ExpectConsistent(in.preview.redraws);
    EXPECT_EQ(+in.preview.redraws[2].interlaced, 1);
    // The preview button toggles with the dialog's window, not the button's.
    EXPECT_EQ(in.preview.toggles, std::vector<HWND>{dialog});
}

// Each of the four changes reaches the record at once and asks for a redraw: 7 to 9, 100 to 99,
// the slider's 1 to diameter 3, and the flag. Cancel has to undo them all, yet must not write back
// the buffer pointers it found on opening.
TEST(Dialog, CancelRestoresAllButTheWorkingBuffers) {
    Instance in(7, 100, 1);
    in.fd.accumulate = AccumulateMMX;
    const TFilterData before = in.fd;
    // The host's preview runs the filter while the dialog is open: its start and end replace
    // the working buffers, and a later end must release what they name then.
    static uint8_t fresh[3][4];
    // Runs inside each redraw request and writes to the live record while the dialog is open, so
    // the pointers in the snapshot are out of date by the time Cancel is clicked.
    in.preview.onRedraw = [&] {
        in.fd.lumaPlane = fresh[0];
        in.fd.chromaIn = reinterpret_cast<TChromaSample*>(fresh[1]);
        in.fd.chromaOut = reinterpret_cast<TChromaSample*>(fresh[2]);
    };
    const int result = in.Configure({
        [](User& u) {
            u.Click(IDC_DIAMETER_PLUS);
            u.Click(IDC_THRESHOLD_MINUS);
        },
        [](User& u) {
            // The thumb moves at once; the clicks above must have been handled before.
            u.MoveSlider(IDC_DIAMETER_SLIDER, 1);
            u.ClickCheckBox(IDC_INTERLACED);
            u.Click(IDC_PREVIEW);
        },
        [](User& u) {
            EXPECT_EQ(u.Shown(IDC_DIAMETER_EDIT), 3u);
            EXPECT_EQ(u.Shown(IDC_THRESHOLD_EDIT), 99u);
            u.Click(IDCANCEL);
        },
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(in.preview.redraws.size(), 4u);
    // The snapshot with just the three buffer pointers exchanged. Comparing all bytes with it
    // proves both halves of the rule: these three keep their new values, and everything else, the
    // accumulate procedure and the adapter among them, is as before.
    TFilterData expected = before;
    expected.lumaPlane = fresh[0];
    expected.chromaIn = reinterpret_cast<TChromaSample*>(fresh[1]);
    expected.chromaOut = reinterpret_cast<TChromaSample*>(fresh[2]);
    EXPECT_TRUE(SameBytes(in.fd, expected));
    EXPECT_EQ(PreviewOf(in.fd), dialog_test::EarlierAdapter());
}

// A button looks at the value before it steps and does nothing once the limit is reached or
// passed. So 10 still goes to 12 and stops there, and 7 pressed three times goes to 9, then 11,
// then stays: two redraws, as a press without effect asks for none.
TEST(Dialog, ButtonsStepWithinTheirLimits) {
    struct Case {
        int button;
        int32_t diameter, threshold;
        int presses;
        int32_t endDiameter, endThreshold;
        size_t redraws;
    } cases[] = {
        {IDC_DIAMETER_PLUS, 11, 200, 1, 11, 200, 0},
        {IDC_DIAMETER_MINUS, 3, 200, 1, 3, 200, 0},
        {IDC_DIAMETER_PLUS, 7, 200, 3, 11, 200, 2},
        {IDC_DIAMETER_MINUS, 5, 200, 3, 3, 200, 1},
        // From values a script stored: stepped by 2 until past the limit.
        {IDC_DIAMETER_PLUS, 10, 200, 3, 12, 200, 1},
        {IDC_DIAMETER_PLUS, 8, 200, 3, 12, 200, 2},
        {IDC_DIAMETER_MINUS, 13, 200, 1, 11, 200, 1},
        {IDC_THRESHOLD_PLUS, 11, 300, 1, 11, 300, 0},
        {IDC_THRESHOLD_MINUS, 11, 0, 1, 11, 0, 0},
        {IDC_THRESHOLD_PLUS, 11, 298, 5, 11, 300, 2},
        {IDC_THRESHOLD_MINUS, 11, 2, 5, 11, 0, 2},
        {IDC_THRESHOLD_PLUS, 11, -1, 2, 11, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "button " << c.button << " from " << c.diameter << ", " << c.threshold
                                        << " pressed " << c.presses);
        Instance in(c.diameter, c.threshold, 0);
        in.Configure({
            [&](User& u) {
                // All presses are posted together, and the dialog handles them in order before the
                // next step reads the controls.
                for (int k = 0; k < c.presses; ++k) u.Click(c.button);
            },
            [&](User& u) {
                EXPECT_EQ(u.Shown(IDC_DIAMETER_EDIT), static_cast<UINT>(c.endDiameter));
                // The slider cannot follow a diameter past its range: 12 / 2 is 6, which is held
                // at 5, the same position that 11 has.
                EXPECT_EQ(u.SliderAt(IDC_DIAMETER_SLIDER), std::clamp(c.endDiameter / 2, 1, 5));
                EXPECT_EQ(u.Shown(IDC_THRESHOLD_EDIT), static_cast<UINT>(c.endThreshold));
                EXPECT_EQ(u.SliderAt(IDC_THRESHOLD_SLIDER), std::clamp(c.endThreshold, 0, 300));
                u.Click(IDOK);
            },
        });
        EXPECT_EQ(+in.fd.diameter, c.endDiameter);
        EXPECT_EQ(+in.fd.threshold, c.endThreshold);
        EXPECT_EQ(in.preview.redraws.size(), c.redraws);
        ExpectConsistent(in.preview.redraws);
        // Holds for the rows without a redraw too: a press that is ignored must leave the derived
        // values matching the unchanged parameters.
        EXPECT_EQ(+in.fd.radius, +Derived(c.endDiameter, c.endThreshold).radius);
    }
}

// Slider position p stores the diameter 2p + 1: 2 gives 5 and 5 gives 11. Threshold position 0
// stores 1 while the thumb stays at 0, so thumb and record disagree until "-" brings the record to
// 0. A notification is ignored only when the position's own value equals the stored one.
TEST(Dialog, SlidersStoreWhatTheyShowAndTheThresholdsZeroAsOne) {
    Instance in(11, 200, 0);
    // A reference, so every step sees the count as it stands when the step runs.
    auto& redraws = in.preview.redraws;
    in.Configure({
        [](User& u) { u.MoveSlider(IDC_DIAMETER_SLIDER, 2); },
        [&](User& u) {
            EXPECT_EQ(+in.fd.diameter, 5);
            EXPECT_EQ(u.Shown(IDC_DIAMETER_EDIT), 5u);
            EXPECT_EQ(redraws.size(), 1u);
            u.Notify(IDC_DIAMETER_SLIDER);  // released where it was taken: nothing to do
        },
        [&](User& u) {
            EXPECT_EQ(redraws.size(), 1u);
            u.MoveSlider(IDC_THRESHOLD_SLIDER, 0);
        },
        [&](User& u) {
            EXPECT_EQ(+in.fd.threshold, 1);
            EXPECT_EQ(u.Shown(IDC_THRESHOLD_EDIT), 1u);
            EXPECT_EQ(u.SliderAt(IDC_THRESHOLD_SLIDER), 0);
            EXPECT_EQ(redraws.size(), 2u);
            u.Notify(IDC_THRESHOLD_SLIDER);  // still at 0, which is not the stored 1: stored again
        },
        [&](User& u) {
            EXPECT_EQ(+in.fd.threshold, 1);
            EXPECT_EQ(redraws.size(), 3u);
            u.Click(IDC_THRESHOLD_MINUS);  // only "-" reaches 0
        },
        [&](User& u) {
            EXPECT_EQ(+in.fd.threshold, 0);
            EXPECT_EQ(u.Shown(IDC_THRESHOLD_EDIT), 0u);
            EXPECT_EQ(u.SliderAt(IDC_THRESHOLD_SLIDER), 0);
            EXPECT_EQ(redraws.size(), 4u);
            u.Notify(IDC_THRESHOLD_SLIDER);  // 0 equals 0 now
        },
        [&](User& u) {
            EXPECT_EQ(redraws.size(), 4u);
            // Both sliders move in one step and each asks for its own redraw, which takes the
            // count from 4 to 6.
            u.MoveSlider(IDC_THRESHOLD_SLIDER, 300);
            u.MoveSlider(IDC_DIAMETER_SLIDER, 5);
        },
        [&](User& u) {
            EXPECT_EQ(u.Shown(IDC_THRESHOLD_EDIT), 300u);
            EXPECT_EQ(u.Shown(IDC_DIAMETER_EDIT), 11u);
            u.Click(IDOK);
        },
    });
    EXPECT_EQ(+in.fd.diameter, 11);
    EXPECT_EQ(+in.fd.threshold, 300);
    EXPECT_EQ(redraws.size(), 6u);
    ExpectConsistent(redraws);
}

// "+" adds 2 and so keeps 8 even, giving 10, whose slider position 5 is also that of 11. Merely
// showing that position must not turn 10 into 11; only a move stores an odd value, here 2 * 3 + 1
// = 7.
TEST(Dialog, EvenDiameterFromAScriptStepsEvenUntilTheSliderMoves) {
    Instance in(8, 200, 0);
    in.Configure({
        [](User& u) { u.Click(IDC_DIAMETER_PLUS); },
        [&](User& u) {
            EXPECT_EQ(+in.fd.diameter, 10);
            EXPECT_EQ(u.SliderAt(IDC_DIAMETER_SLIDER), 5);
            u.MoveSlider(IDC_DIAMETER_SLIDER, 3);
        },
        [&](User& u) {
            EXPECT_EQ(u.Shown(IDC_DIAMETER_EDIT), 7u);
            u.Click(IDOK);
        },
    });
    EXPECT_EQ(+in.fd.diameter, 7);
}

// The stored 2 ticks the box, and the first click clears it to 0. The second stores 1, not the 2
// the record came with. Both clicks ask for a redraw, but neither may run UpdateDerived, which
// would overwrite 77 and 88.
TEST(Dialog, InterlacedBoxStoresTheFlagAndRecomputesNothing) {
    Instance in(11, 200, 2);
    in.fd.radius = 77;  // stale on purpose: the flag must not refresh them
    in.fd.limitSq = 88;
    in.Configure({
        [](User& u) {
            EXPECT_TRUE(u.Checked(IDC_INTERLACED));
            u.ClickCheckBox(IDC_INTERLACED);
        },
        [&](User& u) {
            EXPECT_EQ(+in.fd.interlaced, 0);
            u.ClickCheckBox(IDC_INTERLACED);
        },
        [&](User& u) {
            EXPECT_EQ(+in.fd.interlaced, 1);
            u.Click(IDOK);
        },
    });
    EXPECT_EQ(+in.fd.interlaced, 1);
    ASSERT_EQ(in.preview.redraws.size(), 2u);
    EXPECT_EQ(+in.preview.redraws[0].interlaced, 0);
    EXPECT_EQ(+in.fd.radius, 77);
    EXPECT_EQ(+in.fd.limitSq, 88);
}

// Without the template no dialog appears, so there are no steps to play. FilterConfig must still
// return 1, the result of Cancel, and leave the record with the bytes it had, the earlier adapter
// included.
TEST(Dialog, DialogThatCannotBeCreatedCountsAsCancel) {
    Instance in(9, 150, 1);
    in.module.hInstModule = dialog_test::ModuleWithoutTemplate();
    const TFilterData before = in.fd;
    EXPECT_EQ(in.Configure({}), 1);
    EXPECT_TRUE(SameBytes(in.fd, before));
    EXPECT_TRUE(in.preview.initButtons.empty());
}

TEST(Dialog, WorksWithoutAHostPreview) {
    Instance in(11, 200, 0);
    // Must be cleared before Configure, which then starts the first step itself, since no preview
    // object is there to receive the button. The click on the preview button must do no harm, and
    // the other controls must store their values as usual.
    in.fa.ifp = nullptr;
    const int result = in.Configure({
        [](User& u) {
            u.Click(IDC_PREVIEW);
            u.Click(IDC_DIAMETER_MINUS);
            u.MoveSlider(IDC_THRESHOLD_SLIDER, 50);
            u.ClickCheckBox(IDC_INTERLACED);
        },
        [](User& u) {
            EXPECT_EQ(u.Shown(IDC_DIAMETER_EDIT), 9u);
            u.Click(IDOK);
        },
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(+in.fd.diameter, 9);
    EXPECT_EQ(+in.fd.threshold, 50);
    EXPECT_EQ(+in.fd.interlaced, 1);
}

// Global because RecordStart is called through a plain function pointer and cannot capture
// anything. It persists between tests, so a test that uses it clears it first.
std::vector<std::string> started;
UINT WINAPI RecordStart(LPCSTR commandLine, UINT show) {
    started.push_back(std::string(commandLine) + " / " + std::to_string(show));
    return 33;
}

// The three path queries are the real system functions and only the start is replaced, so the
// command line is built from this machine's true paths while no program is launched.
TEST(Dialog, HelpOpensTheHelpFileInNotepadAndLeavesTheDialogAsItWas) {
    const HelpCalls calls = {GetModuleFileNameA, GetFullPathNameA, GetSystemDirectoryA, RecordStart};
    // Points to a local variable, so it has to be set back to null before the test returns;
    // otherwise a later click on Help would read a dead object.
    helpCallsOverride = &calls;
    started.clear();

    char program[kHelpPathChars], system[kHelpPathChars];
    std::string folder(program, GetModuleFileNameA(nullptr, program, sizeof program));
    // Cuts the file name off but keeps the backslash, so the help folder's name can be appended
    // directly.
    folder.resize(folder.find_last_of('\\') + 1);
    const std::string system_(system, GetSystemDirectoryA(system, sizeof system));
    // The command line as RecordStart writes it down, followed by the show value; 5 is SW_SHOW.
    // Both paths are quoted because either may contain blanks.
    const std::string expected = "\"" + system_ + "\\notepad.exe\" \"" + folder + kHelpFolder + "\\Chromelt.txt\" / 5";

    Instance in(11, 200, 0);
    const TFilterData before = in.fd;
    in.Configure({
        [](User& u) { u.Click(IDC_HELP_BUTTON); },
        [&](User& u) {
            EXPECT_EQ(started, std::vector<std::string>{expected});
            EXPECT_EQ(u.Shown(IDC_DIAMETER_EDIT), 11u);
            u.Click(IDCANCEL);
        },
    });
    helpCallsOverride = nullptr;
    EXPECT_TRUE(in.preview.redraws.empty());
    EXPECT_TRUE(SameBytes(in.fd, before));
}

// Even rounds end with OK and odd ones with Cancel. The diameter goes 11, 9, 7, 5, 3 over the
// first four kept rounds and then stays at the limit, while each "+" in between is undone.
TEST(Dialog, EveryOpeningHasItsOwnAdapterAndLeavesNoneBehind) {
    Instance in(11, 200, 0);
    for (int k = 0; k < 100; ++k) {
        SCOPED_TRACE(k);
        const bool keep = k % 2 == 0;
        // The mark of the earlier adapter in the first round only. That round ends with OK and
        // leaves null, so from then on null is what Cancel has to restore.
        TFilterPreview* const earlier = in.fd.preview;
        in.Configure({[&](User& u) {
            EXPECT_NE(PreviewOf(in.fd), earlier);
            EXPECT_EQ(in.fd.preview->hostPreview, &in.preview);
            u.Click(keep ? IDC_DIAMETER_MINUS : IDC_DIAMETER_PLUS);
            u.Click(keep ? IDOK : IDCANCEL);
        }});
        EXPECT_EQ(PreviewOf(in.fd), keep ? nullptr : earlier);
    }
    EXPECT_EQ(in.preview.initButtons.size(), 100u);
    EXPECT_EQ(+in.fd.diameter, 3);  // every kept "-" stayed, every cancelled "+" went
}

}  // namespace
