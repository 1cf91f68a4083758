/*
 * Turns the record's settings into engine parameters; radius and limitSq are cached, so
 * UpdateDerived must follow each change of diameter or threshold before SmoothParamsOf reads them.
 */
#include "plugin/filter_data.h"

int VDCALL FilterInit(FilterActivation* fa, const FilterFunctions* ff) {
    TFilterData* fd = static_cast<TFilterData*>(fa->filter_data);
    // Chosen once for the life of the instance.
    fd->accumulate = ff->isMMXEnabled() ? AccumulateMMX : AccumulatePlain;
    // Leaves radius and limitSq unset; FilterStart derives them.
    fd->diameter = 11;
    fd->threshold = 200;
    fd->interlaced = 0;
    return 0;
}

void UpdateDerived(TFilterData* fd) {
    const TSmoothParams derived = SmoothParamsFor(fd->diameter, fd->threshold, false, kSquareBelowLimit);
    fd->radius = derived.radius;
    fd->limitSq = derived.limitSq;
}

TSmoothParams SmoothParamsOf(const TFilterData& fd) {
    // A squared difference equal to limitSq passes with AccumulateMMX and fails with any other
    // accumulator.
    const TAccumulateProc accumulate = fd.accumulate;
    return TSmoothParams{.radius = fd.radius,
                         .diameter = fd.diameter,
                         .interlaced = fd.interlaced != 0,
                         .limitSq = fd.limitSq,
                         .test = accumulate == AccumulateMMX ? kSquareAtMostLimit : kSquareBelowLimit};
}
