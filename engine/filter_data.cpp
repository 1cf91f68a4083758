#include "engine/filter_data.h"

namespace {
// 32-bit two's-complement arithmetic that wraps by definition, whatever a script stored.
int32_t WrappingAdd(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
int32_t WrappingMul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
}  // namespace

int VDCALL FilterInit(FilterActivation* fa, const FilterFunctions* ff) {
    TFilterData* fd = static_cast<TFilterData*>(fa->filter_data);
    // Chosen once for the life of the instance.
    fd->accumulate = ff->isMMXEnabled() ? AccumulateMMX : AccumulatePlain;
    fd->diameter = 11;
    fd->threshold = 200;
    fd->interlaced = 0;
    return 0;
}

void UpdateDerived(TFilterData* fd) {
    fd->radius = fd->diameter / 2;
    // Division truncates toward zero, as C++ does; only the additions and the product can wrap.
    const int32_t a = WrappingAdd(fd->threshold, 2) / 3;
    fd->limitSq = WrappingMul(a, a) / 3;
}
