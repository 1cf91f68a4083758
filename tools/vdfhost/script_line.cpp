/*
 * Parses a script call in one left-to-right scan and turns integer arguments into 32-bit values.
 * ParseScriptLine walks the dotted name, then the parenthesised arguments, then an optional
 * semicolon, with one position that moves only forward, and a mismatch ends in NotACall's
 * exception. Arguments stay text, quotes included; ParseScriptInt converts one on its own and
 * reports failure by its result, not by throwing.
 */
#include "tools/vdfhost/script_line.h"

#include <cctype>

#include "tools/vdfhost/error.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// The cast keeps bytes of 0x80 and up from reaching isalpha as negative values, which it does not
// accept.
bool IsNameStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

[[noreturn]] void NotACall(const std::string& line, const std::string& why) {
    throw HostError("script line \"" + line + "\" is not a function call: " + why);
}

}  // namespace

ScriptCall ParseScriptLine(const std::string& line) {
    const std::string text = Trim(line);
    size_t pos = 0;

    // The saved form names the object path before the function: VirtualDub.video.filters.instance[N].
    // Every dotted part but the last is that path; only the last is looked up in the filter's table.
    ScriptCall call;
    // Each turn overwrites call.function, so the last part stays:
    // VirtualDub.video.filters.instance[0].Config leaves Config. After a '.', the next turn
    // demands a name again, so "a..b" fails.
    for (;;) {
        if (pos >= text.size() || !IsNameStart(text[pos])) NotACall(line, "expected a function name");
        size_t start = pos;
        while (pos < text.size() && IsNameChar(text[pos])) ++pos;
        call.function = text.substr(start, pos - start);
        if (pos < text.size() && text[pos] == '[') {
            size_t close = text.find(']', pos);
            if (close == std::string::npos) NotACall(line, "unclosed index");
            if (close == pos + 1) NotACall(line, "empty index");
            for (size_t k = pos + 1; k < close; ++k)
                if (!std::isdigit(static_cast<unsigned char>(text[k]))) NotACall(line, "the index is not a number");
            pos = close + 1;
            if (pos >= text.size() || text[pos] != '.') NotACall(line, "expected '.' after the index");
        }
        if (pos < text.size() && text[pos] == '.') {
            ++pos;
            continue;
        }
        break;
    }
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos >= text.size() || text[pos] != '(') NotACall(line, "expected '(' after the name");
    ++pos;

    // Arguments up to the closing parenthesis; commas inside a quoted string do not split.
    std::string current;
    bool quoted = false, closed = false, any = false;
    for (; pos < text.size(); ++pos) {
        char c = text[pos];
        if (quoted) {
            current += c;
            // A backslash takes the next character along, so \" does not end the string; both
            // characters stay in the argument.
            if (c == '\\' && pos + 1 < text.size()) current += text[++pos];
            else if (c == '"') quoted = false;
        } else if (c == '"') {
            current += c;
            quoted = true;
        } else if (c == ',') {
            call.arguments.push_back(Trim(current));
            current.clear();
            any = true;
        } else if (c == ')') {
            closed = true;
            ++pos;
            break;
        } else if (c == '(') {
            NotACall(line, "nested parentheses");
        } else {
            current += c;
        }
    }
    if (!closed) NotACall(line, "missing ')'");
    std::string last = Trim(current);
    // Without a comma, blank text means no argument, so Config() gives none; after a comma even an
    // empty last one counts, so Config(1,) gives "1" and "".
    if (any || !last.empty()) call.arguments.push_back(last);

    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos < text.size() && text[pos] == ';') ++pos;
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos != text.size()) NotACall(line, "text after the call");
    return call;
}

bool ParseScriptInt(const std::string& text, int32_t& value) {
    size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    if (pos >= text.size()) return false;

    // -0x10 skips this branch and fails as decimal at the x; so does a bare 0x, with no digit
    // after it.
    if (!negative && text.size() - pos > 2 && text[pos] == '0' && (text[pos + 1] == 'x' || text[pos + 1] == 'X')) {
        pos += 2;
        uint64_t v = 0;
        size_t digits = 0;
        for (; pos < text.size(); ++pos, ++digits) {
            if (!std::isxdigit(static_cast<unsigned char>(text[pos])) || digits == 8) return false;
            char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text[pos])));
            v = v * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
        }
        // Eight digits at most fill 32 bits, so nothing is cut off here: 0xFFFFFFFF becomes -1.
        value = static_cast<int32_t>(static_cast<uint32_t>(v));
        return true;
    }

    uint64_t v = 0;
    for (; pos < text.size(); ++pos) {
        if (!std::isdigit(static_cast<unsigned char>(text[pos]))) return false;
        v = v * 10 + static_cast<uint64_t>(text[pos] - '0');
        // Checked after each digit, so v stays far below the 64-bit limit; 2147483648 itself
        // passes for the sake of -2147483648.
        if (v > 2147483648ull) return false;
    }
    if (!negative && v > 2147483647ull) return false;
    // Negated in 64 bits, as 2147483648 has no positive int32_t.
    value = negative ? static_cast<int32_t>(-static_cast<int64_t>(v)) : static_cast<int32_t>(v);
    return true;
}
