#include "plugin/config.h"

#include <cstring>

#include "plugin/filter_data.h"
#include "plugin/win32.h"
#include "plugin/resources/resource_ids.h"
#include "plugin/help_command.h"

INT_PTR CALLBACK ConfigDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

namespace {

// The ranges the dialog keeps a value in once it starts there; a script may store anything.
constexpr int32_t kDiameterMin = 3, kDiameterMax = 11;
constexpr int32_t kThresholdMin = 0, kThresholdMax = 300;

typedef BOOL(WINAPI* InitCommonControlsExProc)(const INITCOMMONCONTROLSEX* icc);

// Registers the trackbar class. The library imports only InitCommonControls, which every comctl32
// has; the newer entry is looked up in the loaded comctl32 once, and the old one stands in when it
// is missing or refuses.
void RegisterTrackbarClass() {
    static bool lookedUp = false;
    static InitCommonControlsExProc initEx = nullptr;
    if (!lookedUp) {
        lookedUp = true;
        if (HMODULE comctl = GetModuleHandleA("comctl32.dll")) {
            initEx = reinterpret_cast<InitCommonControlsExProc>(
                reinterpret_cast<void*>(GetProcAddress(comctl, "InitCommonControlsEx")));
        }
    }
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_BAR_CLASSES};
    if (!initEx || !initEx(&icc)) InitCommonControls();
}

HWND Slider(HWND dialog, int id) { return GetDlgItem(dialog, id); }

// The edits show the values as unsigned numbers, whatever a script stored.
void Show(HWND dialog, int editId, int32_t value) { SetDlgItemInt(dialog, editId, static_cast<UINT>(value), FALSE); }

BOOL InitDialog(HWND dialog, TFilterData* fd) {
    SetWindowLongPtrA(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(fd));
    CheckDlgButton(dialog, IDC_INTERLACED, fd->interlaced ? BST_CHECKED : BST_UNCHECKED);
    SendMessageA(Slider(dialog, IDC_DIAMETER_SLIDER), TBM_SETRANGE, TRUE, MAKELONG(1, 5));
    SendMessageA(Slider(dialog, IDC_DIAMETER_SLIDER), TBM_SETPOS, TRUE, fd->diameter / 2);
    Show(dialog, IDC_DIAMETER_EDIT, fd->diameter);
    SendMessageA(Slider(dialog, IDC_THRESHOLD_SLIDER), TBM_SETRANGE, TRUE, MAKELONG(kThresholdMin, kThresholdMax));
    SendMessageA(Slider(dialog, IDC_THRESHOLD_SLIDER), TBM_SETPOS, TRUE, fd->threshold);
    Show(dialog, IDC_THRESHOLD_EDIT, fd->threshold);
    fd->preview->InitButton(GetDlgItem(dialog, IDC_PREVIEW));
    return TRUE;  // the system sets the focus
}

// After a "+" or "-": both displays follow, and the preview is redrawn with matching derived values.
void DiameterStepped(HWND dialog, TFilterData* fd) {
    Show(dialog, IDC_DIAMETER_EDIT, fd->diameter);
    SendMessageA(Slider(dialog, IDC_DIAMETER_SLIDER), TBM_SETPOS, TRUE, fd->diameter / 2);
    UpdateDerived(fd);
    fd->preview->RedoFrame();
}

void ThresholdStepped(HWND dialog, TFilterData* fd) {
    Show(dialog, IDC_THRESHOLD_EDIT, fd->threshold);
    SendMessageA(Slider(dialog, IDC_THRESHOLD_SLIDER), TBM_SETPOS, TRUE, fd->threshold);
    UpdateDerived(fd);
    fd->preview->RedoFrame();
}

BOOL Command(HWND dialog, TFilterData* fd, int id) {
    switch (id) {
        case IDOK:
        case IDCANCEL: EndDialog(dialog, id); return TRUE;
        case IDC_PREVIEW: fd->preview->Toggle(dialog); return FALSE;
        case IDC_HELP_BUTTON: RunHelpCommand(); return TRUE;
        case IDC_INTERLACED:
            // The flag changes no derived value.
            fd->interlaced = static_cast<uint8_t>(IsDlgButtonChecked(dialog, IDC_INTERLACED));
            fd->preview->RedoFrame();
            return FALSE;
        case IDC_DIAMETER_PLUS:
            if (fd->diameter < kDiameterMax) {
                fd->diameter += 2;
                DiameterStepped(dialog, fd);
            }
            return FALSE;
        case IDC_DIAMETER_MINUS:
            if (fd->diameter > kDiameterMin) {
                fd->diameter -= 2;
                DiameterStepped(dialog, fd);
            }
            return FALSE;
        case IDC_THRESHOLD_PLUS:
            if (fd->threshold < kThresholdMax) {
                fd->threshold += 1;
                ThresholdStepped(dialog, fd);
            }
            return FALSE;
        case IDC_THRESHOLD_MINUS:
            if (fd->threshold > kThresholdMin) {
                fd->threshold -= 1;
                ThresholdStepped(dialog, fd);
            }
            return FALSE;
        default: return FALSE;  // among them the edits' change notifications
    }
}

void Scroll(HWND dialog, TFilterData* fd, HWND sender) {
    if (sender == Slider(dialog, IDC_DIAMETER_SLIDER)) {
        const int32_t v = static_cast<int32_t>(SendMessageA(sender, TBM_GETPOS, 0, 0)) * 2 + 1;
        if (v == fd->diameter) return;  // released where it was taken
        fd->diameter = v;
        Show(dialog, IDC_DIAMETER_EDIT, v);
        UpdateDerived(fd);
        fd->preview->RedoFrame();
    } else if (sender == Slider(dialog, IDC_THRESHOLD_SLIDER)) {
        const int32_t v = static_cast<int32_t>(SendMessageA(sender, TBM_GETPOS, 0, 0));
        if (v == fd->threshold) return;
        // The slider's 0 stores 1 and stays where it is; only "-" reaches 0.
        fd->threshold = v == 0 ? 1 : v;
        Show(dialog, IDC_THRESHOLD_EDIT, fd->threshold);
        UpdateDerived(fd);
        fd->preview->RedoFrame();
    }
}

}  // namespace

INT_PTR CALLBACK ConfigDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Null until WM_INITDIALOG: the system sends some messages (WM_SETFONT) before it.
    TFilterData* fd = reinterpret_cast<TFilterData*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
        case WM_INITDIALOG: return InitDialog(dialog, reinterpret_cast<TFilterData*>(lParam));
        case WM_COMMAND: return fd ? Command(dialog, fd, LOWORD(wParam)) : FALSE;
        case WM_HSCROLL:
            if (fd) Scroll(dialog, fd, reinterpret_cast<HWND>(lParam));
            return FALSE;
        default: return FALSE;
    }
}

int VDCALL FilterConfig(FilterActivation* fa, const FilterFunctions*, VDWindow parent) {
    RegisterTrackbarClass();
    TFilterData* fd = static_cast<TFilterData*>(fa->filter_data);
    TFilterData snapshot;
    std::memcpy(&snapshot, fd, sizeof snapshot);

    // The dialog's adapter lives exactly as long as the dialog runs, and no preview call can
    // outlive it: the host's preview object is called only while this callback runs.
    TFilterPreview preview(fa->ifp);
    fd->preview = &preview;

    const INT_PTR result = DialogBoxParamA(static_cast<HINSTANCE>(fa->filter->module->hInstModule), "FILTER_CONFIG",
                                           static_cast<HWND>(parent), ConfigDlgProc, reinterpret_cast<LPARAM>(fd));
    if (result == IDCANCEL || result == -1) {
        // The host's preview may have started and ended the filter meanwhile; the buffer fields
        // are theirs and keep what they hold now, so no block is named twice or lost.
        snapshot.lumaPlane = fd->lumaPlane;
        snapshot.chromaIn = fd->chromaIn;
        snapshot.chromaOut = fd->chromaOut;
        std::memcpy(fd, &snapshot, sizeof snapshot);
        return 1;
    }
    fd->preview = nullptr;  // the adapter ends with this call
    return 0;
}
