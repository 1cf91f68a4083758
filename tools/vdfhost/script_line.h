// Lines of the host's script language, as VirtualDub saves them for a filter instance
// ("VirtualDub.video.filters.instance[0].Config(11, 200, 0);") or written by hand ("Config(11, 200, 0)").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ScriptCall {
    std::string function;
    std::vector<std::string> arguments;  // as written, without the blanks around them
};

// Splits a line into the function's name and its arguments; throws HostError when the line is not a
// single function call.
ScriptCall ParseScriptLine(const std::string& line);

// A script integer: decimal with an optional sign, or hexadecimal ("0x" and up to eight digits, the
// 32-bit pattern). False when the text is no integer or does not fit 32 bits.
bool ParseScriptInt(const std::string& text, int32_t& value);
