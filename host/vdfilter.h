// Our declarations of the VirtualDub filter plug-in interface for 32-bit Windows: the host's
// records, laid out at the host's offsets, limited to the fields Chromelt reads, fills or calls;
// and the two small adapters through which the rest of the filter meets the host's objects.
//
// Portable: no <windows.h>. Window and module handles are opaque pointers here.
#pragma once

#include <cstddef>
#include <cstdint>

// Every function across the plug-in boundary uses the C calling convention.
#define VDCALL __attribute__((cdecl))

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
    int32_t hostReserved8[2];
    int32_t w;
    int32_t h;
    int32_t pitch;  // not read
    int32_t modulo;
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
    void* hostReserved16[7];
    IFilterPreview* ifp;  // the host's preview, while the configuration callback runs
};

// One script value; an integer argument lies at offset 8.
struct CScriptValue {
    int32_t hostReserved0[2];
    int32_t intValue;
    int32_t hostReserved12;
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

static_assert(offsetof(FilterModule, hInstModule) == 8);
static_assert(offsetof(FilterFunctions, addFilter) == 0);
static_assert(offsetof(FilterFunctions, removeFilter) == 4);
static_assert(offsetof(FilterFunctions, isMMXEnabled) == 12);
static_assert(sizeof(FilterDefinition) == 88);
static_assert(offsetof(FilterDefinition, module) == 8);
static_assert(offsetof(FilterDefinition, name) == 12);
static_assert(offsetof(FilterDefinition, desc) == 16);
static_assert(offsetof(FilterDefinition, maker) == 20);
static_assert(offsetof(FilterDefinition, private_data) == 24);
static_assert(offsetof(FilterDefinition, inst_data_size) == 28);
static_assert(offsetof(FilterDefinition, initProc) == 32);
static_assert(offsetof(FilterDefinition, deinitProc) == 36);
static_assert(offsetof(FilterDefinition, runProc) == 40);
static_assert(offsetof(FilterDefinition, paramProc) == 44);
static_assert(offsetof(FilterDefinition, configProc) == 48);
static_assert(offsetof(FilterDefinition, stringProc) == 52);
static_assert(offsetof(FilterDefinition, startProc) == 56);
static_assert(offsetof(FilterDefinition, endProc) == 60);
static_assert(offsetof(FilterDefinition, script_obj) == 64);
static_assert(offsetof(FilterDefinition, fssProc) == 68);
static_assert(offsetof(FilterDefinition, stringProc2) == 72);
static_assert(offsetof(FilterDefinition, serializeProc) == 76);
static_assert(offsetof(FilterDefinition, deserializeProc) == 80);
static_assert(offsetof(FilterDefinition, copyProc) == 84);
static_assert(offsetof(FilterActivation, filter) == 0);
static_assert(offsetof(FilterActivation, filter_data) == 4);
static_assert(offsetof(FilterActivation, dst) == 8);
static_assert(offsetof(FilterActivation, src) == 12);
static_assert(offsetof(FilterActivation, ifp) == 44);
static_assert(offsetof(VFBitmap, data) == 4);
static_assert(offsetof(VFBitmap, w) == 16);
static_assert(offsetof(VFBitmap, h) == 20);
static_assert(offsetof(VFBitmap, pitch) == 24);
static_assert(offsetof(VFBitmap, modulo) == 28);
static_assert(sizeof(CScriptValue) == 16);
static_assert(offsetof(CScriptValue, intValue) == 8);
static_assert(sizeof(ScriptFunctionDef) == 12);
static_assert(offsetof(ScriptFunctionDef, name) == 4);
static_assert(offsetof(ScriptFunctionDef, arg_list) == 8);
static_assert(sizeof(TCScriptObject) == 12);
static_assert(offsetof(TCScriptObject, func_list) == 4);
static_assert(offsetof(TCScriptObject, obj_list) == 8);
static_assert(sizeof(bool) == 1);
static_assert(sizeof(void*) == 4, "the host interface is 32-bit");
