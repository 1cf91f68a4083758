// Our declarations of the VirtualDub filter plug-in interface for 32-bit and 64-bit Windows: the
// host's records, laid out at the host's offsets for each architecture, limited to the fields
// Chromelt reads, fills or calls; and the two small adapters through which the rest of the filter
// meets the host's objects. Every offset is checked at the end of this file.
//
// Portable: no <windows.h>. Window and module handles are opaque pointers here.
#pragma once

#include <cstddef>
#include <cstdint>

// Every function across the plug-in boundary uses the C calling convention of 32-bit Windows; x64
// has one calling convention for everything.
#if defined(__x86_64__)
#define VDCALL
#else
#define VDCALL __attribute__((cdecl))
#endif

// Whether pointers are 8 bytes wide: the host's records grow with them, not always in step.
constexpr bool kHost64 = sizeof(void*) == 8;

typedef void* VDWindow;  // HWND
typedef void* VDModule;  // HINSTANCE

struct FilterDefinition;
struct FilterActivation;
struct FilterFunctions;
struct FilterModule;
struct CScriptValue;
class IScriptInterpreter;

struct FilterModule {
    void* hostReserved[2];
    VDModule hInstModule;  // the module that holds our dialog template
};

typedef FilterDefinition*(VDCALL* FilterAddProc)(FilterModule* module, FilterDefinition* definition,
                                                 int definitionLength);
typedef void(VDCALL* FilterRemoveProc)(FilterDefinition* definition);
typedef bool(VDCALL* FilterQueryProc)();

struct FilterFunctions {
    FilterAddProc addFilter;        // slot 0
    FilterRemoveProc removeFilter;  // slot 1
    FilterQueryProc isFPUEnabled;   // slot 2, never called
    FilterQueryProc isMMXEnabled;   // slot 3
};

typedef int(VDCALL* FilterInitProc)(FilterActivation* fa, const FilterFunctions* ff);
typedef void(VDCALL* FilterDeinitProc)(FilterActivation* fa, const FilterFunctions* ff);
typedef int(VDCALL* FilterRunProc)(const FilterActivation* fa, const FilterFunctions* ff);
typedef long(VDCALL* FilterParamProc)(FilterActivation* fa, const FilterFunctions* ff);
typedef int(VDCALL* FilterConfigProc)(FilterActivation* fa, const FilterFunctions* ff, VDWindow parent);
typedef void(VDCALL* FilterStringProc)(const FilterActivation* fa, const FilterFunctions* ff, char* buf);
typedef int(VDCALL* FilterStartProc)(FilterActivation* fa, const FilterFunctions* ff);
typedef int(VDCALL* FilterEndProc)(FilterActivation* fa, const FilterFunctions* ff);
typedef bool(VDCALL* FilterScriptStrProc)(FilterActivation* fa, const FilterFunctions* ff, char* buf,
                                          int bufLength);
typedef void(VDCALL* FilterStringProc2)(const FilterActivation* fa, const FilterFunctions* ff, char* buf,
                                        int maxLength);
typedef void* FilterOtherProc;  // serialize, deserialize, copy: never offered

typedef void(VDCALL* ScriptFunctionPtr)(IScriptInterpreter* isi, void* context, CScriptValue* argv, int argc);

struct ScriptFunctionDef {
    ScriptFunctionPtr func_ptr;  // null ends a table
    const char* name;
    const char* arg_list;  // result type, then one letter per argument: "0iii"
};

// The host's CScriptObject, as the filter declares it.
struct TCScriptObject {
    void* Lookup;
    const ScriptFunctionDef* func_list;
    void* obj_list;
};
typedef TCScriptObject CScriptObject;

struct FilterDefinition {
    FilterDefinition* next;
    FilterDefinition* prev;
    FilterModule* module;
    const char* name;
    const char* desc;
    const char* maker;
    void* private_data;
    int32_t inst_data_size;
    FilterInitProc initProc;
    FilterDeinitProc deinitProc;
    FilterRunProc runProc;
    FilterParamProc paramProc;
    FilterConfigProc configProc;
    FilterStringProc stringProc;
    FilterStartProc startProc;
    FilterEndProc endProc;
    const CScriptObject* script_obj;
    FilterScriptStrProc fssProc;
    FilterStringProc2 stringProc2;
    FilterOtherProc serializeProc;
    FilterOtherProc deserializeProc;
    FilterOtherProc copyProc;
};

// One frame. Rows are w pixels of 4 bytes (blue, green, red, a fourth byte), each followed by
// modulo bytes before the next row; row 0 starts at data.
struct VFBitmap {
    void* hostReserved0;
    void* data;
    uint8_t hostReservedAfterData[kHost64 ? 12 : 8];
    int32_t w;
    int32_t h;
    intptr_t pitch;  // not read
    intptr_t modulo;
};

// The host's preview object, called through its table of virtual functions (member-call
// convention, no virtual destructor), so the slots must stand in this order.
class IFilterPreview {
public:
    virtual void HostSlot0() = 0;
    virtual void HostSlot1() = 0;
    virtual void HostSlot2() = 0;
    virtual void Toggle(VDWindow window) = 0;  // slot 3
    virtual void HostSlot4() = 0;
    virtual void RedoFrame() = 0;  // slot 5
    virtual void HostSlot6() = 0;
    virtual void HostSlot7() = 0;
    virtual void InitButton(VDWindow button) = 0;  // slot 8

protected:
    ~IFilterPreview() = default;
};

struct FilterActivation {
    FilterDefinition* filter;
    void* filter_data;
    VFBitmap* dst;
    VFBitmap* src;
    uint8_t hostReservedAfterSrc[kHost64 ? 40 : 28];
    IFilterPreview* ifp;  // the host's preview, while the configuration callback runs
};

// One script value; an integer argument lies after two pointers' width (offset 8, or 16 on x64).
// Hosts that hand a 64-bit integer there put the 32-bit one in its low half, which is this field.
struct CScriptValue {
    void* hostReserved[2];
    int32_t intValue;
    int32_t hostReservedAfterInt;
};

class TCScriptValue {
public:
    TCScriptValue() = delete;
    static int32_t asInt(const CScriptValue& value);
};

// Wraps the host's preview object for the configuration dialog. It does not own the host's object.
// A host that hands over no preview object gets no preview calls.
class TFilterPreview {
public:
    explicit TFilterPreview(IFilterPreview* host);
    void InitButton(VDWindow button);
    void Toggle(VDWindow dialog);
    void RedoFrame();

    IFilterPreview* hostPreview;
};

// The offsets of every field we read or fill: the 32-bit host's, or the 64-bit host's.
constexpr size_t HostOffset(size_t offset32, size_t offset64) { return kHost64 ? offset64 : offset32; }

static_assert(offsetof(FilterModule, hInstModule) == HostOffset(8, 16));
static_assert(offsetof(FilterFunctions, addFilter) == 0);
static_assert(offsetof(FilterFunctions, removeFilter) == HostOffset(4, 8));
static_assert(offsetof(FilterFunctions, isFPUEnabled) == HostOffset(8, 16));
static_assert(offsetof(FilterFunctions, isMMXEnabled) == HostOffset(12, 24));
static_assert(sizeof(FilterDefinition) == HostOffset(88, 176));
static_assert(offsetof(FilterDefinition, next) == 0);
static_assert(offsetof(FilterDefinition, prev) == HostOffset(4, 8));
static_assert(offsetof(FilterDefinition, module) == HostOffset(8, 16));
static_assert(offsetof(FilterDefinition, name) == HostOffset(12, 24));
static_assert(offsetof(FilterDefinition, desc) == HostOffset(16, 32));
static_assert(offsetof(FilterDefinition, maker) == HostOffset(20, 40));
static_assert(offsetof(FilterDefinition, private_data) == HostOffset(24, 48));
static_assert(offsetof(FilterDefinition, inst_data_size) == HostOffset(28, 56));
static_assert(offsetof(FilterDefinition, initProc) == HostOffset(32, 64));
static_assert(offsetof(FilterDefinition, deinitProc) == HostOffset(36, 72));
static_assert(offsetof(FilterDefinition, runProc) == HostOffset(40, 80));
static_assert(offsetof(FilterDefinition, paramProc) == HostOffset(44, 88));
static_assert(offsetof(FilterDefinition, configProc) == HostOffset(48, 96));
static_assert(offsetof(FilterDefinition, stringProc) == HostOffset(52, 104));
static_assert(offsetof(FilterDefinition, startProc) == HostOffset(56, 112));
static_assert(offsetof(FilterDefinition, endProc) == HostOffset(60, 120));
static_assert(offsetof(FilterDefinition, script_obj) == HostOffset(64, 128));
static_assert(offsetof(FilterDefinition, fssProc) == HostOffset(68, 136));
static_assert(offsetof(FilterDefinition, stringProc2) == HostOffset(72, 144));
static_assert(offsetof(FilterDefinition, serializeProc) == HostOffset(76, 152));
static_assert(offsetof(FilterDefinition, deserializeProc) == HostOffset(80, 160));
static_assert(offsetof(FilterDefinition, copyProc) == HostOffset(84, 168));
static_assert(offsetof(FilterActivation, filter) == 0);
static_assert(offsetof(FilterActivation, filter_data) == HostOffset(4, 8));
static_assert(offsetof(FilterActivation, dst) == HostOffset(8, 16));
static_assert(offsetof(FilterActivation, src) == HostOffset(12, 24));
static_assert(offsetof(FilterActivation, ifp) == HostOffset(44, 72));
static_assert(offsetof(VFBitmap, data) == HostOffset(4, 8));
static_assert(offsetof(VFBitmap, w) == HostOffset(16, 28));
static_assert(offsetof(VFBitmap, h) == HostOffset(20, 32));
static_assert(offsetof(VFBitmap, pitch) == HostOffset(24, 40));
static_assert(offsetof(VFBitmap, modulo) == HostOffset(28, 48));
static_assert(sizeof(VFBitmap::modulo) == sizeof(void*));
static_assert(sizeof(CScriptValue) == HostOffset(16, 24));
static_assert(offsetof(CScriptValue, intValue) == HostOffset(8, 16));
static_assert(sizeof(ScriptFunctionDef) == HostOffset(12, 24));
static_assert(offsetof(ScriptFunctionDef, name) == HostOffset(4, 8));
static_assert(offsetof(ScriptFunctionDef, arg_list) == HostOffset(8, 16));
static_assert(sizeof(TCScriptObject) == HostOffset(12, 24));
static_assert(offsetof(TCScriptObject, func_list) == HostOffset(4, 8));
static_assert(offsetof(TCScriptObject, obj_list) == HostOffset(8, 16));
static_assert(sizeof(bool) == 1);
static_assert(sizeof(int32_t) == 4 && sizeof(void*) == HostOffset(4, 8), "the host interface is 32-bit or 64-bit");
