// dialog_shot [SECONDS]: opens the built plug-in's configuration dialog on the default settings,
// the way VirtualDub opens it, prints the dialog's place on the screen ("left top right bottom")
// once it is up, and closes it after SECONDS (default 6). tools/dialog-screenshot.sh photographs it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "plugin/filter_data.h"
#include "vdf/vdfilter.h"
#include "tests/support/built_plugin.h"
#include "tests/support/preview_stub.h"

namespace {

int seconds = 6;

void CALLBACK PrintPlace(HWND dialog, UINT, UINT_PTR timer, DWORD) {
    KillTimer(dialog, timer);
    RECT r;
    GetWindowRect(dialog, &r);
    std::printf("%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    std::fflush(stdout);
}

void CALLBACK Close(HWND dialog, UINT, UINT_PTR, DWORD) { EndDialog(dialog, IDCANCEL); }

// No preview window to show; the dialog only needs somebody to hand its button to.
class Preview : public TPreviewStub {
public:
    void InitButton(VDWindow button) override {
        HWND dialog = GetParent(static_cast<HWND>(button));
        SetTimer(dialog, 1, 1000, PrintPlace);
        SetTimer(dialog, 2, seconds * 1000, Close);
    }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) seconds = std::atoi(argv[1]);
    FilterModule module{};
    FilterDefinition definition{};
    if (!built_plugin::Register(built_plugin::Load(), &module, &definition)) return 2;
    const FilterFunctions& ff = *built_plugin::Host();
    TFilterData fd{};
    FilterActivation fa{};
    fa.filter = &definition;
    fa.filter_data = &fd;
    Preview preview;
    fa.ifp = &preview;
    definition.initProc(&fa, &ff);
    definition.configProc(&fa, &ff, nullptr);
    return 0;
}
