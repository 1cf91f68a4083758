#include "plugin/help_command.h"

#include <cstdio>

const HelpCalls* helpCallsOverride = nullptr;

namespace {
// Beside the plug-in in the host's folder for plug-ins of its architecture.
constexpr const char* kHelpFile = sizeof(void*) == 8 ? "plugins64\\Chromelt.txt" : "plugins\\Chromelt.txt";

HelpCalls Calls() {
    if (helpCallsOverride) return *helpCallsOverride;
    return {GetModuleFileNameA, GetFullPathNameA, GetSystemDirectoryA, WinExec};
}
}  // namespace

bool HelpCommandLine(char* line, size_t size) {
    if (size == 0) return false;
    line[0] = '\0';
    const HelpCalls calls = Calls();

    // The host program's executable, not this library: the help file is installed beside the host.
    char program[kHelpPathChars];
    DWORD length = calls.moduleFileName(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) return false;  // failed, or cut to fit
    program[length] = '\0';

    char full[kHelpPathChars];
    char* name = nullptr;
    length = calls.fullPathName(program, sizeof full, full, &name);
    // A failed call sets no file-name position at all.
    if (length == 0 || length >= sizeof full || !name || name < full || name > full + length) return false;

    // Notepad by its full path: the search path would find a Notepad.exe in the current folder first.
    char system[kHelpPathChars];
    UINT systemLength = calls.systemDirectory(system, sizeof system);
    if (systemLength == 0 || systemLength >= sizeof system) return false;
    system[systemLength] = '\0';

    int written = std::snprintf(line, size, "\"%s\\notepad.exe\" \"%.*s%s\"", system, static_cast<int>(name - full),
                                full, kHelpFile);
    if (written < 0 || static_cast<size_t>(written) >= size) {
        line[0] = '\0';
        return false;
    }
    return true;
}

void RunHelpCommand() {
    char line[kHelpCommandChars];
    if (HelpCommandLine(line, sizeof line)) Calls().exec(line, SW_SHOW);
}
