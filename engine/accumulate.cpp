#include "engine/accumulate.h"

namespace {
// A difference of two 16-bit samples is at most 65535 in size, so its square is exact in 32 unsigned
// bits (a signed product would overflow from 46341 on).
uint32_t Square(int32_t d) { return static_cast<uint32_t>(d) * static_cast<uint32_t>(d); }

// AccumulateMMX's test: d * d at most limitSq, exactly; no square is at most a negative limit.
bool PassesAtMost(int16_t sample, int16_t centre, int32_t limitSq) {
    return limitSq >= 0 && Square(sample - centre) <= static_cast<uint32_t>(limitSq);
}
}  // namespace

void AccumulatePlain(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride,
                     int32_t limitSq, TChromaSample centre) {
    // No square is below a limit of 0 or less.
    const uint32_t limit = limitSq > 0 ? static_cast<uint32_t>(limitSq) : 0;
    const unsigned char* row = reinterpret_cast<const unsigned char*>(first);
    for (int32_t y = 0; y < rows; ++y, row += stride) {
        const TChromaSample* sample = reinterpret_cast<const TChromaSample*>(row);
        for (int32_t x = 0; x < columns; ++x) {
            if (Square(sample[x].i - centre.i) < limit) {
                sums->sumI = Wrap16(sums->sumI + sample[x].i);
                sums->countI = Wrap16(sums->countI + 1);
            }
            if (Square(sample[x].q - centre.q) < limit) {
                sums->sumQ = Wrap16(sums->sumQ + sample[x].q);
                sums->countQ = Wrap16(sums->countQ + 1);
            }
        }
    }
}

void AccumulateLaneModel(TWindowSums* sums, const TChromaSample* first, int32_t rows, int32_t columns,
                         int32_t stride, int32_t limitSq, TChromaSample centre) {
    TWindowSums total = {0, 0, 0, 0};
    const unsigned char* row = reinterpret_cast<const unsigned char*>(first);
    // Like the MMX loop, both loops run their body before testing their counter.
    int32_t y = rows;
    do {
        const TChromaSample* sample = reinterpret_cast<const TChromaSample*>(row);
        int32_t x = columns;
        do {
            if (PassesAtMost(sample->i, centre.i, limitSq)) {
                total.sumI = Wrap16(total.sumI + sample->i);
                total.countI = Wrap16(total.countI + 1);
            }
            if (PassesAtMost(sample->q, centre.q, limitSq)) {
                total.sumQ = Wrap16(total.sumQ + sample->q);
                total.countQ = Wrap16(total.countQ + 1);
            }
            ++sample;
        } while (--x > 0);
        row += stride;
    } while (--y > 0);
    *sums = total;
}

TWindowSums WindowTotals_c(const TChromaSample* first, int32_t rows, int32_t columns, int32_t stride, int32_t m,
                           TChromaSample centre) {
    TWindowSums total = {0, 0, 0, 0};
    // The difference of two 16-bit samples, taken in 32 bits, is exact.
    auto passes = [m](int16_t sample, int16_t c) { return m >= 0 && (sample - c <= m && c - sample <= m); };
    const unsigned char* row = reinterpret_cast<const unsigned char*>(first);
    for (int32_t y = 0; y < rows; ++y, row += stride) {
        const TChromaSample* sample = reinterpret_cast<const TChromaSample*>(row);
        for (int32_t x = 0; x < columns; ++x) {
            if (passes(sample[x].i, centre.i)) {
                total.sumI = Wrap16(total.sumI + sample[x].i);
                total.countI = Wrap16(total.countI + 1);
            }
            if (passes(sample[x].q, centre.q)) {
                total.sumQ = Wrap16(total.sumQ + sample[x].q);
                total.countQ = Wrap16(total.countQ + 1);
            }
        }
    }
    return total;
}
