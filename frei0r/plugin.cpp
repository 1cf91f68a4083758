// The frei0r front-end: the nine functions a frei0r host calls, over the engine's frame entry.
//
// Frames are BGRA8888, the engine's own byte order, w * h pixels with no gap between rows. Blue,
// green and red come from the engine as the VirtualDub plug-in makes them; the fourth byte of every
// output pixel is the input's. Each instance owns its working buffers from construct to destruct;
// nothing else is written after f0r_init, so instances run on as many threads as the host likes.

extern "C" {
#include <frei0r.h>
}

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

#include "frei0r/engine_call.h"
#include "frei0r/settings.h"

#define CHROMELT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
enum TParam : int { kParamDiameter = 0, kParamThreshold = 1, kParamInterlaced = 2, kParamCount = 3 };

struct TInstance {
    uint32_t width;
    uint32_t height;
    int32_t diameter = kDefaultDiameter;
    int32_t threshold = kDefaultThreshold;
    bool interlaced = kDefaultInterlaced;
    TFrameWork* work = nullptr;  // null: no buffers, the frame is copied through
    // A host may call one instance from several threads at once (MLT's per-filter "threads" hands
    // each thread a strip of the frame, all to one instance); the buffers take one frame at a time.
    std::mutex busy;
};

const f0r_param_info_t kParams[kParamCount] = {
    {"diameter", F0R_PARAM_DOUBLE,
     "window side: 0, 0.25, 0.5, 0.75, 1 (or 3, 5, 7, 9, 11) for 3, 5, 7, 9, 11 pixels; default 11"},
    {"threshold", F0R_PARAM_DOUBLE,
     "similarity, larger lets more through: k/300 (or k itself above 1) for 0..300; default 200"},
    {"interlaced", F0R_PARAM_BOOL, "windows keep to the rows of the pixel's own field; default off"},
};
}  // namespace

CHROMELT_EXPORT int f0r_init() { return 1; }

CHROMELT_EXPORT void f0r_deinit() {}

CHROMELT_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) {
    info->name = "Chromelt";
    info->author = "Vostrel";
    info->plugin_type = F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_BGRA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->num_params = kParamCount;
    info->explanation = "Smooths chroma noise within edges, keeping luma: the VirtualDub filter's pictures";
}

CHROMELT_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (index >= 0 && index < kParamCount) *info = kParams[index];
}

CHROMELT_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    TInstance* instance = new (std::nothrow) TInstance;
    if (!instance) return nullptr;
    instance->width = width;
    instance->height = height;
    instance->work = AllocateFrameWork(width, height);
    return instance;
}

CHROMELT_EXPORT void f0r_destruct(f0r_instance_t handle) {
    TInstance* instance = static_cast<TInstance*>(handle);
    if (!instance) return;
    ReleaseFrameWork(instance->work);
    delete instance;
}

CHROMELT_EXPORT void f0r_set_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    TInstance* instance = static_cast<TInstance*>(handle);
    if (!instance || !param) return;
    const double v = *static_cast<const double*>(param);
    std::lock_guard<std::mutex> lock(instance->busy);
    switch (index) {
        case kParamDiameter: instance->diameter = DiameterFromValue(v, instance->diameter); break;
        case kParamThreshold: instance->threshold = ThresholdFromValue(v, instance->threshold); break;
        case kParamInterlaced: instance->interlaced = InterlacedFromValue(v, instance->interlaced); break;
        default: break;
    }
}

CHROMELT_EXPORT void f0r_get_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    TInstance* instance = static_cast<TInstance*>(handle);
    if (!instance || !param) return;
    double* v = static_cast<double*>(param);
    std::lock_guard<std::mutex> lock(instance->busy);
    switch (index) {
        case kParamDiameter: *v = ValueFromDiameter(instance->diameter); break;
        case kParamThreshold: *v = ValueFromThreshold(instance->threshold); break;
        case kParamInterlaced: *v = ValueFromInterlaced(instance->interlaced); break;
        default: break;
    }
}

// time is not used: every frame is smoothed from its own pixels (and hosts disagree on its unit).
CHROMELT_EXPORT void f0r_update(f0r_instance_t handle, double, const uint32_t* inframe, uint32_t* outframe) {
    TInstance* instance = static_cast<TInstance*>(handle);
    if (!instance || !inframe || !outframe) return;
    std::lock_guard<std::mutex> lock(instance->busy);
    const size_t bytes = size_t(instance->width) * instance->height * sizeof(uint32_t);
    // The engine leaves the fourth bytes of its output as they are, so they come across first;
    // it then smooths the frame in place.
    if (inframe != outframe) std::memcpy(outframe, inframe, bytes);
    if (!HasFrameWork(instance->work)) return;
    SmoothFrameInPlace(instance->work, instance->diameter, instance->threshold, instance->interlaced,
                       reinterpret_cast<uint8_t*>(outframe), instance->width, instance->height);
}
