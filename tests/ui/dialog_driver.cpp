#include "tests/ui/dialog_driver.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>

#include "plugin/config.h"

#ifdef _WIN32
#include "tests/support/built_plugin.h"
#else
#include "tests/support/win32_standin.h"
#endif

namespace dialog_test {
namespace {

// The opening in progress. next counts the steps begun, and a non-null dialog means that playing
// has started.
struct Play {
    std::vector<Step> steps;
    size_t next = 0;
    HWND dialog = nullptr;
};
Play play;

void RunLater(std::function<void()> task);

void RunStep() {
    // Advanced before the step runs, so a step that closes the dialog counts as played.
    const Step step = play.steps[play.next++];
    User user(play.dialog);
    step(user);
    // Queued after the step has run, so the messages it posted are handled before the next step
    // looks at the dialog.
    if (play.next < play.steps.size()) RunLater(RunStep);
}

void Start(HWND dialog) {
    // A further InitButton call must not queue the steps a second time.
    if (play.dialog) return;
    play.dialog = dialog;
    if (!play.steps.empty()) RunLater(RunStep);
}

HWND FindDialog();

// Without a preview object nothing tells the test that the dialog is open: look for it from the
// modal loop instead.
void StartWhenOpen() {
    // Outlives a single opening, so both endings reset it. The thousandth look without a dialog
    // reports the failure instead of queuing another.
    static int tries = 0;
    if (HWND dialog = FindDialog()) {
        tries = 0;
        Start(dialog);
    } else if (++tries < 1000) {
        RunLater(StartWhenOpen);
    } else {
        tries = 0;
        ADD_FAILURE() << "the dialog did not open";
    }
}

#ifdef _WIN32

std::deque<std::function<void()>> tasks;
bool watchdogFired = false;

LRESULT CALLBACK DriverProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP && !tasks.empty()) {
        // Moved out and removed first, because the task may itself add to the queue.
        std::function<void()> task = std::move(tasks.front());
        tasks.pop_front();
        task();
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// A message-only window of the test's: the dialog's modal loop dispatches what is posted to it,
// in order with what is posted to the dialog.
HWND DriverWindow() {
    static HWND window = [] {
        WNDCLASSA c{};
        c.lpfnWndProc = DriverProc;
        c.hInstance = GetModuleHandleA(nullptr);
        c.lpszClassName = "ChromeltDialogDriver";
        RegisterClassA(&c);
        return CreateWindowExA(0, c.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, c.hInstance, nullptr);
    }();
    return window;
}

// Each task is paired with one WM_APP message, so tasks run in the order they were queued.
void RunLater(std::function<void()> task) {
    tasks.push_back(std::move(task));
    PostMessageA(DriverWindow(), WM_APP, 0, 0);
}

void ClearPending() {
    MSG msg;
    // Messages are removed without being dispatched, and the tasks go with them; a leftover
    // message would otherwise run a task of the next opening too early.
    while (PeekMessageA(&msg, DriverWindow(), 0, 0, PM_REMOVE)) {
    }
    tasks.clear();
}

BOOL CALLBACK IsConfigDialog(HWND window, LPARAM found) {
    char cls[16] = {}, caption[32] = {};
    GetClassNameA(window, cls, sizeof cls);
    GetWindowTextA(window, caption, sizeof caption);
    // "#32770" is the window class of the system's dialogs. The caption must match the template's
    // exactly, or the dialog is not found.
    if (std::string(cls) == "#32770" && std::string(caption) == "filter: Chromelt") {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

HWND FindDialog() {
    HWND found = nullptr;
    // Searches only the calling thread's windows, so the dialog has to be opened on the thread
    // that runs the test.
    EnumThreadWindows(GetCurrentThreadId(), IsConfigDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// A dialog still open long after its steps should have closed it is closed from here, so that a
// broken test fails instead of waiting for ever.
void CALLBACK Watchdog(HWND, UINT, UINT_PTR, DWORD) {
    if (HWND dialog = FindDialog()) {
        watchdogFired = true;
        EndDialog(dialog, IDCANCEL);
    }
}

struct Guard {
    // With no window given, the callback runs when the modal loop dispatches the timer message, so
    // it closes the dialog from the dialog's own thread. The period is 30 seconds.
    Guard() : timer(SetTimer(nullptr, 0, 30000, Watchdog)) { watchdogFired = false; }
    ~Guard() { KillTimer(nullptr, timer); }
    bool LeftOpen() const { return watchdogFired; }
    UINT_PTR timer;
};

#else

void RunLater(std::function<void()> task) { standin::PostTask(std::move(task)); }
void ClearPending() {}
HWND FindDialog() { return standin::OpenDialog(); }

// The stand-in's modal loop returns once nothing is left to handle, and says so.
struct Guard {
    // Remembers where this opening's lines begin, so that an earlier dialog left open is not
    // counted again.
    Guard() : calls(standin::Calls().size()) {}
    bool LeftOpen() const {
        const auto& all = standin::Calls();
        for (size_t k = calls; k < all.size(); ++k) {
            if (all[k] == "DialogBoxParamA left open") return true;
        }
        return false;
    }
    size_t calls;
};

#endif

// Any call the adapter makes through it fails the test: it stands for an adapter of an earlier
// opening of the dialog.
class Tripwire : public TPreviewStub {
public:
    void Toggle(VDWindow) override { Fail(); }
    void RedoFrame() override { Fail(); }
    void InitButton(VDWindow) override { Fail(); }

private:
    static void Fail() { ADD_FAILURE() << "a preview call went through an earlier opening's adapter"; }
};

}  // namespace

void User::Click(int id) const {
    // Posted, not sent: the dialog handles the click after the current step has returned, so its
    // effect can be checked only in a later step.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
}

void User::ClickCheckBox(int id) const {
    // Setting the box sends no notification, so the new state is stored first and the click posted
    // after it, for the handler to read.
    CheckDlgButton(dialog, id, Checked(id) ? BST_UNCHECKED : BST_CHECKED);
    Click(id);
}

void User::MoveSlider(int id, int pos) const {
    // The slider itself moves first, so a handler that asks for its position finds the new one.
    // The scroll message carries only the low 16 bits of pos.
    SendMessageA(Item(id), TBM_SETPOS, TRUE, pos);
    PostMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_THUMBPOSITION, pos), reinterpret_cast<LPARAM>(Item(id)));
}

void User::Notify(int sliderId) const {
    PostMessageA(dialog, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(Item(sliderId)));
}

UINT User::Shown(int editId) const {
    BOOL translated = FALSE;
    const UINT value = GetDlgItemInt(dialog, editId, &translated, FALSE);
    EXPECT_TRUE(translated) << "edit " << editId << " shows no number";
    // An edit without a valid number gives 0 here, along with a test failure.
    return value;
}

int User::SliderAt(int id) const { return static_cast<int>(SendMessageA(Item(id), TBM_GETPOS, 0, 0)); }

bool User::Checked(int id) const { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }

HWND User::Item(int id) const { return GetDlgItem(dialog, id); }

void TestPreview::Toggle(VDWindow window) { toggles.push_back(static_cast<HWND>(window)); }

void TestPreview::RedoFrame() {
    // Copies the settings before onRedraw runs, so each entry shows the record as it was at the
    // call. record must be set by then.
    redraws.push_back({record->diameter, record->threshold, record->radius, record->limitSq, record->interlaced});
    if (onRedraw) onRedraw();
}

void TestPreview::InitButton(VDWindow button) {
    initButtons.push_back(static_cast<HWND>(button));
    Start(GetParent(static_cast<HWND>(button)));
}

HINSTANCE PluginModule() {
#ifdef _WIN32
    return built_plugin::Load();
#else
    return standin::PluginModule();
#endif
}

HINSTANCE ModuleWithoutTemplate() {
#ifdef _WIN32
    return GetModuleHandleA(nullptr);  // the test program carries no dialog template
#else
    static char module;
    return reinterpret_cast<HINSTANCE>(&module);
#endif
}

TFilterPreview* EarlierAdapter() {
    static Tripwire tripwire;
    static TFilterPreview adapter(&tripwire);
    return &adapter;
}

uint8_t* EarlierBuffer(int k) {
    // Three distinct non-null addresses for pointer comparisons; k must be 0 to 2. Each block
    // holds 4 bytes, too few to serve as a plane.
    static uint8_t blocks[3][4];
    return blocks[k];
}

// Starts with pointers that look like those left by an earlier opening, so tests can see what
// becomes of them. fa and preview point at this object's own members, so a copy would still refer
// to the original.
Instance::Instance(int32_t diameter, int32_t threshold, uint8_t interlaced) {
    fd.lumaPlane = EarlierBuffer(0);
    fd.chromaIn = reinterpret_cast<TChromaSample*>(EarlierBuffer(1));
    fd.chromaOut = reinterpret_cast<TChromaSample*>(EarlierBuffer(2));
    fd.preview = EarlierAdapter();
    fd.diameter = diameter;
    fd.threshold = threshold;
    fd.interlaced = interlaced;
    fd.accumulate = AccumulatePlain;
    // Needs diameter, threshold and interlaced in place, as it works out the derived values from
    // them.
    UpdateDerived(&fd);
    module.hInstModule = PluginModule();
    definition.module = &module;
    fa.filter = &definition;
    fa.filter_data = &fd;
    fa.ifp = &preview;
    preview.record = &fd;
}

int Instance::Configure(std::vector<Step> steps) {
    ClearPending();
    play = Play{};
    play.steps = std::move(steps);
    // Must be queued before the call below, which returns only once the dialog is gone.
    if (!fa.ifp && !play.steps.empty()) RunLater(StartWhenOpen);
    Guard guard;
    const int result = (configProc ? configProc : FilterConfig)(&fa, nullptr, parent);
    EXPECT_FALSE(guard.LeftOpen()) << "the dialog was still open after its last step";
    EXPECT_EQ(play.next, play.steps.size()) << "steps left unplayed";
    ClearPending();
    return result;
}

}  // namespace dialog_test
