#include <windows.h>

#include <algorithm>
#include <string>

#include "tools/vdfhost/config.h"
#include "tools/vdfhost/error.h"
#include "tools/vdfhost/frame.h"

namespace {

const char kPreviewClass[] = "vdfhostPreview";
constexpr int kMaxPreviewWidth = 960;
constexpr int kMaxPreviewHeight = 720;

// The host's preview object: a window of its own showing the picture through the filter with the
// instance's current settings. The plug-in calls it through its table of virtual functions, so it
// implements the slots of IFilterPreview in their order; those the plug-in has no business calling
// do nothing.
class HostPreview final : public IFilterPreview {
public:
    HostPreview(FilterInstance& instance, const Picture& picture)
        : instance_(instance), picture_(picture), src_(picture.w, picture.h, 0), dst_(picture.w, picture.h, 0) {}

    void HostSlot0() override {}
    void HostSlot1() override {}
    void HostSlot2() override {}
    void Toggle(VDWindow) override {
        Show(!shown_);
    }
    void HostSlot4() override {}
    void RedoFrame() override {
        Filter();
        if (window_) InvalidateRect(window_, nullptr, FALSE);
    }
    void HostSlot6() override {}
    void HostSlot7() override {}
    void InitButton(VDWindow button) override {
        button_ = static_cast<HWND>(button);
        Label();
    }

    void Open() {
        // The picture at its own size, or shrunk to fit, keeping its shape.
        int w = picture_.w, h = picture_.h;
        if (w > kMaxPreviewWidth) {
            h = std::max(1, h * kMaxPreviewWidth / w);
            w = kMaxPreviewWidth;
        }
        if (h > kMaxPreviewHeight) {
            w = std::max(1, w * kMaxPreviewHeight / h);
            h = kMaxPreviewHeight;
        }
        const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        RECT r = {0, 0, w, h};
        AdjustWindowRect(&r, style, FALSE);
        std::string title = std::string("vdfhost preview: ") + instance_.name();
        RECT work;
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        window_ = CreateWindowExA(0, kPreviewClass, title.c_str(), style, work.left, work.top,
                                  r.right - r.left, r.bottom - r.top, nullptr, nullptr, GetModuleHandleA(nullptr),
                                  this);
        if (!window_)
            throw HostError("cannot open the preview window (error " + std::to_string(GetLastError()) +
                            "; is there a display?)");
        Filter();
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
    }

    HWND window() const { return window_; }

    void Close() {
        if (window_) DestroyWindow(window_);
        window_ = nullptr;
    }

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wp, LPARAM lp) {
        if (message == WM_NCCREATE)
            SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lp)->lpCreateParams));
        auto* self = reinterpret_cast<HostPreview*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
        if (self && message == WM_PAINT) {
            self->Paint(hwnd);
            return 0;
        }
        if (self && message == WM_CLOSE) {  // the close box hides the preview, as the dialog's button does
            self->Show(false);
            return 0;
        }
        return DefWindowProcA(hwnd, message, wp, lp);
    }

private:
    void Show(bool shown) {
        shown_ = shown;
        if (shown_) Filter();
        if (window_) ShowWindow(window_, shown_ ? SW_SHOWNA : SW_HIDE);
        Label();
    }

    void Label() {
        if (button_) SetWindowTextA(button_, shown_ ? "Hide preview" : "Show preview");
    }

    // One frame through the filter with the settings as they are now. A failure shows the picture
    // unfiltered, with the reason in the title; nothing may be thrown back into the plug-in's dialog.
    void Filter() {
        LoadFrames(picture_.bgra.data(), src_, dst_);
        std::string failure;
        try {
            instance_.Start(src_.bitmap(), dst_.bitmap());
            instance_.Run();
            instance_.End();
        } catch (const std::exception& e) {
            instance_.End();
            failure = e.what();
            dst_.Load(picture_.bgra.data());
        }
        if (window_ && failure != failure_) {
            std::string title = std::string("vdfhost preview: ") + instance_.name();
            if (!failure.empty()) title += " (" + failure + ")";
            SetWindowTextA(window_, title.c_str());
        }
        failure_ = failure;
    }

    void Paint(HWND hwnd) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT client;
        GetClientRect(hwnd, &client);
        // The host's frames are bottom-up 32-bit rows without padding: a device-independent bitmap as it stands.
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = dst_.w();
        info.bmiHeader.biHeight = dst_.h();
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        SetStretchBltMode(dc, HALFTONE);
        StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, dst_.w(), dst_.h(), dst_.bitmap()->data, &info,
                      DIB_RGB_COLORS, SRCCOPY);
        EndPaint(hwnd, &ps);
    }

    FilterInstance& instance_;
    const Picture& picture_;
    HostFrame src_, dst_;
    HWND window_ = nullptr;
    HWND button_ = nullptr;
    bool shown_ = true;
    std::string failure_;
};

// The plug-in's dialog opens where its template says, over the preview's corner; it is moved beside
// the preview (right of it where the screen has room, else left, else below) when it first shows.
HWND previewWindow = nullptr;
HHOOK placementHook = nullptr;

void PlaceBeside(HWND dialog, HWND preview) {
    RECT p, d, work;
    GetWindowRect(preview, &p);
    GetWindowRect(dialog, &d);
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    const int w = d.right - d.left, h = d.bottom - d.top;
    int x = p.right, y = p.top;
    if (x + w > work.right) {
        x = p.left - w;
        if (x < work.left) {
            x = p.left;
            y = p.bottom;
        }
    }
    x = std::max<int>(work.left, std::min<int>(x, work.right - w));
    y = std::max<int>(work.top, std::min<int>(y, work.bottom - h));
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT CALLBACK OnWindowEvent(int code, WPARAM wp, LPARAM lp) {
    if (code == HCBT_ACTIVATE && previewWindow) {
        HWND window = reinterpret_cast<HWND>(wp);
        char cls[16] = "";
        GetClassNameA(window, cls, sizeof cls);
        if (std::string(cls) == "#32770" && GetWindow(window, GW_OWNER) == previewWindow) {
            PlaceBeside(window, previewWindow);
            previewWindow = nullptr;  // once: the user may move it after
        }
    }
    return CallNextHookEx(placementHook, code, wp, lp);
}

}  // namespace

int RunConfigDialog(FilterInstance& instance, const Picture& picture) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = HostPreview::WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kPreviewClass;
    RegisterClassA(&wc);

    HostPreview preview(instance, picture);
    preview.Open();
    FilterActivation& fa = instance.activation();
    fa.ifp = &preview;
    previewWindow = preview.window();
    placementHook = SetWindowsHookExA(WH_CBT, OnWindowEvent, nullptr, GetCurrentThreadId());
    int result = instance.filter().configProc(&fa, instance.functions(), preview.window());
    if (placementHook) UnhookWindowsHookEx(placementHook);
    placementHook = nullptr;
    previewWindow = nullptr;
    fa.ifp = nullptr;
    preview.Close();
    return result;
}
