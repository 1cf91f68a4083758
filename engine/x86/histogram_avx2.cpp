// The histogram row kernel for processors with AVX2: engine/histogram_row.h over eight bins a
// vector; engine/x86/kernels.h says what it must match.
#include <immintrin.h>

#define CHROMELT_TARGET __attribute__((target("avx2"))) inline
#include "engine/histogram_row.h"
#include "engine/x86/kernels.h"

namespace {

struct Avx2Bins {
    typedef __m256i V;
    struct Totals {
        V n, sum;
    };
    static constexpr int32_t kLanes = 8;
    static_assert(kHistogramBlockBins == 2 * kLanes && kHistogramCoarse % kLanes == 0 &&
                  kHistogramQFirst / kHistogramBlockBins == 19);

    CHROMELT_TARGET static V Load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    CHROMELT_TARGET static void Store(int32_t* p, V v) { _mm256_storeu_si256(reinterpret_cast<V*>(p), v); }

    CHROMELT_TARGET static void CopyBlock(int32_t* block, const int32_t* from) {
        Store(block, Load(from));
        Store(block + kLanes, Load(from + kLanes));
    }
    CHROMELT_TARGET static void AddBlock(int32_t* block, const int32_t* column) {
        Store(block, _mm256_add_epi32(Load(block), Load(column)));
        Store(block + kLanes, _mm256_add_epi32(Load(block + kLanes), Load(column + kLanes)));
    }
    CHROMELT_TARGET static void SubBlock(int32_t* block, const int32_t* column) {
        Store(block, _mm256_sub_epi32(Load(block), Load(column)));
        Store(block + kLanes, _mm256_sub_epi32(Load(block + kLanes), Load(column + kLanes)));
    }
    CHROMELT_TARGET static void CopyCoarse(int32_t* coarse, const int32_t* from) {
        for (int32_t b = 0; b < kHistogramCoarse; b += kLanes) Store(coarse + b, Load(from + b));
    }
    CHROMELT_TARGET static void AddCoarse(int32_t* coarse, const int32_t* column) {
        for (int32_t b = 0; b < kHistogramCoarse; b += kLanes)
            Store(coarse + b, _mm256_add_epi32(Load(coarse + b), Load(column + b)));
    }
    CHROMELT_TARGET static void SubCoarse(int32_t* coarse, const int32_t* column) {
        for (int32_t b = 0; b < kHistogramCoarse; b += kLanes)
            Store(coarse + b, _mm256_sub_epi32(Load(coarse + b), Load(column + b)));
    }

    CHROMELT_TARGET static void SlideCoarse(int32_t* coarse, const int32_t* entering, const int32_t* leaving) {
        for (int32_t b = 0; b < kHistogramCoarse; b += kLanes)
            Store(coarse + b, _mm256_sub_epi32(_mm256_add_epi32(Load(coarse + b), Load(entering + b)), Load(leaving + b)));
    }
    CHROMELT_TARGET static Totals NoTotals() { return Totals{_mm256_setzero_si256(), _mm256_setzero_si256()}; }
    // Bins from .. to of the block by a mask; the lanes' counts and totals are parts of the window's,
    // which fit 32 bits (kHistogramMaxSamples).
    CHROMELT_TARGET static void AddBins(Totals& totals, const int32_t* block, int32_t from, int32_t to, int32_t lowest) {
        const V low = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const V high = _mm256_add_epi32(low, _mm256_set1_epi32(kLanes));
        const V below = _mm256_set1_epi32(from - 1), above = _mm256_set1_epi32(to + 1), base = _mm256_set1_epi32(lowest);
        AddLanes(totals, Load(block), low, below, above, base);
        AddLanes(totals, Load(block + kLanes), high, below, above, base);
    }
    CHROMELT_TARGET static void AddLanes(Totals& totals, V bins, V index, V below, V above, V base) {
        const V inside = _mm256_and_si256(_mm256_cmpgt_epi32(index, below), _mm256_cmpgt_epi32(above, index));
        const V k = _mm256_and_si256(bins, inside);
        totals.n = _mm256_add_epi32(totals.n, k);
        totals.sum = _mm256_add_epi32(totals.sum, _mm256_mullo_epi32(k, _mm256_add_epi32(index, base)));
    }
    CHROMELT_TARGET static int32_t Sum(V v) {
        __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(1, 0, 3, 2)));
        s = _mm_add_epi32(s, _mm_shuffle_epi32(s, _MM_SHUFFLE(2, 3, 0, 1)));
        return _mm_cvtsi128_si32(s);
    }
    // The blocks after lowBlock and before highBlock of the component whose blocks begin at
    // firstBlock (0 or 19), from 24 blocks of the coarse histogram by a mask.
    CHROMELT_TARGET static void AddBlocks(Totals& totals, const int32_t* coarse, int32_t firstBlock, int32_t lowBlock,
                                          int32_t highBlock) {
        const int32_t base = firstBlock & ~(kLanes - 1);
        const V below = _mm256_set1_epi32(firstBlock + lowBlock), above = _mm256_set1_epi32(firstBlock + highBlock);
        V index = _mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(base));
        for (int32_t k = base; k < base + 3 * kLanes; k += kLanes) {
            const V inside = _mm256_and_si256(_mm256_cmpgt_epi32(index, below), _mm256_cmpgt_epi32(above, index));
            totals.n = _mm256_add_epi32(totals.n, _mm256_and_si256(Load(coarse + k), inside));
            totals.sum = _mm256_add_epi32(totals.sum, _mm256_and_si256(Load(coarse + kHistogramCoarseSums + k), inside));
            index = _mm256_add_epi32(index, _mm256_set1_epi32(kLanes));
        }
    }
    // RoundedAverage by a division in double precision, in SSE registers (never x87, whose precision
    // a host may have lowered): the numerator and the count are below 2^31 in size and the quotient
    // at most 152, so where it is not whole it lies at least 1 / count (above 2^-24) from every whole
    // number, far more than the division's error (below 152 * 2^-53), whatever the rounding mode;
    // truncating it gives the integer quotient.
    CHROMELT_TARGET static int16_t Average(const Totals& totals, int16_t own) {
        const int32_t n = Sum(totals.n), sum = Sum(totals.sum);
        if (n <= 0) return own;
        const __m128d quotient = _mm_div_sd(_mm_cvtsi32_sd(_mm_setzero_pd(), sum + n / 2), _mm_cvtsi32_sd(_mm_setzero_pd(), n));
        return static_cast<int16_t>(_mm_cvttsd_si32(quotient));
    }
};

}  // namespace

__attribute__((target("avx2"))) void HistogramRow_avx2(const THistogramRow& row) { HistogramRowOf<Avx2Bins>(row); }
