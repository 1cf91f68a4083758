// The per-instance record that the host holds as filter_data, and its parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/accumulate.h"
#include "host/vdfilter.h"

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

static_assert(sizeof(TFilterData) == 37);
static_assert(offsetof(TFilterData, lumaPlane) == 0);
static_assert(offsetof(TFilterData, chromaIn) == 4);
static_assert(offsetof(TFilterData, chromaOut) == 8);
static_assert(offsetof(TFilterData, preview) == 12);
static_assert(offsetof(TFilterData, diameter) == 16);
static_assert(offsetof(TFilterData, threshold) == 20);
static_assert(offsetof(TFilterData, interlaced) == 24);
static_assert(offsetof(TFilterData, accumulate) == 25);
static_assert(offsetof(TFilterData, radius) == 29);
static_assert(offsetof(TFilterData, limitSq) == 33);

// The definition's initProc: defaults, and the accumulator the host's MMX answer selects.
int VDCALL FilterInit(FilterActivation* fa, const FilterFunctions* ff);

// Recomputes radius and limitSq from diameter and threshold.
void UpdateDerived(TFilterData* fd);
