// The histogram row kernel for processors with AVX2: HistogramRow_c's results (engine/histogram_smooth.h),
// eight bins at a time.
#include <immintrin.h>

#include <algorithm>

#include "engine/average.h"
#include "engine/histogram_smooth.h"
#include "engine/simd_kernels.h"

#define CHROMELT_TARGET __attribute__((target("avx2")))

namespace {

constexpr int32_t kLanes = 8;
static_assert(kHistogramBins % kLanes == 0 && kHistogramQFirst % kLanes == 0);

CHROMELT_TARGET inline __m256i Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
CHROMELT_TARGET inline void Store(int32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

// Folds eight lanes to four, two and one: lanes 1 to 8 become 6, 8, 10, 12, then 16 and 20, then
// 36.
CHROMELT_TARGET inline int32_t Sum(__m256i v) {
    __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
    s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(s);
}

// BinAverage of HistogramRow_c: the vectors that hold bins from .. to, the bins outside masked. The
// bins past count are the padding's, empty, and inside the histogram. Every lane's count and total
// is part of the window's, which fit 32 bits (kHistogramMaxSamples).
CHROMELT_TARGET inline int16_t BinAverage(const int32_t* bins, int32_t count, int32_t lowest, int16_t own, int32_t m) {
    if (m < 0) return own;
    const int32_t c = own - lowest;
    // For I, own = 10 and m = 5 give c = 162 and, where count allows, bins 157 to 167. The loop
    // then starts at 152, the multiple of eight at or below 157.
    const int32_t from = std::max(c - m, 0), to = std::min(c + m, count - 1);
    const int32_t first = from & ~(kLanes - 1);
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // The comparison is strictly greater, so both limits sit one bin outside the range. In the
    // example the first vector keeps only bins 157 to 159.
    const __m256i below = _mm256_set1_epi32(from - 1), above = _mm256_set1_epi32(to + 1);
    const __m256i step = _mm256_set1_epi32(kLanes), offset = _mm256_set1_epi32(lowest);
    __m256i index = _mm256_add_epi32(_mm256_set1_epi32(first), lanes);
    __m256i n = _mm256_setzero_si256(), sum = _mm256_setzero_si256();
    for (int32_t base = first; base <= to; base += kLanes) {
        const __m256i inside = _mm256_and_si256(_mm256_cmpgt_epi32(index, below), _mm256_cmpgt_epi32(above, index));
        const __m256i k = _mm256_and_si256(Load(bins + base), inside);
        n = _mm256_add_epi32(n, k);
        // Adding lowest turns a bin's index back into its component value: bin 157 stands for I =
        // 5.
        sum = _mm256_add_epi32(sum, _mm256_mullo_epi32(k, _mm256_add_epi32(index, offset)));
        index = _mm256_add_epi32(index, step);
    }
    // If no sample passed, the count is zero and the pixel keeps its own value.
    return RoundedAverageWide(Sum(sum), Sum(n), own);
}

}  // namespace

CHROMELT_TARGET void HistogramRow_avx2(const THistogramRow& row) {
    alignas(32) int32_t window[kHistogramBins];
    // row.first is the window of pixel 0, so the first turn of the loop below moves nothing. The
    // copy leaves the caller's histogram unchanged.
    for (int32_t b = 0; b < kHistogramBins; b += kLanes) Store(window + b, Load(row.first + b));
    const int32_t w = row.width, r = row.radius;
    for (int32_t j = 0; j < w; ++j) {
        // The window of pixel j spans columns j - r to j + r, cut at the row's ends. With r = 2,
        // moving to j = 3 drops column 0 and adds column 5 if the row has one. Each window is
        // built from the one before, so pixels must be taken in order.
        const int32_t* leaving = j > 0 && j - 1 - r >= 0 ? row.columns + static_cast<ptrdiff_t>(j - 1 - r) * kHistogramBins : nullptr;
        const int32_t* entering = j > 0 && j + r < w ? row.columns + static_cast<ptrdiff_t>(j + r) * kHistogramBins : nullptr;
        if (leaving && entering) {
            for (int32_t b = 0; b < kHistogramBins; b += kLanes)
                Store(window + b, _mm256_sub_epi32(_mm256_add_epi32(Load(window + b), Load(entering + b)), Load(leaving + b)));
        } else if (leaving) {
            for (int32_t b = 0; b < kHistogramBins; b += kLanes)
                Store(window + b, _mm256_sub_epi32(Load(window + b), Load(leaving + b)));
        } else if (entering) {
            for (int32_t b = 0; b < kHistogramBins; b += kLanes)
                Store(window + b, _mm256_add_epi32(Load(window + b), Load(entering + b)));
        }
        const TChromaSample own = row.centre[j];
        row.out[j] = TChromaSample{BinAverage(window, kHistogramBinsI, kColourIMin, own.i, row.bound),
                                   BinAverage(window + kHistogramQFirst, kHistogramBinsQ, kColourQMin, own.q, row.bound)};
    }
}
