/*
 * Converts between UTF-8 and UTF-16 on Windows and cuts long text by its byte count without
 * splitting a UTF-8 sequence.
 */
#include "tools/vdfhost/text.h"

#ifdef _WIN32
#include <windows.h>

std::wstring Widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    // The first call only measures; with the length passed in, no terminator is counted.
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], n);
    return out;
}

std::string Narrow(const std::wstring& utf16) {
    if (utf16.empty()) return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), &out[0], n, nullptr, nullptr);
    return out;
}
#endif

std::string Shortened(const std::string& text, size_t limit) {
    if (text.size() <= limit) return text;
    // With limit 120 and a three-byte character at bytes 119 to 121, cut moves back to 119 and
    // drops it whole.
    size_t cut = limit;
    // Back to the first byte of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "... (" + std::to_string(text.size()) + " bytes)";
}
