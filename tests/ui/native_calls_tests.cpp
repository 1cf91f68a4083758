// What FilterConfig asks of the system before and around the dialog, as the native stand-in
// records it: the trackbar class registration and the arguments of DialogBoxParamA.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/win32_standin.h"
#include "plugin/resources/resource_ids.h"
#include "tests/ui/dialog_driver.h"
#include "plugin/config.h"

namespace {

using dialog_test::Instance;
using dialog_test::User;

// Counts whole lines that are exactly equal, so "InitCommonControls" does not count the entries
// for InitCommonControlsEx.
size_t Count(const std::string& line) {
    const auto& calls = standin::Calls();
    return static_cast<size_t>(std::count(calls.begin(), calls.end(), line));
}

struct FreshSystem {
    FreshSystem() { standin::Reset(); }
    ~FreshSystem() { standin::Reset(); }
};

TEST(Dialog, RegistersTheTrackbarClassOnEveryOpeningAndLooksTheEntryUpOnce) {
    FreshSystem system;
    Instance in(11, 200, 0);
    in.Configure({[](User& u) { u.Click(IDOK); }});
    in.Configure({[](User& u) { u.Click(IDOK); }});
    EXPECT_EQ(Count("InitCommonControlsEx 8 0x4"), 2u);
    EXPECT_EQ(Count("InitCommonControls"), 0u);
    // At most one, not exactly one: when an earlier test has already looked the entry up, this one
    // may see no lookup at all.
    EXPECT_LE(Count("GetProcAddress InitCommonControlsEx"), 1u);
}

TEST(Dialog, FallsBackToInitCommonControlsWhenTheNewerEntryRefuses) {
    FreshSystem system;
    // Has to follow the reset, which would undo it, and precede the opening.
    standin::Configure().initCommonControlsExResult = FALSE;
    Instance in(11, 200, 0);
    in.Configure({[](User& u) { u.Click(IDOK); }});
    EXPECT_EQ(Count("InitCommonControlsEx 8 0x4"), 1u);
    EXPECT_EQ(Count("InitCommonControls"), 1u);
}

TEST(Dialog, OpensTheTemplateOfTheModuleTheHostRecordedWithTheRecord) {
    FreshSystem system;
    Instance in(11, 200, 0);
    // Its address serves as a window handle that nothing else has, so the recorded call shows
    // whether the host's window was passed on as the parent.
    static char parent;
    in.parent = &parent;
    in.Configure({[](User& u) { u.Click(IDOK); }});
    EXPECT_TRUE(standin::Called("DialogBoxParamA " + standin::Pointer(standin::PluginModule()) + " FILTER_CONFIG " +
                                standin::Pointer(&parent) + " " + standin::Pointer(&in.fd)));
}

}  // namespace
