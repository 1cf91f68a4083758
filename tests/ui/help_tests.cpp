// The Help button's command line for host programs in folders of every length, and for system
// calls that fail, answered by a fake system so that nothing is started.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/help_command.h"

namespace {

// The host's folder for plug-ins of this build's architecture, where the help file lies beside us.
const std::string kHelpFolder = sizeof(void*) == 8 ? "plugins64" : "plugins";

struct FakeSystem {
    std::string program;
    bool fullPathFails = false;
    bool fullPathHasNoName = false;
    std::string systemFolder = "C:\\WINDOWS\\system32";
    std::vector<std::string> started;
} fake;

// As the oldest systems do it: a path that does not fit fills the whole buffer, unterminated.
DWORD WINAPI FakeModuleFileName(HMODULE module, LPSTR buffer, DWORD size) {
    EXPECT_EQ(module, nullptr) << "the help file lies beside the host program, not beside the plug-in";
    if (fake.program.size() >= size) {
        std::memcpy(buffer, fake.program.data(), size);
        return size;
    }
    std::memcpy(buffer, fake.program.c_str(), fake.program.size() + 1);
    return static_cast<DWORD>(fake.program.size());
}

DWORD WINAPI FakeFullPathName(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart) {
    if (fake.fullPathFails) return 0;  // and no file-name position
    const size_t length = std::strlen(path);
    if (length >= size) return static_cast<DWORD>(length + 1);
    std::memcpy(buffer, path, length + 1);
    *filePart = fake.fullPathHasNoName ? nullptr : std::strrchr(buffer, '\\') + 1;
    return static_cast<DWORD>(length);
}

UINT WINAPI FakeSystemDirectory(LPSTR buffer, UINT size) {
    if (fake.systemFolder.size() >= size) return static_cast<UINT>(fake.systemFolder.size() + 1);
    std::memcpy(buffer, fake.systemFolder.c_str(), fake.systemFolder.size() + 1);
    return static_cast<UINT>(fake.systemFolder.size());
}

UINT WINAPI FakeStart(LPCSTR commandLine, UINT show) {
    EXPECT_EQ(show, static_cast<UINT>(SW_SHOW));
    fake.started.push_back(commandLine);
    return 33;
}

const HelpCalls kFakeCalls = {FakeModuleFileName, FakeFullPathName, FakeSystemDirectory, FakeStart};

// A folder path of exactly `length` characters, its trailing backslash included; long ones are
// nested folders, with a blank in the first.
std::string Folder(size_t length) {
    std::string folder = length >= 18 ? "C:\\Program Files\\" : "C:\\";
    while (folder.size() < length) {
        const bool separator = folder.size() % 50 == 0 && folder.back() != '\\' && folder.size() + 2 < length;
        folder += separator ? '\\' : 'v';
    }
    folder.back() = '\\';
    return folder;
}

// Puts the fake system in place of the real one for one test.
struct FakeHelpCalls {
    FakeHelpCalls() {
        fake = FakeSystem{};
        helpCallsOverride = &kFakeCalls;
    }
    ~FakeHelpCalls() { helpCallsOverride = nullptr; }
};

TEST(Dialog, HelpQuotesBothPathsForAnyFolderThatFits) {
    FakeHelpCalls calls;
    for (size_t length : {size_t(3), size_t(226), size_t(227), size_t(228), size_t(300), kHelpPathChars - 15}) {
        const std::string folder = Folder(length);
        ASSERT_EQ(folder.size(), length);
        SCOPED_TRACE(length);
        fake = FakeSystem{};
        fake.program = folder + "VirtualDub.exe";
        ASSERT_LT(fake.program.size(), kHelpPathChars);

        char line[kHelpCommandChars];
        std::memset(line, '#', sizeof line);
        ASSERT_TRUE(HelpCommandLine(line, sizeof line));
        const std::string expected = "\"C:\\WINDOWS\\system32\\notepad.exe\" \"" + folder + kHelpFolder + "\\Chromelt.txt\"";
        EXPECT_EQ(line, expected);

        RunHelpCommand();
        EXPECT_EQ(fake.started, std::vector<std::string>{expected});
    }
}

TEST(Dialog, HelpIsSkippedWhenItCannotBeFormed) {
    FakeHelpCalls calls;
    struct Case {
        const char* what;
        std::string program;
        bool fullPathFails, noName;
        std::string systemFolder;
    } cases[] = {
        {"the program's path fills the buffer", std::string(kHelpPathChars - 14, 'p') + "VirtualDub.exe", false,
         false, "C:\\WINDOWS\\system32"},
        {"the program's path is longer than the buffer", Folder(2000) + "VirtualDub.exe", false, false,
         "C:\\WINDOWS\\system32"},
        {"GetFullPathNameA fails", "C:\\VirtualDub\\VirtualDub.exe", true, false, "C:\\WINDOWS\\system32"},
        {"the full path has no file name", "C:\\VirtualDub\\", false, true, "C:\\WINDOWS\\system32"},
        {"no system folder", "C:\\VirtualDub\\VirtualDub.exe", false, false, std::string(kHelpPathChars, 's')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake = FakeSystem{};
        fake.program = c.program;
        fake.fullPathFails = c.fullPathFails;
        fake.fullPathHasNoName = c.noName;
        fake.systemFolder = c.systemFolder;

        char line[kHelpCommandChars];
        std::memset(line, '#', sizeof line);
        EXPECT_FALSE(HelpCommandLine(line, sizeof line));
        EXPECT_EQ(line[0], '\0');
        RunHelpCommand();
        EXPECT_TRUE(fake.started.empty());
    }
}

TEST(Dialog, HelpNeverWritesPastTheLinesBuffer) {
    FakeHelpCalls calls;
    fake.program = Folder(300) + "VirtualDub.exe";
    char full[kHelpCommandChars];
    ASSERT_TRUE(HelpCommandLine(full, sizeof full));
    const size_t length = std::strlen(full);

    for (size_t size : {length + 1, length, size_t(1)}) {
        SCOPED_TRACE(size);
        std::vector<char> line(size + 8, '#');
        EXPECT_EQ(HelpCommandLine(line.data(), size), size > length);
        for (size_t k = size; k < line.size(); ++k) ASSERT_EQ(line[k], '#') << "byte " << k;
    }
}

}  // namespace
