#include "plugin/script.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "plugin/filter_data.h"

const char* const InterlacedWords[2] = {"no", "yes"};

namespace {
// The host's legacy description callback passes no length; our descriptions are 50 characters at most.
constexpr int kLegacyDescriptionLimit = 60;

const TFilterData* Instance(const FilterActivation* fa) { return static_cast<const TFilterData*>(fa->filter_data); }
}  // namespace

void FormatBounded(char* buffer, int limit, const char* format, ...) {
    if (!buffer || limit < 0) return;
    char text[128];  // the longest text any format here yields is 50 characters
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (length < 0) length = 0;
    if (length > static_cast<int>(sizeof text) - 1) length = sizeof text - 1;
    if (length > limit) length = limit;
    std::memcpy(buffer, text, static_cast<size_t>(length));
    buffer[length] = '\0';
}

void VDCALL FilterString2(const FilterActivation* fa, const FilterFunctions*, char* buf, int maxLength) {
    const TFilterData* fd = Instance(fa);
    // Every non-zero byte filters as interlaced, so it is described as "yes".
    FormatBounded(buf, maxLength, " (diam: %d, str: %d, inter: %s)", static_cast<int>(fd->diameter),
                  static_cast<int>(fd->threshold), InterlacedWords[fd->interlaced ? 1 : 0]);
}

void VDCALL FilterString(const FilterActivation* fa, const FilterFunctions* ff, char* buf) {
    FilterString2(fa, ff, buf, kLegacyDescriptionLimit);
}

bool VDCALL FilterScriptString(FilterActivation* fa, const FilterFunctions*, char* buf, int bufLength) {
    const TFilterData* fd = Instance(fa);
    FormatBounded(buf, bufLength, "Config(%d, %d, %u)", static_cast<int>(fd->diameter),
                  static_cast<int>(fd->threshold), static_cast<unsigned>(fd->interlaced));
    return true;
}

void VDCALL ScriptConfig(IScriptInterpreter*, void* context, CScriptValue* argv, int) {
    TFilterData* fd = static_cast<TFilterData*>(static_cast<FilterActivation*>(context)->filter_data);
    // Stored as they come: the dialog and the engine each cope with any value.
    fd->diameter = TCScriptValue::asInt(argv[0]);
    fd->threshold = TCScriptValue::asInt(argv[1]);
    fd->interlaced = static_cast<uint8_t>(TCScriptValue::asInt(argv[2]));
}
