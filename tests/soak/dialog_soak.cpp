// Opens the built plug-in's configuration dialog again and again, alternating OK and Cancel, every
// control used each time, and compares the process's USER objects, GDI objects and heap before and
// after. Exits 1 when any of them grew beyond the tolerance, or when an opening went wrong.
//   dialog_soak OPENINGS
#include <windows.h>
#include <commctrl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vdf/vdfilter.h"
#include "tests/support/host_doubles.h"
#include "tests/support/built_plugin.h"
#include "tools/vdfhost/memory.h"

namespace {

constexpr int kWarmUp = 4;              // the first openings register classes and load fonts
constexpr uint64_t kHeapTolerance = 0;  // bytes of heap the whole run may add: a leak grows with the openings

int CountWindows() {
    struct Count {
        static BOOL CALLBACK Window(HWND hwnd, LPARAM counter) {
            DWORD pid = 0;
            GetWindowThreadProcessId(hwnd, &pid);
            if (pid != GetCurrentProcessId()) return TRUE;
            ++*reinterpret_cast<int*>(counter);
            EnumChildWindows(hwnd, Window, counter);
            return TRUE;
        }
    };
    int n = 0;
    EnumWindows(Count::Window, reinterpret_cast<LPARAM>(&n));
    return n;
}

// wine answers GetGuiResources with 0. There the USER objects are counted as the process's windows
// and the GDI objects by asking for the type of every handle in the GDI table.
struct GuiCount {
    unsigned long user, gdi;
    const char* how;
};
GuiCount CountGuiObjects() {
    const DWORD user = GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS);
    const DWORD gdi = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
    if (user || gdi) return {user, gdi, "GetGuiResources"};
    unsigned long handles = 0;
    for (UINT_PTR h = 1; h < 0x10000; ++h)
        if (GetObjectType(reinterpret_cast<HGDIOBJ>(h))) ++handles;
    return {static_cast<unsigned long>(CountWindows()), handles,
            "windows of the process and live GDI handles (GetGuiResources answers 0 here)"};
}

// Once the dialog stands, every control's message waits in its queue, and last the button that
// ends it.
void UseEveryControl(VDWindow button, int closeWith) {
    PostCommands(button, {1007, 1008, 1006, 1005, 1002, 1002, 3, 3});
    HWND dialog = GetParent(static_cast<HWND>(button));
    for (int slider : {1003, 1004}) {
        HWND s = GetDlgItem(dialog, slider);
        PostMessageA(s, TBM_SETPOS, TRUE, 2);
        PostMessageA(dialog, WM_HSCROLL, TB_ENDTRACK, reinterpret_cast<LPARAM>(s));
    }
    PostCommands(button, {closeWith});
}

}  // namespace

int main(int argc, char** argv) {
    const int openings = argc > 1 ? std::atoi(argv[1]) : 50;
    FilterModule module{};
    FilterDefinition definition{};
    if (!built_plugin::Register(built_plugin::Load(), &module, &definition)) {
        std::printf("dialog soak: cannot load and register Chromelt.vdf beside the program\n");
        return 1;
    }
    const FilterFunctions& ff = *built_plugin::Host();
    std::vector<uint8_t> data(size_t(definition.inst_data_size));
    FilterActivation fa{};
    fa.filter = &definition;
    fa.filter_data = data.data();
    definition.initProc(&fa, &ff);
    const std::vector<uint8_t> defaults = data;

    int failures = 0;
    GuiCount guiOpen{};
    auto open = [&](int k, GuiCount* whileOpen) {
        const bool ok = k % 2 == 0;
        TCountingPreview preview;
        preview.onInitButton = [&](VDWindow button) {
            if (whileOpen) *whileOpen = CountGuiObjects();
            UseEveryControl(button, ok ? IDOK : IDCANCEL);
        };
        fa.ifp = &preview;
        data = defaults;  // every opening starts from the same settings, so makes the same changes
        const std::vector<uint8_t> before = data;
        const int result = definition.configProc(&fa, &ff, nullptr);
        // Eight changes ask for a redraw each: two threshold steps, two diameter steps, the check
        // box twice and the two sliders.
        const bool right = result == (ok ? 0 : 1) && preview.toggles == 2 && preview.redraws == 8 &&
                           (ok || data == before);
        if (!right && failures++ < 5)
            std::printf("opening %d (%s): result %d, %d toggles, %d redraws%s\n", k + 1, ok ? "OK" : "Cancel", result,
                        preview.toggles, preview.redraws, !ok && data != before ? ", record not restored" : "");
    };

    for (int k = 0; k < kWarmUp; ++k) open(k, nullptr);
    const GuiCount guiBefore = CountGuiObjects();
    const MemoryUse memBefore = CurrentMemoryUse();
    for (int k = 0; k < openings; ++k) open(k, k == 0 ? &guiOpen : nullptr);
    const GuiCount guiAfter = CountGuiObjects();
    const MemoryUse memAfter = CurrentMemoryUse();

    std::printf("dialog soak: %d openings, OK and Cancel alternating, after %d to warm up\n", openings, kWarmUp);
    std::printf("  USER objects %lu -> %lu, GDI objects %lu -> %lu (%s)\n", guiBefore.user, guiAfter.user,
                guiBefore.gdi, guiAfter.gdi, guiBefore.how);
    std::printf("  while the dialog is open: USER objects %lu, GDI objects %lu\n", guiOpen.user, guiOpen.gdi);
    std::printf("  before: %s\n  after:  %s\n", DescribeMemory(memBefore).c_str(), DescribeMemory(memAfter).c_str());
    const bool grew = guiAfter.user > guiBefore.user || guiAfter.gdi > guiBefore.gdi ||
                      memAfter.heapInUse > memBefore.heapInUse + kHeapTolerance;
    if (grew) std::printf("  GREW (tolerance: no USER or GDI object, %llu bytes of heap)\n",
                          static_cast<unsigned long long>(kHeapTolerance));
    if (failures) std::printf("  %d openings went wrong\n", failures);
    return grew || failures ? 1 : 0;
}
