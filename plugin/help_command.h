// The dialog's Help button: opens plugins\Chromelt.txt (plugins64\Chromelt.txt on x64), beside the
// host program, in Notepad.
#pragma once

#include <cstddef>

#include "plugin/win32.h"

// The system calls the help command makes. Tests answer them to see the command line it forms
// without starting anything; null means the system's own functions.
struct HelpCalls {
    DWORD(WINAPI* moduleFileName)(HMODULE module, LPSTR buffer, DWORD size);
    DWORD(WINAPI* fullPathName)(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart);
    UINT(WINAPI* systemDirectory)(LPSTR buffer, UINT size);
    UINT(WINAPI* exec)(LPCSTR commandLine, UINT show);
};
extern const HelpCalls* helpCallsOverride;

// Room for every path the help command handles, well beyond MAX_PATH; longer ones are refused.
constexpr size_t kHelpPathChars = 1024;
constexpr size_t kHelpCommandChars = 2 * kHelpPathChars + 64;

// Forms "<system folder>\notepad.exe" "<host program's folder>plugins\Chromelt.txt", both quoted
// (plugins64 on x64).
// Returns false, with line empty, when a system call fails or a path or the line does not fit.
bool HelpCommandLine(char* line, size_t size);

// Starts the help command, when it can be formed; Notepad's own failures are its own.
void RunHelpCommand();
