// The instance record: defaults, the accumulator the host's MMX answer picks, the derived values.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/filter_data.h"

namespace {

bool VDCALL MMXOn() { return true; }
bool VDCALL MMXOff() { return false; }

TEST(Engine, FilterInitSetsDefaultsAndPicksTheAccumulator) {
    for (bool mmx : {true, false}) {
        unsigned char storage[sizeof(TFilterData)];
        // A non-zero fill makes untouched bytes recognisable: a field that FilterInit cleared
        // would read 0, not 0xA7.
        std::memset(storage, 0xA7, sizeof storage);
        TFilterData* fd = reinterpret_cast<TFilterData*>(storage);
        FilterActivation fa{};
        fa.filter_data = fd;
        const FilterFunctions ff{nullptr, nullptr, nullptr, mmx ? MMXOn : MMXOff};

        EXPECT_EQ(FilterInit(&fa, &ff), 0);
        // The unary plus hands EXPECT_EQ a copy of the value, so no reference is bound to the
        // record's field itself; the local accumulate below does the same for the pointer.
        EXPECT_EQ(+fd->diameter, 11);
        EXPECT_EQ(+fd->threshold, 200);
        EXPECT_EQ(+fd->interlaced, 0);
        const TAccumulateProc accumulate = fd->accumulate;
        EXPECT_EQ(accumulate, mmx ? AccumulateMMX : AccumulatePlain);
        // Buffers, preview and the derived values are not FilterInit's.
        for (size_t offset : {offsetof(TFilterData, lumaPlane), offsetof(TFilterData, chromaIn),
                              offsetof(TFilterData, chromaOut), offsetof(TFilterData, preview),
                              offsetof(TFilterData, radius), offsetof(TFilterData, limitSq)}) {
            // Looks at the raw bytes in storage, the first four of each field, rather than reading
            // the field through its type.
            for (size_t k = 0; k < 4; ++k) EXPECT_EQ(storage[offset + k], 0xA7) << "offset " << offset + k;
        }
    }
}

// The expected radius is half the diameter, rounded towards zero: 11 gives 5, and -3 gives -1
// where a right shift would give -2.
TEST(Engine, UpdateDerivedRadiusAndLimit) {
    struct Case {
        int32_t diameter, threshold, radius, limitSq;
    };
    // Neighbouring thresholds can share a limit: 199, 200 and 201 all give 1496, while 3 gives 0
    // and 4 gives 1. A negative threshold can still give a positive limit, as -8 does.
    const Case cases[] = {
        {11, 0, 5, 0},       {3, 1, 1, 0},      {5, 2, 2, 0},         {7, 3, 3, 0},         {9, 4, 4, 1},
        {11, 100, 5, 385},   {11, 199, 5, 1496}, {11, 200, 5, 1496},  {11, 201, 5, 1496},   {11, 299, 5, 3333},
        {11, 300, 5, 3333},  {4, 200, 2, 1496},  {-3, -5, -1, 0},     {-1, -8, 0, 1},       {0, 940, 0, 32865},
        {1, 937, 0, 32656},
        // Values only a script stores: the additions and products wrap at 32 bits.
        {INT32_MAX, INT32_MAX, 1073741823, -159072862}, {INT32_MIN, INT32_MIN, -1073741824, -159072862},
        {-2, 1000000, -1, -185864713},
    };
    for (const Case& c : cases) {
        // A fresh zeroed record for each case, so no derived value carries over from the one
        // before.
        TFilterData fd{};
        fd.diameter = c.diameter;
        fd.threshold = c.threshold;
        UpdateDerived(&fd);
        EXPECT_EQ(+fd.radius, c.radius) << "diameter " << c.diameter;
        EXPECT_EQ(+fd.limitSq, c.limitSq) << "threshold " << c.threshold;
    }
}

}  // namespace
