// What only the real system shows: the keyboard and the close box, the built plug-in running its
// own dialog, and the dialog template as the DLL carries it.
#include <windows.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>

#include "plugin/filter_data.h"
#include "plugin/resources/resource_ids.h"
#include "tests/support/built_plugin.h"
#include "tests/ui/dialog_driver.h"

namespace {

using dialog_test::Instance;
using dialog_test::User;

// Each way of closing gets a new Instance, so a setting left over from the Esc pass cannot reach
// the close box pass.
TEST(Dialog, EscapeAndTheCloseBoxCancelLikeTheButton) {
    const struct {
        const char* how;
        UINT message;
        WPARAM wParam;
    } ways[] = {{"Esc", WM_KEYDOWN, VK_ESCAPE}, {"close box", WM_SYSCOMMAND, SC_CLOSE}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        Instance in(9, 120, 0);
        const TFilterData before = in.fd;
        const int result = in.Configure({
            [](User& u) {
                u.Click(IDC_DIAMETER_PLUS);
                u.MoveSlider(IDC_THRESHOLD_SLIDER, 10);
                u.ClickCheckBox(IDC_INTERLACED);
            },
            [&](User& u) {
                // One click on plus takes the diameter from 9 to 11. Without these checks a dialog
                // that ignored the edits would pass too, since there would be nothing to put back.
                EXPECT_EQ(u.Shown(IDC_DIAMETER_EDIT), 11u);
                EXPECT_EQ(u.Shown(IDC_THRESHOLD_EDIT), 10u);
                // Posted, not sent: Esc turns into IDCANCEL in the dialog's message loop, which
                // sees only messages that come through the queue.
                PostMessageA(u.dialog, way.message, way.wParam, 0);
            },
        });
        EXPECT_EQ(result, 1);
        // One redraw for each of the three edits; cancelling adds none, although it puts the old
        // settings back.
        EXPECT_EQ(in.preview.redraws.size(), 3u);
        // The comparison covers the whole structure, so the checkbox, which has no check of its
        // own above, must be back as well.
        EXPECT_EQ(std::memcmp(&in.fd, &before, sizeof before), 0);
    }
}

TEST(Dialog, BuiltPluginRunsItsOwnDialog) {
    FilterModule module{};
    FilterDefinition definition{};
    // An assertion, because everything below works with the definition that this call fills in
    // from the DLL.
    ASSERT_TRUE(built_plugin::Register(built_plugin::Load(), &module, &definition));
    ASSERT_NE(definition.configProc, nullptr);

    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "OK" : "Cancel");
        Instance in(11, 200, 0);
        // The instance takes over the DLL's definition and its configProc, so the dialog that
        // opens is the one in the built plug-in.
        in.definition = definition;
        in.configProc = definition.configProc;
        const int result = in.Configure({
            [](User& u) { u.Click(IDC_THRESHOLD_PLUS); },
            [&](User& u) {
                EXPECT_EQ(u.Shown(IDC_THRESHOLD_EDIT), 201u);
                u.Click(keep ? IDOK : IDCANCEL);
            },
        });
        EXPECT_EQ(result, keep ? 0 : 1);
        // OK keeps 200 + 1 = 201 and Cancel goes back to 200. The unary plus promotes a narrow
        // field to int, so a failure prints a number and not a character.
        EXPECT_EQ(+in.fd.threshold, keep ? 201 : 200);
        EXPECT_EQ(in.preview.redraws.size(), 1u);
    }
}

// Reads a standard dialog template (DLGTEMPLATE and its DLGITEMTEMPLATEs) field by field.
class TemplateReader {
public:
    // Keeps the pointer without copying, so the bytes must outlive the reader.
    TemplateReader(const BYTE* data, DWORD size) : data_(data), size_(size) {}

    // Past the end this gives 0 but still moves on, so an overrun stays visible: with 10 bytes and
    // the position at 10, the result is 0, the position becomes 12 and Fits(0) is false from then
    // on.
    WORD Word() {
        WORD w = 0;
        if (Fits(2)) std::memcpy(&w, data_ + at_, 2);
        at_ += 2;
        return w;
    }
    DWORD Dword() {
        // The low word comes first: 0x00C0 and then 0x90C8 make 0x90C800C0. The two reads stand in
        // separate statements because the operands of | have no fixed order of evaluation.
        DWORD d = Word();
        return d | static_cast<DWORD>(Word()) << 16;
    }
    short Short() { return static_cast<short>(Word()); }

    // A name or an ordinal: 0xFFFF and a number, or a zero-terminated UTF-16 string ("" for 0).
    std::string NameOrOrdinal() {
        WORD first = Word();
        if (first == 0xFFFF) return "#" + std::to_string(Word());
        std::string text;
        // A unit of 128 or more becomes '?', which no expected text contains, so it shows up as a
        // mismatch.
        for (WORD c = first; c != 0 && Fits(0); c = Word()) text += c < 128 ? static_cast<char>(c) : '?';
        return text;
    }
    // Rounds up to a multiple of 4, counted from the start of the template: 18 becomes 20, and 20
    // stays.
    void AlignToDword() { at_ = (at_ + 3) & ~size_t(3); }
    bool Fits(size_t n) const { return at_ + n <= size_; }
    size_t At() const { return at_; }

private:
    const BYTE* data_;
    DWORD size_;
    size_t at_ = 0;
};

// The predefined classes by the names they go by; other classes compare without regard to case,
// as the system compares class names.
std::string ClassName(const std::string& raw) {
    // NameOrOrdinal writes the class atoms in decimal, so 0x0080 arrives here as "#128". An
    // ordinal not listed keeps its "#" form.
    if (raw == "#128") return "button";
    if (raw == "#129") return "edit";
    if (raw == "#130") return "static";
    std::string lower = raw;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The reads below follow the template's layout, and each starts where the one before it ended.
// Adding, dropping or reordering one shifts all that follow.
TEST(Dialog, TemplateInTheBuiltPluginIsTheStandardDialogOfSixteenControls) {
    HMODULE dll = built_plugin::Load();
    ASSERT_NE(dll, nullptr);
    // Asks for one exact language: primary 0x16 with sublanguage 2 in the bits from 10 up gives
    // 0x816.
    HRSRC found = FindResourceExA(dll, MAKEINTRESOURCEA(5) /* RT_DIALOG */, "FILTER_CONFIG",
                                  MAKELANGID(LANG_PORTUGUESE, SUBLANG_PORTUGUESE));
    ASSERT_NE(found, nullptr) << "no FILTER_CONFIG under language 0x816";
    const auto* data = static_cast<const BYTE*>(LockResource(LoadResource(dll, found)));
    const DWORD size = SizeofResource(dll, found);
    ASSERT_NE(data, nullptr);
    TemplateReader r(data, size);

    const DWORD style = r.Dword();
    // An extended template starts with the words 1 and 0xFFFF, which Dword joins into this value.
    EXPECT_NE(style, 0xFFFF0001u) << "an extended template";
    // The style includes the bit 0x40, DS_SETFONT; without it the template would hold no font
    // fields to read after the title.
    EXPECT_EQ(style, 0x90C800C0u);
    EXPECT_EQ(r.Dword(), 0u);  // extended style
    const WORD count = r.Word();
    EXPECT_EQ(count, 16);
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), 0);
    EXPECT_EQ(r.Short(), 233);
    EXPECT_EQ(r.Short(), 117);
    EXPECT_EQ(r.NameOrOrdinal(), "");  // no menu
    EXPECT_EQ(r.NameOrOrdinal(), "");  // the system's dialog class
    EXPECT_EQ(r.NameOrOrdinal(), "filter: Chromelt");
    EXPECT_EQ(r.Word(), 8);  // DS_SETFONT: the point size and the face follow
    EXPECT_EQ(r.NameOrOrdinal(), "MS Sans Serif");

    const struct {
        int id;
        const char* cls;
        const char* text;
        short x, y, cx, cy;
        DWORD style;
    } controls[] = {
        {IDOK, "button", "OK", 64, 96, 50, 14, 0x50010001},
        {IDCANCEL, "button", "Cancel", 176, 96, 50, 14, 0x50010000},
        {9, "button", "Help", 120, 96, 50, 14, 0x50010000},
        {3, "button", "Show Preview", 8, 96, 50, 14, 0x50010001},
        {-1, "button", "Filter parameters", 7, 7, 219, 76, 0x50010007},
        {-1, "static", "Diameter", 12, 23, 33, 8, 0x50020002},
        {-1, "static", "Threshold", 13, 46, 33, 8, 0x50020002},
        {1002, "button", "Interlaced source", 15, 65, 86, 12, 0x50010003},
        {1005, "button", "+", 187, 19, 8, 8, 0x50010000},
        {1006, "button", "-", 187, 27, 8, 8, 0x50010000},
        {1007, "button", "+", 187, 41, 8, 8, 0x50010000},
        {1008, "button", "-", 187, 49, 8, 8, 0x50010000},
        {1000, "edit", "", 202, 24, 15, 14, 0x50010880},
        {1001, "edit", "", 202, 45, 14, 14, 0x50010880},
        {1003, "msctls_trackbar32", "Slider1", 47, 23, 140, 15, 0x50010010},
        {1004, "msctls_trackbar32", "Slider1", 47, 45, 140, 15, 0x50010010},
    };
    // Bounded by the template's own count and by the table, so a wrong count neither reads past
    // the table nor invents controls.
    for (int k = 0; k < count && k < 16; ++k) {
        const auto& c = controls[k];
        SCOPED_TRACE(testing::Message() << "control " << k + 1 << " \"" << c.text << "\"");
        r.AlignToDword();
        EXPECT_EQ(r.Dword(), c.style);
        EXPECT_EQ(r.Dword(), 0u);
        EXPECT_EQ(r.Short(), c.x);
        EXPECT_EQ(r.Short(), c.y);
        EXPECT_EQ(r.Short(), c.cx);
        EXPECT_EQ(r.Short(), c.cy);
        // The id is stored as a word, so -1 is compared as 0xFFFF.
        EXPECT_EQ(r.Word(), static_cast<WORD>(c.id));
        EXPECT_EQ(ClassName(r.NameOrOrdinal()), c.cls);
        EXPECT_EQ(r.NameOrOrdinal(), c.text);
        EXPECT_EQ(r.Word(), 0);  // no creation data
    }
    // The position only moves forward, so if it is within the resource here, no earlier read went
    // past the end.
    EXPECT_TRUE(r.Fits(0)) << "the template ends " << r.At() - size << " bytes past its resource";
}

}  // namespace
