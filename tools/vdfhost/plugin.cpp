/*
 * Opens a filter plug-in's library, offers it a table of host services and calls its filters
 * through the callbacks in their definitions. While the init entry runs, the plug-in registers
 * filters through PluginHost::Add, which stores copies in the Plugin that the file-level pointer
 * current names. A FilterInstance works on one such copy and passes its own activation record to
 * the callbacks: init on construction, then script functions, Start, Run for a frame, End. It
 * refers to a definition the Plugin owns and calls into the library even from its destructor, so
 * it must be destroyed before the Plugin.
 */
#include "tools/vdfhost/plugin.h"

#include <algorithm>
#include <cctype>
#include <cpuid.h>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "tools/vdfhost/error.h"
#include "tools/vdfhost/script_line.h"
#include "tools/vdfhost/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace {

constexpr int kHostVersion = 8;     // the interface version whose records vdfhost lays out
constexpr int kHostCompatible = 4;  // the oldest one it takes
// 64 MiB, the most inst_data_size may ask for; FilterInstance refuses a larger or negative size
// before allocating.
constexpr int32_t kMaxInstanceData = 64 << 20;
constexpr int kMaxScriptEntries = 4096;  // a table without its end marker is cut off here

typedef int(VDCALL* ModuleInitEntry)(FilterModule*, const FilterFunctions*, int&, int&);
typedef void(VDCALL* ModuleDeinitEntry)(FilterModule*, const FilterFunctions*);

// Starts as the processor's answer. HostMMX reads it on each call, so SetHostMMX also affects a
// plug-in that is already loaded and asks again.
bool hostMMX = ProcessorHasMMX();
// Signed so that a negative value can mean "leave the register alone"; Run tests for that at each
// frame.
int32_t hostMxcsr = -1;
Plugin* current = nullptr;  // the plug-in whose filters addFilter and removeFilter manage

// ---- loading a library ----

#ifdef _WIN32
std::string SystemMessage(DWORD code) {
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "no such file";
    case ERROR_MOD_NOT_FOUND: return "a library it needs is missing";
    case ERROR_BAD_EXE_FORMAT: return "not a " + std::to_string(sizeof(void*) * 8) + "-bit Windows DLL";
    case ERROR_DLL_INIT_FAILED: return "its initialisation failed";
    }
    char text[512] = "";
    // System messages may hold placeholders such as %1. No arguments are passed for them, so the
    // flag keeps them as plain text. If the call fails, text stays empty and the bare error number
    // is reported.
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text, sizeof text,
                   nullptr);
    // The closing full stop and line break go, since callers put the text inside a message of
    // their own.
    std::string s(text);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == '.' || s.back() == ' ')) s.pop_back();
    return s.empty() ? "error " + std::to_string(code) : s;
}

// The architecture a PE file is built for, from its header: 32 or 64, or 0 when it is no PE file of
// either (the loader then says what is wrong with it).
int PeBits(const std::wstring& path) {
    FILE* file = _wfopen(path.c_str(), L"rb");
    if (!file) return 0;
    unsigned char dos[64] = {}, nt[6] = {};
    int bits = 0;
    if (std::fread(dos, 1, sizeof dos, file) == sizeof dos && dos[0] == 'M' && dos[1] == 'Z') {
        // The DOS header keeps the PE header's position in its last four bytes, lowest byte first:
        // 80 00 00 00 in hexadecimal means offset 128.
        const long at = long(dos[60]) | long(dos[61]) << 8 | long(dos[62]) << 16 | long(dos[63]) << 24;
        if (at > 0 && std::fseek(file, at, SEEK_SET) == 0 && std::fread(nt, 1, sizeof nt, file) == sizeof nt &&
            nt[0] == 'P' && nt[1] == 'E' && nt[2] == 0 && nt[3] == 0) {
            // The machine field follows the four signature bytes, low byte first: 0x64 0x86 reads
            // as 0x8664, x64. Another machine, ARM64 for one, yields 0 and is left to the loader
            // to refuse.
            const unsigned machine = nt[4] | nt[5] << 8;
            bits = machine == 0x014c ? 32 : machine == 0x8664 ? 64 : 0;
        }
    }
    std::fclose(file);
    return bits;
}

void* OpenLibrary(const std::string& path, std::string& why) {
    // A bare file name would make LoadLibrary search the system folders; the user means this one.
    // Wide calls throughout: the ANSI ones cannot name most of what a Linux file name may hold.
    std::wstring target = Widen(path);
    std::vector<wchar_t> full(32768);
    // On success the result is the length without the terminator; for a buffer too small it is the
    // size needed. The test against full.size() therefore rejects a path that was not written, and
    // target stays as given.
    DWORD n = GetFullPathNameW(target.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n > 0 && n < full.size()) target.assign(full.data(), n);
    DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        why = "no such file";
        return nullptr;
    }
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        why = "it is a folder";
        return nullptr;
    }
    // A plug-in of the other architecture would fail with a word about a bad image; say which host it needs.
    const int own = int(sizeof(void*) * 8), bits = PeBits(target);
    // 0 means the header gave no verdict, so the load is still tried and its error reported.
    if (bits != 0 && bits != own) {
        why = "it is a " + std::to_string(bits) + "-bit plug-in and this vdfhost is " + std::to_string(own) +
              "-bit (the " + std::to_string(bits) + "-bit vdfhost runs it: build/windows" +
              (bits == 64 ? "-x64" : "") + "/vdfhost.exe)";
        return nullptr;
    }
    // Keeps Windows from opening a dialog box when the load fails, which would hold up a
    // command-line program until someone closed it. The previous mode is put back afterwards.
    UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // With this flag, libraries the plug-in depends on are looked for in its own folder rather
    // than in vdfhost's. The flag needs an absolute path, which the GetFullPathNameW step
    // supplies.
    HMODULE module = LoadLibraryExW(target.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    // Read before SetErrorMode, since another system call may replace the thread's last error.
    DWORD error = GetLastError();
    SetErrorMode(mode);
    if (!module) why = SystemMessage(error);
    return module;
}
void* FindEntry(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}
void CloseLibrary(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }
#else
void* OpenLibrary(const std::string& path, std::string& why) {
    // dlopen searches the system's library folders for a name without a slash, so "blur.so"
    // becomes "./blur.so" to mean the one in the current folder.
    std::string target = path.find('/') == std::string::npos ? "./" + path : path;
    // RTLD_NOW makes an unresolved symbol fail here, with a message, instead of in the middle of a
    // frame. RTLD_LOCAL keeps the plug-in's symbols out of the lookup for libraries loaded later.
    void* library = dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) why = dlerror();
    return library;
}
void* FindEntry(void* library, const char* name) { return dlsym(library, name); }
void CloseLibrary(void* library) { dlclose(library); }
#endif

// ---- the host's services ----

bool VDCALL HostFPU() { return true; }
bool VDCALL HostMMX() { return hostMMX; }

// Slots past the four declared ones belong to later hosts; a plug-in that calls one learns that
// this host does not offer it instead of jumping through whatever follows the table.
template <int Slot>
void VDCALL Unoffered() {
    Fatal("the plug-in called host service " + std::to_string(Slot) + ", which vdfhost does not offer");
}

// The extra pointers continue the declared table in memory, so slot 4 is later[0] and slot 15 is
// later[11].
struct HostServices {
    FilterFunctions declared;
    void(VDCALL* later[12])();
};

// A null name matches nothing, not even an empty string. Lengths are compared first, so the loop
// stays inside both strings.
bool SameName(const char* a, const std::string& b, bool ignoreCase) {
    if (!a || std::strlen(a) != b.size()) return false;
    for (size_t k = 0; k < b.size(); ++k) {
        char x = a[k], y = b[k];
        if (ignoreCase) {
            // tolower is undefined for negative values, which a plain char holds for bytes above
            // 127; hence the cast.
            x = static_cast<char>(std::tolower(static_cast<unsigned char>(x)));
            y = static_cast<char>(std::tolower(static_cast<unsigned char>(y)));
        }
        if (x != y) return false;
    }
    return true;
}

// Chooses the wording once ParseScriptInt has refused an argument: "99999999999" and "-0x1F" have
// the form of an integer, while "12a", "+" and "0x" do not.
bool LooksLikeInteger(const std::string& s) {
    size_t k = s.size() > 0 && (s[0] == '-' || s[0] == '+') ? 1 : 0;
    if (k >= s.size()) return false;
    if (s.size() > k + 2 && s[k] == '0' && (s[k + 1] == 'x' || s[k + 1] == 'X')) {
        for (k += 2; k < s.size(); ++k)
            if (!std::isxdigit(static_cast<unsigned char>(s[k]))) return false;
        return true;
    }
    for (; k < s.size(); ++k)
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) return false;
    return true;
}

}  // namespace

// Outside the unnamed namespace because Plugin's friend declaration names ::PluginHost; a type
// inside it would be a different one without access to filters_.
struct PluginHost {
    static FilterDefinition* VDCALL Add(FilterModule* module, FilterDefinition* definition, int length) {
        if (!current || !definition || length <= 0) return nullptr;
        // The host keeps its own copy: the plug-in's table stays unwritten, and a shorter table from
        // an older interface leaves the later fields empty.
        // No exception may travel back through the plug-in's frames: a copy that cannot be kept is a
        // refused registration, reported once the plug-in's entry has returned.
        try {
            auto copy = std::make_unique<FilterDefinition>();
            // The smaller size wins, so a longer table from a newer interface is cut off at the
            // end of the copy.
            std::memcpy(copy.get(), definition,
                        std::min<size_t>(static_cast<size_t>(length), sizeof(FilterDefinition)));
            // The links are cleared because the host keeps its definitions in filters_, not in a
            // chain through the records.
            copy->next = nullptr;
            copy->prev = nullptr;
            copy->module = module;
            // Taken before the move empties copy. The vector holds pointers, so the definition
            // keeps its address as the list grows, and the handle stays good for Remove.
            FilterDefinition* handle = copy.get();
            current->filters_.push_back(std::move(copy));
            return handle;
        } catch (const std::bad_alloc&) {
            // Plugin's constructor checks this flag after init returns and throws from there.
            current->outOfMemory_ = true;
            return nullptr;
        }
    }

    static void VDCALL Remove(FilterDefinition* definition) {
        if (!current) return;
        auto& list = current->filters_;
        for (auto it = list.begin(); it != list.end(); ++it) {
            // Compared by address, so the plug-in must pass the handle Add returned, not its own
            // table. An unknown handle is ignored.
            if (it->get() == definition) {
                list.erase(it);
                return;
            }
        }
    }
};

namespace {
// Position is the interface: a plug-in finds a service by its slot, so entries must not be
// reordered, and each Unoffered number must equal its slot counted from the start of the table.
const HostServices kServices = {
    {PluginHost::Add, PluginHost::Remove, HostFPU, HostMMX},
    {Unoffered<4>, Unoffered<5>, Unoffered<6>, Unoffered<7>, Unoffered<8>, Unoffered<9>, Unoffered<10>,
     Unoffered<11>, Unoffered<12>, Unoffered<13>, Unoffered<14>, Unoffered<15>},
};
}  // namespace

void SetHostMMX(bool enabled) { hostMMX = enabled; }
void SetHostMxcsr(int32_t mxcsr) { hostMxcsr = mxcsr; }

bool ProcessorHasSSE() {
    unsigned a, b, c, d;
    // __get_cpuid returns 0 when the processor lacks leaf 1, and d is then not read.
    return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_SSE);
}

namespace {
// The instructions themselves: the intrinsics would need the SSE target in the 32-bit build, and
// nothing else here does.
uint32_t ReadMxcsr() {
    uint32_t value;
    __asm__ volatile("stmxcsr %0" : "=m"(value));
    return value;
}
void WriteMxcsr(uint32_t value) { __asm__ volatile("ldmxcsr %0" : : "m"(value)); }
uint16_t ReadX87Control() {
    uint16_t value;
    __asm__ volatile("fnstcw %0" : "=m"(value));
    return value;
}

std::string Hex(uint32_t value, int digits) {
    char text[16];
    // digits is a minimum width, padded with zeros: 0x37F with 4 digits gives "0x037F".
    std::snprintf(text, sizeof text, "0x%0*X", digits, static_cast<unsigned>(value));
    return text;
}
}  // namespace

bool ProcessorHasMMX() {
    unsigned a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (d & bit_MMX);
}

// ---- Plugin ----

Plugin::Plugin(const std::string& file, const std::string& shown) : path_(shown.empty() ? file : shown) {
    // From here on path is the name for messages; file is what gets opened.
    const std::string& path = path_;
    std::string why;
    library_ = OpenLibrary(file, why);
    if (!library_) throw HostError("cannot load plug-in " + path + ": " + why);

    auto init = reinterpret_cast<ModuleInitEntry>(FindEntry(library_, "VirtualdubFilterModuleInit2"));
    if (!init) {
        // A constructor that throws gets no destructor call, so every failing path from here
        // releases the library itself.
        CloseLibrary(library_);
        throw HostError("plug-in " + path + " has no entry VirtualdubFilterModuleInit2: not a VirtualDub filter plug-in");
    }
#ifdef _WIN32
    module_.hInstModule = library_;
#endif
    // Must come before init, which calls Add; without a current plug-in every registration would
    // be refused.
    current = this;
    // Both go by reference: init reads the host's versions and may replace them with the plug-in's
    // own, which are checked and kept below.
    int version = kHostVersion, compatible = kHostCompatible;
    int result = init(&module_, functions(), version, compatible);
    initialised_ = result == 0;
    // Tested before the other failures, because a refused registration may also show up as a
    // failed init or an empty filter list.
    if (outOfMemory_) {
        Unload();
        throw std::bad_alloc();
    }
    // The first failure found is the one reported. A plug-in that sets compatible to 9 is refused
    // by a host of version 8; one that sets 8 or less passes.
    std::string failure;
    if (result != 0)
        failure = "VirtualdubFilterModuleInit2 of " + path + " failed (returned " + std::to_string(result) + ")";
    else if (filters_.empty())
        failure = "plug-in " + path + " registered no filter";
    else if (compatible > kHostVersion)
        failure = "plug-in " + path + " needs interface version " + std::to_string(compatible) +
                  " or later; vdfhost offers " + std::to_string(kHostVersion);
    version_ = version;
    compatible_ = compatible;
    if (!failure.empty()) {
        Unload();
        throw HostError(failure);
    }
}

Plugin::~Plugin() { Unload(); }

void Plugin::Unload() {
    // Makes a repeated call harmless: library_ is null once the library is closed.
    if (!library_) return;
    if (initialised_) {
        auto deinit = reinterpret_cast<ModuleDeinitEntry>(FindEntry(library_, "VirtualdubFilterModuleDeinit"));
        // The entry is optional. It may call removeFilter, so filters_ and current are left in
        // place until it has returned.
        if (deinit) deinit(&module_, functions());
        initialised_ = false;
    }
    CloseLibrary(library_);
    library_ = nullptr;
    filters_.clear();
    // Another Plugin may have become current since; its registration is left alone.
    if (current == this) current = nullptr;
}

const FilterFunctions* Plugin::functions() const { return &kServices.declared; }

FilterDefinition& Plugin::Filter(const std::string& name) {
    // Relies on a non-empty list, which the constructor checks after init.
    if (name.empty()) return *filters_.front();
    // The whole list is tried with exact case first. With "Blur" and "blur" registered, "blur"
    // finds the second, and "BLUR" finds the first on the second pass.
    for (bool ignoreCase : {false, true})
        for (auto& f : filters_)
            if (SameName(f->name, name, ignoreCase)) return *f;
    std::string names;
    for (auto& f : filters_) names += (names.empty() ? "" : ", ") + std::string(f->name ? f->name : "(unnamed)");
    throw HostError("plug-in " + path_ + " has no filter named \"" + name + "\" (it has: " + names + ")");
}

// ---- FilterInstance ----

FilterInstance::FilterInstance(Plugin& plugin, FilterDefinition& filter) : plugin_(plugin), filter_(filter) {
    int32_t size = filter.inst_data_size;
    if (size < 0 || size > kMaxInstanceData)
        throw HostError(std::string("filter ") + name() + " asks for " + std::to_string(size) +
                        " bytes of instance data");
    // At least one byte, so that filter_data is not null for a filter without instance data. The
    // vector must not be resized later, as the record keeps its address.
    data_.assign(static_cast<size_t>(size > 0 ? size : 1), 0);
    record_.fa.filter = &filter;
    record_.fa.filter_data = data_.data();
    if (filter.initProc) {
        int result = filter.initProc(&record_.fa, functions());
        if (result != 0)
            throw HostError(std::string("filter ") + name() + " failed to initialise (initProc returned " +
                            std::to_string(result) + ")");
    }
}

FilterInstance::~FilterInstance() {
    // endProc has to come before deinitProc, and both before data_ is freed, which happens after
    // this body.
    if (started_) End();
    if (filter_.deinitProc) filter_.deinitProc(&record_.fa, functions());
}

const char* FilterInstance::name() const { return filter_.name ? filter_.name : "(unnamed)"; }

void FilterInstance::RunScript(const std::string& line) {
    const ScriptCall call = ParseScriptLine(line);
    const CScriptObject* object = filter_.script_obj;
    if (!object || !object->func_list)
        throw HostError(std::string("filter ") + name() + " has no script functions, so it cannot run \"" + line + "\"");

    // byName records that the name exists, chosen that the argument count fits too; the difference
    // decides which error is thrown.
    const ScriptFunctionDef* byName = nullptr;
    const ScriptFunctionDef* chosen = nullptr;
    std::string known;
    for (int k = 0; k < kMaxScriptEntries && object->func_list[k].func_ptr; ++k) {
        const ScriptFunctionDef& entry = object->func_list[k];
        const char* signature = entry.arg_list ? entry.arg_list : "";
        if (entry.name) known += (known.empty() ? "" : ", ") + std::string(entry.name);
        if (!SameName(entry.name, call.function, false)) continue;
        byName = &entry;
        // Entries may share a name with different argument counts; the count picks one.
        size_t count = std::strlen(signature) > 0 ? std::strlen(signature) - 1 : 0;
        // A signature holds one character for the result and one for each argument, so "0ii" takes
        // two. A missing or empty one counts as none.
        if (count == call.arguments.size()) {
            chosen = &entry;
            break;
        }
    }
    if (!byName)
        throw HostError(std::string("filter ") + name() + " has no script function " + call.function + " (it has: " +
                        (known.empty() ? "none" : known) + ")");
    if (!chosen) {
        // If several entries share the name, the count given is that of the last one.
        size_t count = byName->arg_list && *byName->arg_list ? std::strlen(byName->arg_list) - 1 : 0;
        throw HostError("script function " + call.function + " takes " + std::to_string(count) + " argument" +
                        (count == 1 ? "" : "s") + ", not " + std::to_string(call.arguments.size()) + ": " + line);
    }
    const std::string signature = chosen->arg_list ? chosen->arg_list : "";
    // "0" and "0ii" pass; "ii" fails for its result and "0is" for its second argument. An empty
    // signature can be chosen by a call without arguments and is refused here.
    if (signature.empty() || signature[0] != '0' || signature.find_first_not_of('i', 1) != std::string::npos)
        throw HostError("script function " + call.function + "(" + signature +
                        ") has a signature vdfhost cannot call: it passes only integers to functions without a result");

    // One value per argument (16 bytes, or 24 on x64), the integer after two pointers.
    std::vector<CScriptValue> values(call.arguments.size() + 1);
    // The vector has one element more than there are arguments, so data() points at a real value
    // even for a call with none.
    for (size_t k = 0; k < call.arguments.size(); ++k) {
        const std::string& text = call.arguments[k];
        int32_t value;
        if (!ParseScriptInt(text, value))
            throw HostError("argument " + std::to_string(k + 1) + " of " + call.function + " " +
                            (LooksLikeInteger(text) ? "is out of range for a 32-bit integer" : "is not an integer") +
                            ": \"" + text + "\"");
        values[k].hostReserved[0] = reinterpret_cast<void*>(1);  // our tag for an integer value
        values[k].intValue = value;
    }
    // The values live only until RunScript returns; the function gets their count separately,
    // without the spare element.
    chosen->func_ptr(nullptr, &record_.fa, values.data(), static_cast<int>(call.arguments.size()));
}

std::string FilterInstance::Description() {
    char text[1024] = {};
    // stringProc2 is preferred when both are present, and is told a limit of 255; stringProc takes
    // no length.
    if (filter_.stringProc2)
        filter_.stringProc2(&record_.fa, functions(), text, 255);
    else if (filter_.stringProc)
        filter_.stringProc(&record_.fa, functions(), text);
    text[sizeof text - 1] = '\0';
    return text;
}

std::string FilterInstance::ScriptLine() {
    char text[1024] = {};
    // A filter without fssProc and one whose fssProc returns false both give an empty line.
    if (!filter_.fssProc || !filter_.fssProc(&record_.fa, functions(), text, 1023)) return "";
    text[sizeof text - 1] = '\0';
    return text;
}

void FilterInstance::Start(VFBitmap* src, VFBitmap* dst) {
    // Checked first, so that a filter unable to process frames is not started at all.
    if (!filter_.runProc) throw HostError(std::string("filter ") + name() + " has no runProc: it cannot filter frames");
    // Only the pointers are kept: both bitmaps must outlive the calls to Run and End, and a caller
    // may point them at other pixels between frames.
    record_.fa.src = src;
    record_.fa.dst = dst;
    if (filter_.startProc) {
        int result = filter_.startProc(&record_.fa, functions());
        if (result != 0)
            throw HostError(std::string("filter ") + name() + " failed to start on a " + std::to_string(src->w) + "x" +
                            std::to_string(src->h) + " frame (startProc returned " + std::to_string(result) + ")");
    }
    // Set only after startProc succeeded or was absent, so a failed start is not followed by
    // endProc.
    started_ = true;
}

void FilterInstance::Run() {
    if (hostMxcsr < 0) {
        Check(filter_.runProc(&record_.fa, functions()));
        return;
    }
    // Nothing of vdfhost's runs between the two writes: its own code may not be fit for the host's
    // settings (an unmasked exception, another rounding).
    const uint32_t own = ReadMxcsr(), given = static_cast<uint32_t>(hostMxcsr);
    const uint16_t x87 = ReadX87Control();
    WriteMxcsr(given);
    const int result = filter_.runProc(&record_.fa, functions());
    // Read straight after runProc and before vdfhost's own value returns, so it shows what the
    // filter left behind.
    const uint32_t left = ReadMxcsr();
    WriteMxcsr(own);
    const uint16_t x87Left = ReadX87Control();
    // The whole register is compared, status flags included: given 0x1F80, a filter whose
    // arithmetic sets the inexact flag leaves 0x1FA0 and is reported.
    if (left != given)
        throw HostError(std::string("filter ") + name() + " changed the host's MXCSR in runProc from " + Hex(given, 4) +
                        " to " + Hex(left, 4));
    if (x87Left != x87)
        throw HostError(std::string("filter ") + name() + " changed the host's x87 control word in runProc from " +
                        Hex(x87, 4) + " to " + Hex(x87Left, 4));
    // Comes last, so a changed control state is reported ahead of a failure result from the same
    // call.
    Check(result);
}

void FilterInstance::Check(int result) {
    if (result != 0)
        throw HostError(std::string("filter ") + name() + " failed on a frame (runProc returned " +
                        std::to_string(result) + ")");
}

void FilterInstance::End() {
    if (!started_) return;
    // Cleared before the callback, so a later End, the destructor's included, does not call
    // endProc again.
    started_ = false;
    if (filter_.endProc) filter_.endProc(&record_.fa, functions());
}
