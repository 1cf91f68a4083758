// How tests steer and read the native build's Win32 stand-in (win32_standin.cpp).
//
// The stand-in knows one dialog, FILTER_CONFIG, held by one module (PluginModule()); it keeps the
// state of its controls the way the system's controls do (a trackbar clamps its position into its
// range, SetDlgItemInt tells the dialog EN_CHANGE), runs a modal loop over the messages and tasks
// posted to it until EndDialog is called, and writes one line per call it answers into Calls().
#pragma once

#ifndef _WIN32

#include <functional>
#include <string>
#include <vector>

#include "plugin/win32.h"

namespace standin {

struct Settings {
    bool comctlLoaded = true;          // GetModuleHandleA("comctl32.dll") finds it
    bool hasInitCommonControlsEx = true;  // GetProcAddress finds the entry
    BOOL initCommonControlsExResult = TRUE;
    bool dialogCreationFails = false;  // DialogBoxParamA returns -1 even for FILTER_CONFIG
};

// A fresh system: no windows, nothing posted, no calls remembered, default settings.
void Reset();
Settings& Configure();

// The module that holds FILTER_CONFIG; DialogBoxParamA fails with -1 for any other.
HINSTANCE PluginModule();

// One line per call, for example "SetDlgItemInt 1000 11 unsigned" or "WinExec notepad 5".
const std::vector<std::string>& Calls();
bool Called(const std::string& line);
std::string Pointer(const void* p);  // how Calls() writes a handle or pointer argument

// Runs task from the dialog's modal loop, after everything posted before it has been handled.
void PostTask(std::function<void()> task);

// The open dialog, or null.
HWND OpenDialog();

}  // namespace standin

#endif
