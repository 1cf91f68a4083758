// The native build's stand-in for the Win32 calls of the configuration dialog (see win32_standin.h).
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <set>
#include <string>

#include <strings.h>

#include "tests/support/win32_standin.h"
#include "plugin/resources/resource_ids.h"

namespace {

enum class Kind { Dialog, Button, CheckBox, Edit, Static, Trackbar };

struct Window {
    Window(Kind k, int i, Window* p) : kind(k), id(i), parent(p) {}
    Kind kind;
    int id;
    Window* parent;
    std::string text;
    UINT check = BST_UNCHECKED;
    int rangeMin = 0, rangeMax = 100, pos = 0;  // a new trackbar's range, as the system's
    LONG user = 0;
    DLGPROC proc = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    std::vector<std::unique_ptr<Window>> children;
};

// One queue entry, either a task or a message. The modal loop looks at task first, so a message
// entry must leave it empty.
struct Posted {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::function<void()> task;
};

struct System {
    standin::Settings settings;
    std::vector<std::string> calls;
    std::deque<Posted> queue;
    // Addresses of the windows that exist now. Handles are checked against this set before
    // anything is read through them, so it must change together with dialog and its children.
    std::set<const Window*> live;
    std::unique_ptr<Window> dialog;
};

System& Sys() {
    static System system;
    return system;
}

// Handles the stand-in gives out; only their addresses matter.
char pluginModule, comctlModule;

// The controls FILTER_CONFIG declares, in its order; the unnamed ones keep no state.
const struct {
    int id;
    Kind kind;
} kControls[] = {
    {IDOK, Kind::Button},
    {IDCANCEL, Kind::Button},
    {IDC_HELP_BUTTON, Kind::Button},
    {IDC_PREVIEW, Kind::Button},
    {-1, Kind::Button},
    {-1, Kind::Static},
    {-1, Kind::Static},
    {IDC_INTERLACED, Kind::CheckBox},
    {IDC_DIAMETER_PLUS, Kind::Button},
    {IDC_DIAMETER_MINUS, Kind::Button},
    {IDC_THRESHOLD_PLUS, Kind::Button},
    {IDC_THRESHOLD_MINUS, Kind::Button},
    {IDC_DIAMETER_EDIT, Kind::Edit},
    {IDC_THRESHOLD_EDIT, Kind::Edit},
    {IDC_DIAMETER_SLIDER, Kind::Trackbar},
    {IDC_THRESHOLD_SLIDER, Kind::Trackbar},
};

// The attribute lets the compiler check each call's arguments against its format string.
void Record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Record(const char* format, ...) {
    // A longer line is cut to 1023 characters, so an exact comparison with the full text would
    // then fail.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Sys().calls.push_back(line);
}

HWND Handle(Window* w) { return reinterpret_cast<HWND>(w); }

// The window a handle names, or null for a handle that names no live window.
Window* Live(HWND handle) {
    // The pointer is only looked up here, not followed, so a handle to a destroyed window yields
    // null instead of a read of freed memory.
    Window* w = reinterpret_cast<Window*>(handle);
    return Sys().live.count(w) ? w : nullptr;
}

Window* Item(HWND dialog, int id) {
    Window* d = Live(dialog);
    // Three controls share the id -1, so that id names none of them.
    if (!d || id == -1) return nullptr;
    for (auto& c : d->children) {
        if (c->id == id) return c.get();
    }
    return nullptr;
}

const char* MessageName(UINT message) {
    switch (message) {
        case TBM_GETPOS: return "TBM_GETPOS";
        case TBM_SETPOS: return "TBM_SETPOS";
        case TBM_SETRANGE: return "TBM_SETRANGE";
        case WM_COMMAND: return "WM_COMMAND";
        case WM_HSCROLL: return "WM_HSCROLL";
        case WM_INITDIALOG: return "WM_INITDIALOG";
        default: return "message";
    }
}

// If the range is inverted, the lower end wins: with 10 to 5 and pos 7, min gives 5 and max then
// gives 10.
int Clamp(const Window* t, int pos) { return std::max(t->rangeMin, std::min(t->rangeMax, pos)); }

// A message as the window's own procedure handles it.
LRESULT Deliver(Window* w, UINT message, WPARAM wParam, LPARAM lParam) {
    if (w->kind == Kind::Dialog) return w->proc(Handle(w), message, wParam, lParam);
    // Buttons, check boxes, edits and statics answer 0 to every message; their state changes only
    // through the dialog item calls below.
    if (w->kind != Kind::Trackbar) return 0;
    switch (message) {
        case TBM_GETPOS: return w->pos;
        case TBM_SETPOS: w->pos = Clamp(w, static_cast<int>(lParam)); return 0;
        case TBM_SETRANGE:
            // The system's trackbar takes both ends as signed 16-bit values.
            w->rangeMin = static_cast<int16_t>(LOWORD(lParam));
            // An end above 32767 turns negative: 40000 becomes -25536. With a lower end of 1 the
            // clamp below then puts every position at 1.
            w->rangeMax = static_cast<int16_t>(HIWORD(lParam));
            w->pos = Clamp(w, w->pos);
            return 0;
        default: return 0;
    }
}

BOOL WINAPI InitCommonControlsExStandIn(const INITCOMMONCONTROLSEX* icc) {
    Record("InitCommonControlsEx %lu 0x%lx", icc->dwSize, icc->dwICC);
    return Sys().settings.initCommonControlsExResult;
}

}  // namespace

namespace standin {

// Settings are assigned in place, so a reference obtained from Configure() earlier stays valid and
// shows the defaults again.
void Reset() {
    System& s = Sys();
    s.settings = Settings{};
    s.calls.clear();
    s.queue.clear();
    s.live.clear();
    s.dialog.reset();
}

Settings& Configure() { return Sys().settings; }

HINSTANCE PluginModule() { return reinterpret_cast<HINSTANCE>(&pluginModule); }

const std::vector<std::string>& Calls() { return Sys().calls; }

// Compares whole lines, so a prefix or a part of a line does not match.
bool Called(const std::string& line) {
    const auto& calls = Sys().calls;
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// Writes the low 32 bits as eight hex digits; with the prefix and terminator that takes 11 of the
// 16 bytes.
std::string Pointer(const void* p) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return text;
}

// May be called before the dialog opens: the entry waits in the queue until DialogBoxParamA runs
// its loop.
void PostTask(std::function<void()> task) { Sys().queue.push_back({nullptr, 0, 0, 0, std::move(task)}); }

HWND OpenDialog() { return Sys().dialog ? Handle(Sys().dialog.get()) : nullptr; }

}  // namespace standin

// Builds the dialog and its controls, sends WM_INITDIALOG, drains the queue and destroys
// everything again before returning. It returns EndDialog's result, -1 when the dialog can't be
// created, or 0 when the queue ran dry with the dialog still open.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param) {
    System& s = Sys();
    Record("DialogBoxParamA %s %s %s %s", standin::Pointer(instance).c_str(), templateName,
           standin::Pointer(parent).c_str(), standin::Pointer(reinterpret_cast<void*>(param)).c_str());
    if (instance != standin::PluginModule() || std::strcmp(templateName, "FILTER_CONFIG") != 0 ||
        s.settings.dialogCreationFails || s.dialog) {
        // Tasks queued in advance for this opening are dropped, so they do not run in a later one.
        s.queue.clear();
        return -1;
    }

    s.dialog.reset(new Window(Kind::Dialog, 0, nullptr));
    Window* dialog = s.dialog.get();
    dialog->proc = proc;
    s.live.insert(dialog);
    for (const auto& c : kControls) {
        // Each control is allocated on its own, so its handle stays valid when the children vector
        // grows.
        dialog->children.emplace_back(new Window(c.kind, c.id, dialog));
        s.live.insert(dialog->children.back().get());
    }

    // Sent only once all controls are live, because the procedure may look them up and set them
    // here. It may also call EndDialog, in which case the loop below handles nothing.
    proc(Handle(dialog), WM_INITDIALOG, 0, param);
    // The modal loop: what was posted, in order, until the dialog is ended.
    while (!dialog->ended && !s.queue.empty()) {
        // Taken off the queue before it runs, since a handler may post more; new entries land
        // behind those already waiting.
        Posted p = std::move(s.queue.front());
        s.queue.pop_front();
        if (p.task) {
            p.task();
        } else if (Window* w = Live(p.window)) {
            // The procedure is called directly, so a delivered message adds no line to Calls()
            // beyond the one its posting wrote.
            Deliver(w, p.message, p.wParam, p.lParam);
        }
    }
    // Copied now because the dialog is destroyed before the return.
    INT_PTR result = dialog->result;
    if (!dialog->ended) {
        // A real modal loop would wait here for ever.
        Record("DialogBoxParamA left open");
        result = 0;
    }
    // Whatever is still posted was meant for windows that no longer exist.
    s.queue.clear();
    // Addresses leave the live set before the memory is freed, so that handles kept by a test stop
    // resolving.
    for (auto& c : dialog->children) s.live.erase(c.get());
    s.live.erase(dialog);
    s.dialog.reset();
    return result;
}

// Only marks the dialog. It stays live until the current handler returns to the modal loop, so
// that handler can still use its controls, and a second call in the same handler replaces the
// result.
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
    Record("EndDialog %d", static_cast<int>(result));
    Window* d = Live(dialog);
    if (!d || d->kind != Kind::Dialog) return FALSE;
    d->ended = true;
    d->result = result;
    return TRUE;
}

HWND WINAPI GetDlgItem(HWND dialog, int id) {
    Record("GetDlgItem %d", id);
    return Handle(Item(dialog, id));
}

// Delivers at once, ahead of anything posted. The line is written first, so calls made by the
// receiving procedure follow it in Calls(). An unknown window is written as -2, which no control
// has as its id.
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Live(window);
    Record("SendMessageA %d %s %u %ld", w ? w->id : -2, MessageName(message), wParam, lParam);
    return w ? Deliver(w, message, wParam, lParam) : 0;
}

BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The value is written as a signed number in either mode: 4294967295 set as unsigned appears
    // as -1 here, while the control's text becomes 4294967295.
    Record("SetDlgItemInt %d %d %s", id, static_cast<int>(value), isSigned ? "signed" : "unsigned");
    Window* item = Item(dialog, id);
    if (!item) return FALSE;
    item->text = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    // An edit control tells its dialog of every change to its text, also one made by the program.
    if (item->kind == Kind::Edit) {
        Window* d = item->parent;
        // Runs before SetDlgItemInt returns, even if the text is unchanged. A procedure that sets
        // the same edit from its EN_CHANGE handler is therefore entered again and needs a guard of
        // its own.
        d->proc(Handle(d), WM_COMMAND, MAKEWPARAM(id, EN_CHANGE), reinterpret_cast<LPARAM>(item));
    }
    return TRUE;
}

// Stores the state without notifying the dialog; a simulated click has to post its own WM_COMMAND.
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check) {
    Record("CheckDlgButton %d %u", id, check);
    Window* item = Item(dialog, id);
    if (!item) return FALSE;
    item->check = check;
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND dialog, int id) {
    Record("IsDlgButtonChecked %d", id);
    Window* item = Item(dialog, id);
    // A missing item gives the same 0 as an unchecked box.
    return item ? item->check : 0;
}

LONG WINAPI GetWindowLongA(HWND window, int index) {
    Record("GetWindowLongA %d", index);
    Window* w = Live(window);
    return w && w->kind == Kind::Dialog && index == DWL_USER ? w->user : 0;
}

// Returns the value replaced. The first successful call returns 0, just as a refused one does.
LONG WINAPI SetWindowLongA(HWND window, int index, LONG value) {
    Record("SetWindowLongA %d %s", index, standin::Pointer(reinterpret_cast<void*>(value)).c_str());
    Window* w = Live(window);
    if (!w || w->kind != Kind::Dialog || index != DWL_USER) return 0;
    LONG previous = w->user;
    w->user = value;
    return previous;
}

HMODULE WINAPI GetModuleHandleA(LPCSTR name) {
    Record("GetModuleHandleA %s", name ? name : "(null)");
    // The name is compared without regard to case, as Windows does for module names. Null and all
    // other names give null.
    if (name && strcasecmp(name, "comctl32.dll") == 0 && Sys().settings.comctlLoaded) {
        return reinterpret_cast<HMODULE>(&comctlModule);
    }
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
    Record("GetProcAddress %s", name);
    // Both settings count: the module handle is obtained only while comctlLoaded is set, and the
    // entry only while hasInitCommonControlsEx is.
    if (module == reinterpret_cast<HMODULE>(&comctlModule) && std::strcmp(name, "InitCommonControlsEx") == 0 &&
        Sys().settings.hasInitCommonControlsEx) {
        return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&InitCommonControlsExStandIn));
    }
    return nullptr;
}

void WINAPI InitCommonControls() { Record("InitCommonControls"); }

namespace {
const char kHostProgram[] = "C:\\Program Files\\VirtualDub\\VirtualDub.exe";
const char kSystemFolder[] = "C:\\WINDOWS\\system32";

// The Win32 contract for a result that does not fit: the size needed, with the terminator.
DWORD CopyOut(const char* text, char* buffer, DWORD size) {
    DWORD length = static_cast<DWORD>(std::strlen(text));
    // The folder above has 19 characters: a size of 19 returns 20 and leaves the buffer untouched,
    // a size of 20 copies all 20 bytes and returns 19. A result below size therefore means
    // success.
    if (length >= size) return length + 1;
    std::memcpy(buffer, text, length + 1);
    return length;
}
}  // namespace

DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    Record("GetModuleFileNameA %s %lu", standin::Pointer(module).c_str(), size);
    // Only the null module, the host program itself, has a path. A size of 0 must leave here, as
    // size - 1 below would wrap around.
    if (module || size == 0) return 0;
    // Too small a buffer gets the path cut and terminated, and the buffer's size as the result.
    DWORD length = std::min<DWORD>(std::strlen(kHostProgram), size - 1);
    std::memcpy(buffer, kHostProgram, length);
    buffer[length] = '\0';
    return length < std::strlen(kHostProgram) ? size : length;
}

// Hands the path back as given, without resolving a relative one against a current folder.
DWORD WINAPI GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) {
    Record("GetFullPathNameA %s %lu", path, size);
    DWORD result = CopyOut(path, buffer, size);
    if (result < size && filePart) {
        // filePart points into the caller's buffer. It becomes null when the path has no backslash
        // or ends in one.
        char* slash = std::strrchr(buffer, '\\');
        *filePart = slash && slash[1] ? slash + 1 : nullptr;
    }
    return result;
}

UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size) {
    Record("GetSystemDirectoryA %u", size);
    return CopyOut(kSystemFolder, buffer, size);
}

UINT WINAPI WinExec(LPCSTR commandLine, UINT show) {
    Record("WinExec %s %u", commandLine, show);
    return 33;  // above 31: started
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Written before the window is checked, so this line alone does not show that the message was
    // queued.
    Record("PostMessageA %s %u %ld", MessageName(message), wParam, lParam);
    if (!Live(window)) return FALSE;
    Sys().queue.push_back({window, message, wParam, lParam, {}});
    return TRUE;
}

// Writes no line to Calls(). The dialog itself has no parent here, whatever DialogBoxParamA was
// given.
HWND WINAPI GetParent(HWND window) {
    Window* w = Live(window);
    return w ? Handle(w->parent) : nullptr;
}

UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    Window* item = Item(dialog, id);
    char* end = nullptr;
    const char* text = item ? item->text.c_str() : "";
    long long value = std::strtoll(text, &end, 10);
    // The whole text must be a number: an empty text and "12x" fail, and "-1" fails when unsigned.
    // Digits too many for 64 bits make strtoll return its limit, which lies outside both ranges.
    bool ok = item && *text && *end == '\0' &&
              (isSigned ? value >= INT32_MIN && value <= INT32_MAX : value >= 0 && value <= UINT32_MAX);
    if (translated) *translated = ok;
    return ok ? static_cast<UINT>(value) : 0;
}
