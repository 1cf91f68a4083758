// The built Chromelt.vdf as VirtualDub sees it: loaded with LoadLibrary, its entries found by
// name and driven with a fake host, its export and import tables read from the loaded image.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vdf/vdfilter.h"

namespace {

typedef int(VDCALL* InitEntry)(FilterModule*, const FilterFunctions*, int&, int&);
typedef void(VDCALL* DeinitEntry)(FilterModule*, const FilterFunctions*);

HMODULE LoadPlugin() {
    // The test programs sit beside the DLL in the build tree.
    char path[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dir(path, n);
    dir.resize(dir.find_last_of("\\/") + 1);
    return LoadLibraryA((dir + "Chromelt.vdf").c_str());
}

FilterDefinition* added = nullptr;
FilterDefinition hostHandle{};
FilterDefinition* removed = nullptr;

FilterDefinition* VDCALL Add(FilterModule*, FilterDefinition* definition, int length) {
    if (length != (kHost64 ? 176 : 88)) return nullptr;
    added = definition;
    return &hostHandle;
}
void VDCALL Remove(FilterDefinition* definition) { removed = definition; }
bool VDCALL Yes() { return true; }

TEST(HostDll, LoadsRegistersAndUnregisters) {
    HMODULE dll = LoadPlugin();
    ASSERT_NE(dll, nullptr) << "LoadLibrary failed: " << GetLastError();
    auto init = reinterpret_cast<InitEntry>(reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleInit2")));
    auto deinit = reinterpret_cast<DeinitEntry>(reinterpret_cast<void*>(GetProcAddress(dll, "VirtualdubFilterModuleDeinit")));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(deinit, nullptr);

    FilterModule module{};
    module.hInstModule = dll;
    const FilterFunctions ff{Add, Remove, Yes, Yes};
    int ver = 0, compat = 0;
    EXPECT_EQ(init(&module, &ff, ver, compat), 0);
    EXPECT_EQ(ver, 8);
    EXPECT_EQ(compat, 4);
    ASSERT_NE(added, nullptr);
    EXPECT_STREQ(added->name, "Chromelt");
    EXPECT_STREQ(added->maker, "Vostrel");
    EXPECT_EQ(added->inst_data_size, kHost64 ? 57 : 37);

    deinit(&module, &ff);
    EXPECT_EQ(removed, &hostHandle);
    EXPECT_TRUE(FreeLibrary(dll));
}

template <typename T>
const T* At(HMODULE image, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(image) + rva);
}

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

// The image's headers in this build's own format: PE32 for 32-bit, PE32+ for x64.
const IMAGE_NT_HEADERS* Headers(HMODULE image) {
    return At<IMAGE_NT_HEADERS>(image, At<IMAGE_DOS_HEADER>(image, 0)->e_lfanew);
}

// One entry of the import name table: the library's name in capitals, and the function's name, or
// "#" and its ordinal for a function imported by number.
struct TImport {
    std::string library;
    std::string function;
};

// The loader overwrites the address table with the functions' addresses; the name table beside it
// keeps what the image asked for.
std::vector<TImport> ImportedFunctions(HMODULE image) {
    std::vector<TImport> imports;
    const IMAGE_DATA_DIRECTORY& dir = Headers(image)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0) return imports;
    for (const auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(image, dir.VirtualAddress); d->Name; ++d) {
        const std::string library = Upper(At<char>(image, d->Name));
        for (const auto* t = At<IMAGE_THUNK_DATA>(image, d->OriginalFirstThunk); t->u1.AddressOfData; ++t) {
            if (IMAGE_SNAP_BY_ORDINAL(t->u1.Ordinal))
                imports.push_back({library, "#" + std::to_string(IMAGE_ORDINAL(t->u1.Ordinal))});
            else
                imports.push_back({library, At<IMAGE_IMPORT_BY_NAME>(image, DWORD(t->u1.AddressOfData))->Name});
        }
    }
    return imports;
}

TEST(HostDll, ExportsTwoEntriesAndImportsOnlySystemLibraries) {
    HMODULE dll = LoadPlugin();
    ASSERT_NE(dll, nullptr);
    const auto* dos = At<IMAGE_DOS_HEADER>(dll, 0);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    const auto* nt = Headers(dll);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, kHost64 ? IMAGE_FILE_MACHINE_AMD64 : IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Magic, kHost64 ? IMAGE_NT_OPTIONAL_HDR64_MAGIC : IMAGE_NT_OPTIONAL_HDR32_MAGIC);
    EXPECT_TRUE(nt->FileHeader.Characteristics & IMAGE_FILE_DLL);

    const IMAGE_DATA_DIRECTORY& exportDir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    ASSERT_NE(exportDir.VirtualAddress, 0u);
    const auto* exports = At<IMAGE_EXPORT_DIRECTORY>(dll, exportDir.VirtualAddress);
    EXPECT_STREQ(At<char>(dll, exports->Name), "Chromelt.vdf");
    EXPECT_EQ(exports->NumberOfFunctions, 2u);
    ASSERT_EQ(exports->NumberOfNames, 2u);
    const DWORD* names = At<DWORD>(dll, exports->AddressOfNames);
    std::set<std::string> exported{At<char>(dll, names[0]), At<char>(dll, names[1])};
    EXPECT_EQ(exported, (std::set<std::string>{"VirtualdubFilterModuleDeinit", "VirtualdubFilterModuleInit2"}));

    std::set<std::string> imported;
    std::vector<std::string> comctlFunctions;
    for (const TImport& import : ImportedFunctions(dll)) {
        imported.insert(import.library);
        if (import.library == "COMCTL32.DLL") comctlFunctions.push_back(import.function);
    }
    const std::set<std::string> allowed{"KERNEL32.DLL", "USER32.DLL", "COMCTL32.DLL", "MSVCRT.DLL"};
    for (const std::string& name : imported) EXPECT_TRUE(allowed.count(name)) << "unexpected import " << name;
    EXPECT_TRUE(imported.count("KERNEL32.DLL"));
    EXPECT_TRUE(imported.count("MSVCRT.DLL"));
    EXPECT_TRUE(imported.count("USER32.DLL"));  // the dialog
    // The newer InitCommonControlsEx is looked up at run time, so older systems still load us.
    EXPECT_EQ(comctlFunctions, std::vector<std::string>{"InitCommonControls"});
    FreeLibrary(dll);
}

// Every function the DLL may import: each one is exported by Windows XP SP3's own KERNEL32,
// USER32, COMCTL32 and msvcrt (all of them were there by Windows 2000). A function missing here
// fails the test and must be checked against XP before it is added: GetTickCount64, the condition
// variables, the slim reader/writer locks, InitOnce*, Fls* and InitializeCriticalSectionEx came
// with Vista or Server 2003, and a DLL that imports one of them does not load on XP at all.
const char* const kXpFunctions[][2] = {
    // What the dialog, the help command and the engine call.
    {"USER32.DLL", "CheckDlgButton"},
    {"USER32.DLL", "DialogBoxParamA"},
    {"USER32.DLL", "EndDialog"},
    {"USER32.DLL", "GetDlgItem"},
    {"USER32.DLL", "GetWindowLongA"},
    {"USER32.DLL", "IsDlgButtonChecked"},
    {"USER32.DLL", "SendMessageA"},
    {"USER32.DLL", "SetDlgItemInt"},
    {"USER32.DLL", "SetWindowLongA"},
    {"COMCTL32.DLL", "InitCommonControls"},
    {"KERNEL32.DLL", "GetModuleHandleA"},
    {"KERNEL32.DLL", "GetProcAddress"},
    {"KERNEL32.DLL", "GetModuleFileNameA"},
    {"KERNEL32.DLL", "GetFullPathNameA"},
    {"KERNEL32.DLL", "GetSystemDirectoryA"},
    {"KERNEL32.DLL", "WinExec"},
    {"MSVCRT.DLL", "malloc"},
    {"MSVCRT.DLL", "free"},
    {"MSVCRT.DLL", "memcpy"},
    {"MSVCRT.DLL", "memmove"},
    {"MSVCRT.DLL", "memset"},
    {"MSVCRT.DLL", "memcmp"},
    // The MinGW start-up code of a DLL: constructors, atexit table, TLS callbacks, pseudo-relocations.
    {"KERNEL32.DLL", "DeleteCriticalSection"},
    {"KERNEL32.DLL", "EnterCriticalSection"},
    {"KERNEL32.DLL", "InitializeCriticalSection"},
    {"KERNEL32.DLL", "LeaveCriticalSection"},
    {"KERNEL32.DLL", "FreeLibrary"},
    {"KERNEL32.DLL", "LoadLibraryA"},
    {"KERNEL32.DLL", "GetLastError"},
    {"KERNEL32.DLL", "TlsGetValue"},
    {"KERNEL32.DLL", "VirtualProtect"},
    {"KERNEL32.DLL", "VirtualQuery"},
    {"MSVCRT.DLL", "_amsg_exit"},
    {"MSVCRT.DLL", "_initterm"},
    {"MSVCRT.DLL", "_iob"},
    {"MSVCRT.DLL", "_lock"},
    {"MSVCRT.DLL", "_unlock"},
    {"MSVCRT.DLL", "abort"},
    {"MSVCRT.DLL", "calloc"},
    {"MSVCRT.DLL", "realloc"},
    {"MSVCRT.DLL", "fwrite"},
    {"MSVCRT.DLL", "vfprintf"},
    {"MSVCRT.DLL", "strlen"},
    {"MSVCRT.DLL", "strncmp"},
    // MinGW's own printf (snprintf in the help command and the script text) and the locale and
    // multibyte calls it makes.
    {"KERNEL32.DLL", "GetModuleHandleW"},
    {"KERNEL32.DLL", "IsDBCSLeadByteEx"},
    {"KERNEL32.DLL", "MultiByteToWideChar"},
    {"KERNEL32.DLL", "WideCharToMultiByte"},
    {"KERNEL32.DLL", "Sleep"},
    {"MSVCRT.DLL", "__mb_cur_max"},
    {"MSVCRT.DLL", "_errno"},
    {"MSVCRT.DLL", "atoi"},
    {"MSVCRT.DLL", "fputc"},
    {"MSVCRT.DLL", "localeconv"},
    {"MSVCRT.DLL", "setlocale"},
    {"MSVCRT.DLL", "strchr"},
    {"MSVCRT.DLL", "strerror"},
    {"MSVCRT.DLL", "wcslen"},
    // x64: the pointer-sized window data, and msvcrt's accessors that stand in for its variables.
    {"USER32.DLL", "GetWindowLongPtrA"},
    {"USER32.DLL", "SetWindowLongPtrA"},
    {"MSVCRT.DLL", "___lc_codepage_func"},
    {"MSVCRT.DLL", "___mb_cur_max_func"},
    {"MSVCRT.DLL", "__iob_func"},
};

TEST(HostDll, ImportsOnlyFunctionsWindowsXpExports) {
    HMODULE dll = LoadPlugin();
    ASSERT_NE(dll, nullptr);
    std::set<std::pair<std::string, std::string>> xp;
    for (const auto& entry : kXpFunctions) xp.insert({entry[0], entry[1]});

    const std::vector<TImport> imports = ImportedFunctions(dll);
    EXPECT_FALSE(imports.empty());
    for (const TImport& import : imports)
        EXPECT_TRUE(xp.count({import.library, import.function}))
            << import.library << "!" << import.function << " is not in the reviewed list of XP's functions";

    // XP is version 5.1, its x64 edition 5.2: the image asks for no newer system or subsystem.
    const IMAGE_OPTIONAL_HEADER& header = Headers(dll)->OptionalHeader;
    const int xpVersion = kHost64 ? 502 : 501;
    EXPECT_LE(header.MajorOperatingSystemVersion * 100 + header.MinorOperatingSystemVersion, xpVersion);
    EXPECT_LE(header.MajorSubsystemVersion * 100 + header.MinorSubsystemVersion, xpVersion);
    FreeLibrary(dll);
}

}  // namespace
