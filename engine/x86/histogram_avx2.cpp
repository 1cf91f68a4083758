// The histogram row kernel for processors with AVX2: engine/histogram_row.h over eight bins a
// vector; engine/x86/kernels.h says what it must match.
#include <immintrin.h>

#define CHROMELT_TARGET __attribute__((target("avx2"))) inline
#include "engine/histogram_row.h"
#include "engine/x86/histogram_average.h"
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

    // A vector of a column's counts as the window keeps them: 16 in 16 bits or eight in 32.
    CHROMELT_TARGET static V Widen(const uint8_t* p) {
        return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    }
    CHROMELT_TARGET static V Widen(const uint16_t* p) { return _mm256_loadu_si256(reinterpret_cast<const V*>(p)); }
    CHROMELT_TARGET static V Widen(const int32_t* p) { return Load(p); }
    CHROMELT_TARGET static V Plus(V a, V b, uint16_t) { return _mm256_add_epi16(a, b); }
    CHROMELT_TARGET static V Plus(V a, V b, int32_t) { return _mm256_add_epi32(a, b); }
    CHROMELT_TARGET static V Minus(V a, V b, uint16_t) { return _mm256_sub_epi16(a, b); }
    CHROMELT_TARGET static V Minus(V a, V b, int32_t) { return _mm256_sub_epi32(a, b); }

    // The whole fine histogram, a vector at a time; 16-bit counts wrap, exact for narrow windows.
    template <typename Count, typename Column>
    CHROMELT_TARGET static void Slide(Count* fine, const Column* entering, const Column* leaving) {
        for (int32_t b = 0; b < kHistogramBins; b += int32_t(sizeof(V) / sizeof(Count))) {
            V* f = reinterpret_cast<V*>(fine + b);
            _mm256_storeu_si256(f, Plus(_mm256_loadu_si256(f), Minus(Widen(entering + b), Widen(leaving + b), Count()), Count()));
        }
    }
    template <typename Count, typename Column>
    CHROMELT_TARGET static void Add(Count* fine, const Column* column) {
        for (int32_t b = 0; b < kHistogramBins; b += int32_t(sizeof(V) / sizeof(Count))) {
            V* f = reinterpret_cast<V*>(fine + b);
            _mm256_storeu_si256(f, Plus(_mm256_loadu_si256(f), Widen(column + b), Count()));
        }
    }
    template <typename Count, typename Column>
    CHROMELT_TARGET static void Sub(Count* fine, const Column* column) {
        for (int32_t b = 0; b < kHistogramBins; b += int32_t(sizeof(V) / sizeof(Count))) {
            V* f = reinterpret_cast<V*>(fine + b);
            _mm256_storeu_si256(f, Minus(_mm256_loadu_si256(f), Widen(column + b), Count()));
        }
    }
    // The change (signed 16-bit) into the 32-bit counts, and the change back to none.
    CHROMELT_TARGET static void Flush(int32_t* fine, uint16_t* change) {
        for (int32_t b = 0; b < kHistogramBins; b += 2 * kLanes) {
            const __m128i* c = reinterpret_cast<const __m128i*>(change + b);
            Store(fine + b, _mm256_add_epi32(Load(fine + b), _mm256_cvtepi16_epi32(_mm_loadu_si128(c))));
            Store(fine + b + kLanes, _mm256_add_epi32(Load(fine + b + kLanes), _mm256_cvtepi16_epi32(_mm_loadu_si128(c + 1))));
            _mm256_storeu_si256(reinterpret_cast<V*>(change + b), _mm256_setzero_si256());
        }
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
        AddBins(totals, Load(block), Load(block + kLanes), from, to, lowest);
    }
    CHROMELT_TARGET static void AddBins(Totals& totals, const uint16_t* block, int32_t from, int32_t to, int32_t lowest) {
        const __m128i* p = reinterpret_cast<const __m128i*>(block);
        AddBins(totals, _mm256_cvtepu16_epi32(_mm_loadu_si128(p)), _mm256_cvtepu16_epi32(_mm_loadu_si128(p + 1)), from, to,
                lowest);
    }
    CHROMELT_TARGET static void AddBins(Totals& totals, const int32_t* block, const uint16_t* change, int32_t from,
                                        int32_t to, int32_t lowest) {
        const __m128i* c = reinterpret_cast<const __m128i*>(change);
        AddBins(totals, _mm256_add_epi32(Load(block), _mm256_cvtepi16_epi32(_mm_loadu_si128(c))),
                _mm256_add_epi32(Load(block + kLanes), _mm256_cvtepi16_epi32(_mm_loadu_si128(c + 1))), from, to, lowest);
    }
    CHROMELT_TARGET static void AddBins(Totals& totals, V low8, V high8, int32_t from, int32_t to, int32_t lowest) {
        const V low = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const V high = _mm256_add_epi32(low, _mm256_set1_epi32(kLanes));
        const V below = _mm256_set1_epi32(from - 1), above = _mm256_set1_epi32(to + 1), base = _mm256_set1_epi32(lowest);
        AddLanes(totals, low8, low, below, above, base);
        AddLanes(totals, high8, high, below, above, base);
    }
    CHROMELT_TARGET static void AddLanes(Totals& totals, V bins, V index, V below, V above, V base) {
        const V inside = _mm256_and_si256(_mm256_cmpgt_epi32(index, below), _mm256_cmpgt_epi32(above, index));
        const V k = _mm256_and_si256(bins, inside);
        totals.n = _mm256_add_epi32(totals.n, k);
        totals.sum = _mm256_add_epi32(totals.sum, _mm256_mullo_epi32(k, _mm256_add_epi32(index, base)));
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
    // I's count and sum, Q's count and sum into four.
    CHROMELT_TARGET static void Reduce(const Totals& i, const Totals& q, int32_t* four) {
        const V pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(i.n, i.sum), _mm256_hadd_epi32(q.n, q.sum));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(four),
                        _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1)));
    }
    CHROMELT_TARGET static TChromaSample Averages(const int32_t* four, TChromaSample own) {
        return HistogramAverages(four, own);
    }
};

}  // namespace

__attribute__((target("avx2"))) void HistogramRow_avx2(const THistogramRow& row) { HistogramRowOf<Avx2Bins>(row); }
