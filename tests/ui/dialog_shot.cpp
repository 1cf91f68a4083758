// dialog_shot [SECONDS]: opens the built plug-in's configuration dialog on the default settings,
// the way VirtualDub opens it, prints the dialog's place on the screen ("left top right bottom")
// once it is up, and closes it after SECONDS (default 6). tools/dialog-screenshot.sh photographs it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/filter_data.h"
#include "host/vdfilter.h"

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
class Preview : public IFilterPreview {
public:
    void HostSlot0() override {}
    void HostSlot1() override {}
    void HostSlot2() override {}
    void Toggle(VDWindow) override {}
    void HostSlot4() override {}
    void RedoFrame() override {}
    void HostSlot6() override {}
    void HostSlot7() override {}
    void InitButton(VDWindow button) override {
        HWND dialog = GetParent(static_cast<HWND>(button));
        SetTimer(dialog, 1, 1000, PrintPlace);
        SetTimer(dialog, 2, seconds * 1000, Close);
    }
};

FilterDefinition* registered = nullptr;
FilterDefinition handle{};
FilterDefinition* VDCALL Add(FilterModule*, FilterDefinition* definition, int) {
    registered = definition;
    return &handle;
}
void VDCALL Remove(FilterDefinition*) {}
bool VDCALL Yes() { return true; }

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) seconds = std::atoi(argv[1]);
    char path[MAX_PATH];
    std::string dir(path, GetModuleFileNameA(nullptr, path, MAX_PATH));
    dir.resize(dir.find_last_of("\\/") + 1);
    HMODULE dll = LoadLibraryA((dir + "Chromelt.vdf").c_str());
    if (!dll) return 2;
    typedef int(VDCALL * InitEntry)(FilterModule*, const FilterFunctions*, int&, int&);
    auto init = reinterpret_cast<InitEntry>(reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleInit2")));
    FilterModule module{};
    module.hInstModule = dll;
    const FilterFunctions ff{Add, Remove, Yes, Yes};
    int ver = 0, compat = 0;
    if (!init || init(&module, &ff, ver, compat) != 0) return 3;

    FilterDefinition definition = *registered;
    definition.module = &module;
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
