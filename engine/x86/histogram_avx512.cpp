// The histogram row kernel for processors with AVX-512BW and VL: engine/histogram_row.h over 32
// bins a vector in 16 bits and 16 in 32, the cut bins and blocks chosen by opmasks;
// engine/x86/kernels.h says what it must match.
#include <immintrin.h>

#define CHROMELT_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) inline
#include "engine/histogram_row.h"
#include "engine/x86/histogram_average.h"
#include "engine/x86/kernels.h"

namespace {

struct Avx512Bins {
    typedef __m512i V;
    struct Totals {
        V n, sum;
    };
    static constexpr int32_t kLanes = 16;
    // Every lane: the zero-masking forms of the widening and extracting moves, which GCC 12's
    // headers spell without an undefined source that its warnings take for an uninitialized one.
    static constexpr __mmask16 kAll = 0xffff;
    static_assert(kHistogramBlockBins == kLanes && kHistogramBins % (2 * kLanes) == 0 && kHistogramCoarseSums == 40 &&
                  kHistogramQFirst / kHistogramBlockBins == 19 && kHistogramBlocks <= 40);

    CHROMELT_TARGET static V Load(const void* p) { return _mm512_loadu_si512(p); }
    CHROMELT_TARGET static void Store(void* p, V v) { _mm512_storeu_si512(p, v); }

    // A vector of a column's counts as the window keeps them: 32 in 16 bits or 16 in 32.
    CHROMELT_TARGET static V Widen(const uint8_t* p) {
        return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
    }
    CHROMELT_TARGET static V Widen(const uint16_t* p) { return Load(p); }
    CHROMELT_TARGET static V Widen(const int32_t* p) { return Load(p); }
    CHROMELT_TARGET static V Plus(V a, V b, uint16_t) { return _mm512_add_epi16(a, b); }
    CHROMELT_TARGET static V Plus(V a, V b, int32_t) { return _mm512_add_epi32(a, b); }
    CHROMELT_TARGET static V Minus(V a, V b, uint16_t) { return _mm512_sub_epi16(a, b); }
    CHROMELT_TARGET static V Minus(V a, V b, int32_t) { return _mm512_sub_epi32(a, b); }

    // The whole fine histogram, a vector at a time; 16-bit counts wrap, exact for narrow windows.
    template <typename Count, typename Column>
    CHROMELT_TARGET static void Slide(Count* fine, const Column* entering, const Column* leaving) {
        for (int32_t b = 0; b < kHistogramBins; b += int32_t(sizeof(V) / sizeof(Count)))
            Store(fine + b, Plus(Load(fine + b), Minus(Widen(entering + b), Widen(leaving + b), Count()), Count()));
    }
    template <typename Count, typename Column>
    CHROMELT_TARGET static void Add(Count* fine, const Column* column) {
        for (int32_t b = 0; b < kHistogramBins; b += int32_t(sizeof(V) / sizeof(Count)))
            Store(fine + b, Plus(Load(fine + b), Widen(column + b), Count()));
    }
    template <typename Count, typename Column>
    CHROMELT_TARGET static void Sub(Count* fine, const Column* column) {
        for (int32_t b = 0; b < kHistogramBins; b += int32_t(sizeof(V) / sizeof(Count)))
            Store(fine + b, Minus(Load(fine + b), Widen(column + b), Count()));
    }
    // The change (signed 16-bit) into the 32-bit counts, and the change back to none.
    CHROMELT_TARGET static void Flush(int32_t* fine, uint16_t* change) {
        for (int32_t b = 0; b < kHistogramBins; b += kLanes) {
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(change + b));
            Store(fine + b, _mm512_add_epi32(Load(fine + b), _mm512_maskz_cvtepi16_epi32(kAll, c)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(change + b), _mm256_setzero_si256());
        }
    }

    // The coarse histogram, 80 values: five vectors.
    CHROMELT_TARGET static void CopyCoarse(int32_t* coarse, const int32_t* from) {
        for (int32_t b = 0; b < kHistogramCoarse; b += kLanes) Store(coarse + b, Load(from + b));
    }
    CHROMELT_TARGET static void AddCoarse(int32_t* coarse, const int32_t* column) {
        for (int32_t b = 0; b < kHistogramCoarse; b += kLanes)
            Store(coarse + b, _mm512_add_epi32(Load(coarse + b), Load(column + b)));
    }
    CHROMELT_TARGET static void SubCoarse(int32_t* coarse, const int32_t* column) {
        for (int32_t b = 0; b < kHistogramCoarse; b += kLanes)
            Store(coarse + b, _mm512_sub_epi32(Load(coarse + b), Load(column + b)));
    }
    CHROMELT_TARGET static void SlideCoarse(int32_t* coarse, const int32_t* entering, const int32_t* leaving) {
        for (int32_t b = 0; b < kHistogramCoarse; b += kLanes)
            Store(coarse + b, _mm512_sub_epi32(_mm512_add_epi32(Load(coarse + b), Load(entering + b)), Load(leaving + b)));
    }
    CHROMELT_TARGET static Totals NoTotals() { return Totals{_mm512_setzero_si512(), _mm512_setzero_si512()}; }

    // The lanes from .. to of 16 (none when from > to); from 0 .. 16, to -1 .. 15.
    CHROMELT_TARGET static __mmask16 Lanes(int32_t from, int32_t to) {
        return static_cast<__mmask16>((0xffffu << from) & (0xffffu >> (15 - to)));
    }
    // Bins from .. to of a block of 16; the lanes' counts and totals are parts of the window's,
    // which fit 32 bits (kHistogramMaxSamples).
    CHROMELT_TARGET static void AddBins(Totals& totals, V bins, int32_t from, int32_t to, int32_t lowest) {
        const __mmask16 inside = Lanes(from, to);
        const V values = _mm512_add_epi32(
            _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15), _mm512_set1_epi32(lowest));
        totals.n = _mm512_mask_add_epi32(totals.n, inside, totals.n, bins);
        totals.sum = _mm512_mask_add_epi32(totals.sum, inside, totals.sum, _mm512_mullo_epi32(bins, values));
    }
    CHROMELT_TARGET static void AddBins(Totals& totals, const uint16_t* block, int32_t from, int32_t to, int32_t lowest) {
        AddBins(totals, _mm512_maskz_cvtepu16_epi32(kAll, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block))), from, to,
                lowest);
    }
    CHROMELT_TARGET static void AddBins(Totals& totals, const int32_t* block, int32_t from, int32_t to, int32_t lowest) {
        AddBins(totals, Load(block), from, to, lowest);
    }
    CHROMELT_TARGET static void AddBins(Totals& totals, const int32_t* block, const uint16_t* change, int32_t from,
                                        int32_t to, int32_t lowest) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(change));
        AddBins(totals, _mm512_add_epi32(Load(block), _mm512_maskz_cvtepi16_epi32(kAll, c)), from, to, lowest);
    }
    // The blocks after lowBlock and before highBlock of the component whose blocks begin at
    // firstBlock (0 or 19), from 32 blocks of the coarse histogram by masks: I's from block 0, Q's
    // (blocks 19 .. 35) from block 8, so that the totals' 32 end with the coarse histogram.
    CHROMELT_TARGET static void AddBlocks(Totals& totals, const int32_t* coarse, int32_t firstBlock, int32_t lowBlock,
                                          int32_t highBlock) {
        const int32_t base = std::min(firstBlock, kHistogramCoarseSums - 2 * kLanes);
        const int32_t from = firstBlock + lowBlock + 1 - base, to = firstBlock + highBlock - 1 - base;
        for (int32_t k = 0; k < 2 * kLanes; k += kLanes) {
            // Lanes from - k .. to - k of this vector, cut to 0 .. 15 (none where the cut is empty).
            const int32_t f = std::max(from - k, 0), t = std::min(to - k, kLanes - 1);
            const __mmask16 inside = f <= t ? Lanes(f, t) : __mmask16(0);
            totals.n = _mm512_mask_add_epi32(totals.n, inside, totals.n, Load(coarse + base + k));
            totals.sum = _mm512_mask_add_epi32(totals.sum, inside, totals.sum, Load(coarse + kHistogramCoarseSums + base + k));
        }
    }

    CHROMELT_TARGET static __m256i Half(V v) {
        return _mm256_add_epi32(_mm512_maskz_extracti64x4_epi64(0xf, v, 0), _mm512_maskz_extracti64x4_epi64(0xf, v, 1));
    }
    // I's count and sum, Q's count and sum into four.
    CHROMELT_TARGET static void Reduce(const Totals& i, const Totals& q, int32_t* four) {
        const __m256i pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(Half(i.n), Half(i.sum)),
                                                _mm256_hadd_epi32(Half(q.n), Half(q.sum)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(four),
                         _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1)));
    }
    CHROMELT_TARGET static TChromaSample Averages(const int32_t* four, TChromaSample own) {
        return HistogramAverages(four, own);
    }
};

}  // namespace

__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void HistogramRow_avx512(const THistogramRow& row) {
    HistogramRowOf<Avx512Bins>(row);
}
