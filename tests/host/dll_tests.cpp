// The built Chromelt.vdf as VirtualDub sees it: loaded with LoadLibrary, its entries found by
// name and driven with a fake host, its export and import tables read from the loaded image.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include "host/vdfilter.h"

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
    if (length != 88) return nullptr;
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
    EXPECT_EQ(added->inst_data_size, 37);

    deinit(&module, &ff);
    EXPECT_EQ(removed, &hostHandle);
    EXPECT_TRUE(FreeLibrary(dll));
}

template <typename T>
const T* At(HMODULE image, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(image) + rva);
}

TEST(HostDll, ExportsTwoEntriesAndImportsOnlySystemLibraries) {
    HMODULE dll = LoadPlugin();
    ASSERT_NE(dll, nullptr);
    const auto* dos = At<IMAGE_DOS_HEADER>(dll, 0);
    ASSERT_EQ(dos->e_magic, IMAGE_DOS_SIGNATURE);
    const auto* nt = At<IMAGE_NT_HEADERS32>(dll, dos->e_lfanew);
    ASSERT_EQ(nt->Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt->FileHeader.Machine, IMAGE_FILE_MACHINE_I386);
    EXPECT_EQ(nt->OptionalHeader.Magic, IMAGE_NT_OPTIONAL_HDR32_MAGIC);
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

    const IMAGE_DATA_DIRECTORY& importDir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(importDir.VirtualAddress, 0u);
    std::set<std::string> imported;
    std::vector<std::string> comctlFunctions;
    for (const auto* d = At<IMAGE_IMPORT_DESCRIPTOR>(dll, importDir.VirtualAddress); d->Name; ++d) {
        std::string name = At<char>(dll, d->Name);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        imported.insert(name);
        if (name == "COMCTL32.DLL") {
            for (const auto* t = At<IMAGE_THUNK_DATA32>(dll, d->OriginalFirstThunk); t->u1.AddressOfData; ++t) {
                ASSERT_FALSE(t->u1.Ordinal & IMAGE_ORDINAL_FLAG32) << "COMCTL32 imported by ordinal";
                comctlFunctions.push_back(At<IMAGE_IMPORT_BY_NAME>(dll, t->u1.AddressOfData)->Name);
            }
        }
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

}  // namespace
