// The per-instance record that the host holds as filter_data, and its parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/accumulate.h"
#include "engine/smooth_frame.h"
#include "engine/x86/kernels.h"  // AccumulateMMX, which the record may hold
#include "vdf/vdfilter.h"

#pragma pack(push, 1)
struct TFilterData {
    uint8_t* lumaPlane;         // Y, one byte per pixel
    TChromaSample* chromaIn;    // chroma as converted from RGB
    TChromaSample* chromaOut;   // smoothed chroma
    TFilterPreview* preview;    // the dialog's adapter over the host's preview
    int32_t diameter;
    int32_t threshold;
    uint8_t interlaced;         // non-zero: windows keep to the rows of the pixel's field
    TAccumulateProc accumulate;
    int32_t radius;             // derived: diameter div 2
    int32_t limitSq;            // derived: the limit on a squared component difference
};
#pragma pack(pop)

// Packed: the accumulator and the fields after it sit off their natural boundaries. 37 bytes with
// 4-byte pointers, 57 with 8-byte ones.
static_assert(sizeof(TFilterData) == HostOffset(37, 57));
static_assert(offsetof(TFilterData, lumaPlane) == 0);
static_assert(offsetof(TFilterData, chromaIn) == HostOffset(4, 8));
static_assert(offsetof(TFilterData, chromaOut) == HostOffset(8, 16));
static_assert(offsetof(TFilterData, preview) == HostOffset(12, 24));
static_assert(offsetof(TFilterData, diameter) == HostOffset(16, 32));
static_assert(offsetof(TFilterData, threshold) == HostOffset(20, 36));
static_assert(offsetof(TFilterData, interlaced) == HostOffset(24, 40));
static_assert(offsetof(TFilterData, accumulate) == HostOffset(25, 41));
static_assert(offsetof(TFilterData, radius) == HostOffset(29, 49));
static_assert(offsetof(TFilterData, limitSq) == HostOffset(33, 53));

// The definition's initProc: defaults, and the accumulator the host's MMX answer selects.
int VDCALL FilterInit(FilterActivation* fa, const FilterFunctions* ff);

// Recomputes radius and limitSq from diameter and threshold.
void UpdateDerived(TFilterData* fd);

// The engine's parameters as the record holds them: the derived values as last computed, and the
// test of the instance's accumulator (AccumulateMMX's at most the limit, AccumulatePlain's below).
TSmoothParams SmoothParamsOf(const TFilterData& fd);
