// The frei0r front-end: the nine functions a frei0r host calls, over the engine's frame entry.
//
// Frames are BGRA8888, the engine's own byte order, w * h pixels with no gap between rows. Blue,
// green and red come from the engine as the VirtualDub plug-in makes them; the fourth byte of every
// output pixel is the input's. Each instance owns its working buffers from construct to destruct;
// nothing else is written after f0r_init, so instances run on as many threads as the host likes.

extern "C" {
#include <frei0r.h>
}

#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "engine/smooth_frame.h"
#include "engine/x86/dispatch.h"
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
    const TEngineKernels* kernels;
    TSmoothParams params;
    TSmoothBuffers buffers = {};  // all null when they could not be had: frames are copied through
    // A host may call one instance from several threads at once (MLT's per-filter "threads" hands
    // each thread a strip of the frame, all to one instance); the buffers take one frame at a time.
    pthread_mutex_t busy = PTHREAD_MUTEX_INITIALIZER;
};

// The instance's lock for one call. The plug-in uses the C library alone (no C++ runtime, no
// exceptions), so that it loads on any distribution whatever C++ runtime its host brings.
class TLock {
public:
    explicit TLock(TInstance* instance) : mutex_(&instance->busy) { pthread_mutex_lock(mutex_); }
    ~TLock() { pthread_mutex_unlock(mutex_); }
    TLock(const TLock&) = delete;
    TLock& operator=(const TLock&) = delete;

private:
    pthread_mutex_t* mutex_;
};

// The test of a VirtualDub host that reports MMX (every host today), so that a setting from a
// saved VirtualDub script gives the same picture.
void Derive(TInstance* instance) {
    instance->params =
        SmoothParamsFor(instance->diameter, instance->threshold, instance->interlaced, kSquareAtMostLimit);
}

void ReleaseBuffers(TSmoothBuffers& buffers) {
    std::free(buffers.luma);
    std::free(buffers.chromaIn);
    std::free(buffers.chromaOut);
    std::free(buffers.histogramWork);
    buffers = {};
}

// The planes of one frame, taken once for the instance's life; none when any of them cannot be
// had, or when the engine does not take frames of that size (FrameFits). The
// histogram path's work area too, should the kernels' break-even ever come down to the largest
// window a setting gives (11 by 11; today it lies far above, and the area is not taken).
TSmoothBuffers AllocateBuffers(uint32_t width, uint32_t height, const TEngineKernels& kernels) {
    if (width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX)) return {};
    const int32_t w = int32_t(width), h = int32_t(height);
    if (!FrameFits(w, h)) return {};
    const size_t n = size_t(w) * size_t(h);
    size_t histogram = 0;
    for (const bool interlaced : {false, true}) {
        const TSmoothParams largest = SmoothParamsFor(kMaxDiameter, kMaxThreshold, interlaced, kSquareAtMostLimit);
        const size_t bytes = HistogramWorkFor(largest, kernels, w, h);
        if (bytes > histogram) histogram = bytes;
    }
    TSmoothBuffers buffers = {.luma = static_cast<uint8_t*>(std::malloc(n)),
                              .chromaIn = static_cast<TChromaSample*>(std::malloc(n * sizeof(TChromaSample))),
                              .chromaOut = static_cast<TChromaSample*>(std::malloc(n * sizeof(TChromaSample))),
                              .histogramWork = histogram ? std::malloc(histogram) : nullptr};
    if (!buffers.luma || !buffers.chromaIn || !buffers.chromaOut || (histogram && !buffers.histogramWork))
        ReleaseBuffers(buffers);
    return buffers;
}

const f0r_param_info_t kParams[kParamCount] = {
    {"diameter", F0R_PARAM_DOUBLE,
     "window side: 0, 0.25, 0.5, 0.75, 1 (or 3, 5, 7, 9, 11) for 3, 5, 7, 9, 11 pixels; default 11"},
    {"threshold", F0R_PARAM_DOUBLE,
     "similarity, larger lets more through: k/300 (or k itself above 1) for 0..300; default 200"},
    {"interlaced", F0R_PARAM_BOOL, "windows keep to the rows of the pixel's own field; default off"},
};
}  // namespace

// The processor is read here, once: from now on the plug-in writes only into its instances.
CHROMELT_EXPORT int f0r_init() {
    EngineKernels();
    return 1;
}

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
    info->explanation = "Smooths the chroma of each frame over similar neighbours, keeping luma and edges";
}

CHROMELT_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    if (index >= 0 && index < kParamCount) *info = kParams[index];
}

CHROMELT_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    void* memory = std::malloc(sizeof(TInstance));
    if (!memory) return nullptr;
    TInstance* instance = new (memory) TInstance;
    instance->width = width;
    instance->height = height;
    // The kernels of the best instruction set this processor has.
    instance->kernels = &EngineKernels();
    instance->buffers = AllocateBuffers(width, height, *instance->kernels);
    Derive(instance);
    return instance;
}

CHROMELT_EXPORT void f0r_destruct(f0r_instance_t handle) {
    TInstance* instance = static_cast<TInstance*>(handle);
    if (!instance) return;
    ReleaseBuffers(instance->buffers);
    pthread_mutex_destroy(&instance->busy);
    instance->~TInstance();
    std::free(instance);
}

CHROMELT_EXPORT void f0r_set_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    TInstance* instance = static_cast<TInstance*>(handle);
    if (!instance || !param) return;
    const double v = *static_cast<const double*>(param);
    const TLock lock(instance);
    switch (index) {
        case kParamDiameter: instance->diameter = DiameterFromValue(v, instance->diameter); break;
        case kParamThreshold: instance->threshold = ThresholdFromValue(v, instance->threshold); break;
        case kParamInterlaced: instance->interlaced = InterlacedFromValue(v, instance->interlaced); break;
        default: return;
    }
    Derive(instance);
}

CHROMELT_EXPORT void f0r_get_param_value(f0r_instance_t handle, f0r_param_t param, int index) {
    TInstance* instance = static_cast<TInstance*>(handle);
    if (!instance || !param) return;
    double* v = static_cast<double*>(param);
    const TLock lock(instance);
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
    const TLock lock(instance);
    const size_t bytes = size_t(instance->width) * instance->height * sizeof(uint32_t);
    // The engine leaves the fourth bytes of its output as they are, so they come across first;
    // it then smooths the frame in place.
    if (inframe != outframe) std::memcpy(outframe, inframe, bytes);
    if (!instance->buffers.luma) return;
    uint8_t* frame = reinterpret_cast<uint8_t*>(outframe);
    const ptrdiff_t pitch = 4 * ptrdiff_t(instance->width);
    // The frame fits: its buffers were had (FrameFits), so the result is true.
    SmoothFrame(instance->params, *instance->kernels, instance->buffers, frame, pitch, frame, pitch,
                int32_t(instance->width), int32_t(instance->height));
}
