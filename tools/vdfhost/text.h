// Text as vdfhost handles it: UTF-8 inside the program, UTF-16 only where it meets Windows, and user
// texts shortened where a message repeats them.
#pragma once

#include <string>

#ifdef _WIN32
std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& utf16);
#endif

// The text itself when it is short; else its start, "...", and how long it was, cut on a character
// boundary, so that a message quoting a 10 KB argument stays readable.
std::string Shortened(const std::string& text, size_t limit = 120);
