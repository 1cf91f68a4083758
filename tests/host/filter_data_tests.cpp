// The instance record: defaults, the accumulator the host's MMX answer picks, the derived values
// and the engine's parameters it gives.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/x86/kernels.h"
#include "plugin/filter_data.h"

namespace {

bool VDCALL MMXOn() { return true; }
bool VDCALL MMXOff() { return false; }

TEST(Host, FilterInitSetsDefaultsAndPicksTheAccumulator) {
    for (bool mmx : {true, false}) {
        unsigned char storage[sizeof(TFilterData)];
        std::memset(storage, 0xA7, sizeof storage);
        TFilterData* fd = reinterpret_cast<TFilterData*>(storage);
        FilterActivation fa{};
        fa.filter_data = fd;
        const FilterFunctions ff{nullptr, nullptr, nullptr, mmx ? MMXOn : MMXOff};

        EXPECT_EQ(FilterInit(&fa, &ff), 0);
        EXPECT_EQ(+fd->diameter, 11);
        EXPECT_EQ(+fd->threshold, 200);
        EXPECT_EQ(+fd->interlaced, 0);
        const TAccumulateProc accumulate = fd->accumulate;
        EXPECT_EQ(accumulate, mmx ? AccumulateMMX : AccumulatePlain);
        // Buffers, preview and the derived values are not FilterInit's.
        for (size_t offset : {offsetof(TFilterData, lumaPlane), offsetof(TFilterData, chromaIn),
                              offsetof(TFilterData, chromaOut), offsetof(TFilterData, preview),
                              offsetof(TFilterData, radius), offsetof(TFilterData, limitSq)}) {
            for (size_t k = 0; k < 4; ++k) EXPECT_EQ(storage[offset + k], 0xA7) << "offset " << offset + k;
        }
    }
}

// The engine's arithmetic (SmoothParamsFor, held to its table by the engine's tests) into the two
// derived fields, and nothing else of the record.
TEST(Host, UpdateDerivedStoresTheEnginesRadiusAndLimit) {
    const int32_t settings[][2] = {{11, 200}, {3, 1}, {-3, -5}, {0, 940}, {INT32_MAX, INT32_MAX}, {-2, 1000000}};
    for (const auto& s : settings) {
        TFilterData fd;
        std::memset(&fd, 0xA7, sizeof fd);
        TFilterData expected = fd;
        fd.diameter = expected.diameter = s[0];
        fd.threshold = expected.threshold = s[1];
        const TSmoothParams params = SmoothParamsFor(s[0], s[1], false, kSquareBelowLimit);
        expected.radius = params.radius;
        expected.limitSq = params.limitSq;
        UpdateDerived(&fd);
        EXPECT_EQ(std::memcmp(&fd, &expected, sizeof fd), 0) << "diameter " << s[0] << ", threshold " << s[1];
    }
}

// What the engine is handed: the derived values as the record holds them (a script may have
// changed diameter and threshold since), and the test of the instance's accumulator.
TEST(Host, TheRecordMapsOntoTheEnginesParameters) {
    TFilterData fd{};
    fd.diameter = 9;
    fd.threshold = 300;
    fd.radius = 5;
    fd.limitSq = 1496;
    for (uint8_t interlaced : {0, 1, 0x80}) {
        for (TAccumulateProc accumulate : {AccumulateMMX, AccumulatePlain}) {
            fd.interlaced = interlaced;
            fd.accumulate = accumulate;
            const TSmoothParams p = SmoothParamsOf(fd);
            EXPECT_EQ(p.radius, 5);
            EXPECT_EQ(p.diameter, 9);
            EXPECT_EQ(p.limitSq, 1496);
            EXPECT_EQ(p.interlaced, interlaced != 0);
            EXPECT_EQ(p.test, accumulate == AccumulateMMX ? kSquareAtMostLimit : kSquareBelowLimit);
        }
    }
}

}  // namespace
