// The description, the script line and the script command that replays it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "plugin/filter_data.h"
#include "plugin/module.h"
#include "plugin/script.h"
#include "tests/support/instance.h"

namespace {

// A record as the host holds it, reached through its activation.
struct TScriptInstance {
    // fa.filter_data points into this same object, so use it in place: the fa of a copy would
    // still lead to the fd of the original.
    TFilterData fd;
    FilterActivation fa{};
    explicit TScriptInstance(const TSettings& settings) : fd(Instance(settings)) { fa.filter_data = &fd; }
};

// Must not be zero, or the search for the end of the text would stop on it. A callback that wrote
// this very character past its text would go unnoticed.
constexpr char kUntouched = '#';

// Runs one text callback on a buffer pre-filled with a marker; returns the text written and
// checks that nothing beyond the zero byte changed.
template <typename Call>
std::string Written(Call call, size_t* bytesWritten = nullptr) {
    // Must hold the longest text, 50 characters and the zero byte, since some callers pass a limit
    // of 1000 or none at all.
    char buf[128];
    std::memset(buf, kUntouched, sizeof buf);
    call(buf);
    // The search is bounded by the buffer, so a callback that writes no zero byte gives a test
    // failure instead of a read past the end.
    const void* zero = std::memchr(buf, '\0', sizeof buf);
    if (!zero) {
        ADD_FAILURE() << "no zero byte written";
        return {};
    }
    size_t length = static_cast<const char*>(zero) - buf;
    for (size_t k = length + 1; k < sizeof buf; ++k) EXPECT_EQ(buf[k], kUntouched) << "byte " << k << " written";
    // Counts the zero byte as well: a text of 32 characters reports 33.
    if (bytesWritten) *bytesWritten = length + 1;
    return std::string(buf, length);
}

struct TextCase {
    int32_t diameter, threshold;
    uint8_t interlaced;
    // Counts characters without the zero byte, so a buffer needs limit + 1 bytes. With limit 10
    // the description is cut to " (diam: 11", which is 10 characters, and a zero follows; limit 0
    // leaves the zero alone.
    int limit;
    const char* description;
    const char* scriptLine;
};

TEST(Host, DescriptionAndScriptLineTexts) {
    // The INT_MIN rows sit on exact lengths: limit 50 just holds the longest description, while
    // limit 37 cuts the description after its second number yet still holds the whole script line.
    const TextCase cases[] = {
        {11, 200, 0, 1000, " (diam: 11, str: 200, inter: no)", "Config(11, 200, 0)"},
        {11, 200, 1, 1000, " (diam: 11, str: 200, inter: yes)", "Config(11, 200, 1)"},
        // Bytes only a script stores: filtered as interlaced, so described as such.
        {11, 200, 2, 1000, " (diam: 11, str: 200, inter: yes)", "Config(11, 200, 2)"},
        {11, 200, 255, 1000, " (diam: 11, str: 200, inter: yes)", "Config(11, 200, 255)"},
        {11, 200, 0, 10, " (diam: 11", "Config(11,"},
        {11, 200, 0, 9, " (diam: 1", "Config(11"},
        {11, 200, 0, 0, "", ""},
        {-3, 200, 0, 1000, " (diam: -3, str: 200, inter: no)", "Config(-3, 200, 0)"},
        {INT_MIN, INT_MIN, 255, 50, " (diam: -2147483648, str: -2147483648, inter: yes)",
         "Config(-2147483648, -2147483648, 255)"},
        {INT_MIN, INT_MIN, 255, 37, " (diam: -2147483648, str: -2147483648",
         "Config(-2147483648, -2147483648, 255)"},
        {INT_MAX, 0, 1, 1000, " (diam: 2147483647, str: 0, inter: yes)", "Config(2147483647, 0, 1)"},
    };
    for (const TextCase& c : cases) {
        // The cast prints interlaced as a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(testing::Message() << c.diameter << ", " << c.threshold << ", " << int(c.interlaced)
                                        << " limit " << c.limit);
        TScriptInstance in({.diameter = c.diameter, .threshold = c.threshold, .interlaced = c.interlaced});
        EXPECT_EQ(Written([&](char* b) { FilterString2(&in.fa, nullptr, b, c.limit); }), c.description);
        // Starts false, so the check below shows that the callback returned true, which it does
        // even when the text was cut or is empty.
        bool result = false;
        EXPECT_EQ(Written([&](char* b) { result = FilterScriptString(&in.fa, nullptr, b, c.limit); }), c.scriptLine);
        EXPECT_TRUE(result);
    }
}

// INT_MIN takes 11 characters, the most an int32_t can need, and 255 gives both the longer "yes"
// and a three-digit byte.
TEST(Host, LongestTextsFitTheirStatedLengths) {
    TScriptInstance in({.diameter = INT_MIN, .threshold = INT_MIN, .interlaced = 255});
    EXPECT_EQ(Written([&](char* b) { FilterString2(&in.fa, nullptr, b, 1000); }).size(), 50u);
    EXPECT_EQ(Written([&](char* b) { FilterScriptString(&in.fa, nullptr, b, 1000); }).size(), 37u);
}

// FilterString takes no limit, so its caller must provide room for the longest text: 50 characters
// plus the zero byte, 51 in all. Empty settings stand for diameter 11, threshold 200 and not
// interlaced.
TEST(Host, LegacyDescriptionMatchesTheBoundedOne) {
    TScriptInstance in({});
    size_t bytes = 0;
    EXPECT_EQ(Written([&](char* b) { FilterString(&in.fa, nullptr, b); }, &bytes), " (diam: 11, str: 200, inter: no)");
    EXPECT_EQ(bytes, 33u);
    TScriptInstance longest({.diameter = INT_MIN, .threshold = INT_MIN, .interlaced = 1});
    EXPECT_EQ(Written([&](char* b) { FilterString(&longest.fa, nullptr, b); }, &bytes).size(), 50u);
    EXPECT_EQ(bytes, 51u);
}

// A negative limit differs from limit 0: not even the zero byte is written, so the buffer holds no
// text afterwards. The script callback still returns true in both the null and the negative case.
TEST(Host, NullBufferOrNegativeLimitWritesNothing) {
    TScriptInstance in({});
    FilterString2(&in.fa, nullptr, nullptr, 100);
    FilterString(&in.fa, nullptr, nullptr);
    EXPECT_TRUE(FilterScriptString(&in.fa, nullptr, nullptr, 100));

    char buf[8];
    std::memset(buf, kUntouched, sizeof buf);
    FilterString2(&in.fa, nullptr, buf, -1);
    EXPECT_TRUE(FilterScriptString(&in.fa, nullptr, buf, INT_MIN));
    for (char c : buf) EXPECT_EQ(c, kUntouched);
}

// Calls the script table's "Config" entry as the host's interpreter does.
void RunConfig(FilterActivation* fa, int32_t a, int32_t b, int32_t c) {
    CScriptValue argv[3];
    std::memset(argv, 0x5A, sizeof argv);  // the other bytes of a value mean nothing to us
    argv[0].intValue = a;
    argv[1].intValue = b;
    argv[2].intValue = c;
    const ScriptFunctionDef* config = nullptr;
    for (const ScriptFunctionDef* f = FilterDef.script_obj->func_list; f->func_ptr; ++f) {
        if (std::strcmp(f->name, "Config") == 0) config = f;
    }
    // A failed assertion returns from this helper only; the calling test goes on with the record
    // unchanged.
    ASSERT_NE(config, nullptr);
    // The first argument is null, so the command has to work from the activation and the three
    // values alone.
    config->func_ptr(nullptr, fa, argv, 3);
}

TEST(Host, ScriptConfigStoresValuesUncheckedAndLeavesTheRest) {
    // a, b and c are the script's arguments, the rest what must be stored. The third argument
    // keeps only its low byte: -1 becomes 255, 256 becomes 0 and 257 becomes 1. The other two are
    // stored as given, even an even diameter such as 4.
    struct Case {
        int32_t a, b, c;
        int32_t diameter, threshold;
        uint8_t interlaced;
        const char* line;
    } cases[] = {
        {7, 120, 1, 7, 120, 1, "Config(7, 120, 1)"},
        {7, 120, -1, 7, 120, 255, "Config(7, 120, 255)"},
        {7, 120, 256, 7, 120, 0, "Config(7, 120, 0)"},
        {7, 120, 257, 7, 120, 1, "Config(7, 120, 1)"},
        {4, 1000, 0, 4, 1000, 0, "Config(4, 1000, 0)"},
        {INT_MIN, INT_MAX, 0, INT_MIN, INT_MAX, 0, "Config(-2147483648, 2147483647, 0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        TScriptInstance in({});
        // Recognisable values for the fields the command must not touch. The plane address is only
        // compared, never read through.
        in.fd.radius = 5;
        in.fd.limitSq = 1496;
        in.fd.lumaPlane = reinterpret_cast<uint8_t*>(0x10);
        in.fd.accumulate = AccumulatePlain;
        RunConfig(&in.fa, c.a, c.b, c.c);
        // The unary + hands over a copy: EXPECT_EQ takes its operands by reference and would
        // otherwise bind to the record's field itself.
        EXPECT_EQ(+in.fd.diameter, c.diameter);
        EXPECT_EQ(+in.fd.threshold, c.threshold);
        EXPECT_EQ(+in.fd.interlaced, c.interlaced);
        EXPECT_EQ(+in.fd.radius, 5);  // derived values wait for the next start
        EXPECT_EQ(+in.fd.limitSq, 1496);
        EXPECT_EQ(static_cast<uint8_t*>(in.fd.lumaPlane), reinterpret_cast<uint8_t*>(0x10));
        EXPECT_EQ(static_cast<TAccumulateProc>(in.fd.accumulate), &AccumulatePlain);
        // The line is built from the stored byte, so an argument of -1 comes back as 255.
        EXPECT_EQ(Written([&](char* b) { FilterScriptString(&in.fa, nullptr, b, 100); }), c.line);
    }
}

TEST(Host, ScriptLineReplaysToTheSameSettings) {
    // The first row equals the default settings, so only the later rows show that the replay
    // changes a record. The third value must fit a byte to survive the trip.
    const int32_t settings[][3] = {{11, 200, 0}, {3, 0, 1}, {-3, 1000, 255}, {INT_MIN, INT_MAX, 2}, {14, -8, 0}};
    for (const auto& s : settings) {
        TScriptInstance saved({.diameter = s[0], .threshold = s[1], .interlaced = static_cast<uint8_t>(s[2])});
        char line[64];
        // The limit leaves out the zero byte, so one byte of the buffer is kept for it.
        ASSERT_TRUE(FilterScriptString(&saved.fa, nullptr, line, sizeof line - 1));
        int a = 0, b = 0, c = 0;
        char end = 0;
        // The closing bracket is read as a fourth item, because sscanf would report three numbers
        // for a line cut just before it too.
        ASSERT_EQ(std::sscanf(line, "Config(%d, %d, %d%c", &a, &b, &c, &end), 4) << line;
        EXPECT_EQ(end, ')');

        TScriptInstance restored({});
        RunConfig(&restored.fa, a, b, c);
        EXPECT_EQ(+restored.fd.diameter, +saved.fd.diameter) << line;
        EXPECT_EQ(+restored.fd.threshold, +saved.fd.threshold) << line;
        EXPECT_EQ(+restored.fd.interlaced, +saved.fd.interlaced) << line;
    }
}

// The tests above call these functions directly; this ties them to the pointers through which a
// host reaches them.
TEST(Host, DefinitionOffersTheTextCallbacks) {
    EXPECT_EQ(FilterDef.stringProc, &FilterString);
    EXPECT_EQ(FilterDef.stringProc2, &FilterString2);
    EXPECT_EQ(FilterDef.fssProc, &FilterScriptString);
    EXPECT_EQ(FilterDef.script_obj->func_list[0].func_ptr, &ScriptConfig);
}

}  // namespace
