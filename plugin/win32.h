// The Win32 declarations the configuration dialog is written against. On Windows they are the
// system's own headers. The native build has no Windows: there these are declarations only, of just
// the calls the dialog makes and the few its tests make to play the user. The native test programs
// link a stand-in that answers them (tests/support/win32_standin.*); the product never does.
#pragma once

#ifdef _WIN32

#include <windows.h>
#include <commctrl.h>

#else

#include <cstdint>

#define WINAPI __attribute__((stdcall))
#define CALLBACK WINAPI

typedef int BOOL;
typedef unsigned int UINT;
typedef unsigned long DWORD;
typedef long LONG;
typedef int INT_PTR;
typedef long LONG_PTR;
typedef unsigned int UINT_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef char* LPSTR;
typedef const char* LPCSTR;

typedef struct HWND__* HWND;
typedef struct HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;

typedef INT_PTR(WINAPI* FARPROC)();
typedef INT_PTR(CALLBACK* DLGPROC)(HWND, UINT, WPARAM, LPARAM);

static_assert(sizeof(LONG) == sizeof(void*), "the stand-in models 32-bit Windows");

#define TRUE 1
#define FALSE 0

#define LOWORD(l) ((uint16_t)((uint32_t)(l) & 0xffff))
#define HIWORD(l) ((uint16_t)((uint32_t)(l) >> 16))
#define MAKELONG(a, b) ((LONG)((uint32_t)(uint16_t)(a) | ((uint32_t)(uint16_t)(b) << 16)))
#define MAKEWPARAM(l, h) ((WPARAM)(DWORD)MAKELONG(l, h))

#define IDOK 1
#define IDCANCEL 2

#define WM_COMMAND 0x0111
#define WM_INITDIALOG 0x0110
#define WM_HSCROLL 0x0114
#define WM_USER 0x0400

#define TBM_GETPOS (WM_USER)
#define TBM_SETPOS (WM_USER + 5)
#define TBM_SETRANGE (WM_USER + 6)
#define TB_THUMBPOSITION 4
#define TB_ENDTRACK 8

#define BN_CLICKED 0
#define EN_CHANGE 0x0300
#define BST_UNCHECKED 0
#define BST_CHECKED 1

#define DWL_USER 8
// As the system's headers have it for 32-bit Windows: the pointer-sized forms are the plain ones.
#define DWLP_USER DWL_USER
#define GetWindowLongPtrA GetWindowLongA
#define SetWindowLongPtrA SetWindowLongA
#define SW_SHOW 5
#define ICC_BAR_CLASSES 0x4

typedef struct tagINITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
} INITCOMMONCONTROLSEX;

// What the dialog calls.
INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND parent, DLGPROC proc, LPARAM param);
BOOL WINAPI EndDialog(HWND dialog, INT_PTR result);
HWND WINAPI GetDlgItem(HWND dialog, int id);
LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
BOOL WINAPI SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
BOOL WINAPI CheckDlgButton(HWND dialog, int id, UINT check);
UINT WINAPI IsDlgButtonChecked(HWND dialog, int id);
LONG WINAPI GetWindowLongA(HWND window, int index);
LONG WINAPI SetWindowLongA(HWND window, int index, LONG value);
HMODULE WINAPI GetModuleHandleA(LPCSTR name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
void WINAPI InitCommonControls();
DWORD WINAPI GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD WINAPI GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart);
UINT WINAPI GetSystemDirectoryA(LPSTR buffer, UINT size);
UINT WINAPI WinExec(LPCSTR commandLine, UINT show);

// What the tests call to play the user.
BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
HWND WINAPI GetParent(HWND window);
UINT WINAPI GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);

#endif
