// The histogram row kernel for processors with AVX-512BW and VL: engine/histogram_row.h over 32
// bins a vector in 16 bits and 16 in 32, each range's bins chosen by an opmask;
// engine/x86/kernels.h says what it must match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#define CHROMELT_TARGET __attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) inline
#include "engine/histogram_row.h"
#include "engine/x86/kernels.h"

namespace {

struct Avx512Bins {
    typedef __m512i V;
    struct Totals {
        V n, sum;
    };
    // The totals summed across the lanes pixel by pixel (Reduce) at 64 bits, a run's after it
    // (ReduceRun) at 32, measured faster each (Zen 5): with eight vector registers the pixel's
    // reduction waits on spilled totals; with 32, keeping a run's totals costs more stores.
    static constexpr bool kReducesRuns = sizeof(void*) == 4;
    static constexpr bool kUnrolled = false;  // Ops::Within: one loop, K unused
    static constexpr bool kAligned = true;
    template <typename Count>
    static constexpr int32_t kLanes = int32_t(sizeof(V) / sizeof(Count));
    // Every lane: the zero-masking forms of the widening moves, which GCC 12's headers spell
    // without an undefined source that its warnings take for an uninitialized one.
    static constexpr __mmask16 kAll = 0xffff;

    CHROMELT_TARGET static V Load(const void* p) { return _mm512_loadu_si512(p); }
    CHROMELT_TARGET static void Store(void* p, V v) { _mm512_storeu_si512(p, v); }
    CHROMELT_TARGET static __m256i Load256(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    CHROMELT_TARGET static __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

    // A vector's worth of changes in the window's lanes: 32 in 16 bits or 16 in 32.
    CHROMELT_TARGET static V Widen(const int8_t* p, int16_t) { return _mm512_cvtepi8_epi16(Load256(p)); }
    CHROMELT_TARGET static V Widen(const int16_t* p, int16_t) { return Load(p); }
    CHROMELT_TARGET static V Widen(const int8_t* p, int32_t) { return _mm512_maskz_cvtepi8_epi32(kAll, Load128(p)); }
    CHROMELT_TARGET static V Widen(const int16_t* p, int32_t) { return _mm512_maskz_cvtepi16_epi32(kAll, Load256(p)); }
    CHROMELT_TARGET static V Plus(V a, V b, int16_t) { return _mm512_add_epi16(a, b); }
    CHROMELT_TARGET static V Plus(V a, V b, int32_t) { return _mm512_add_epi32(a, b); }

    // Ops::Within (engine/histogram_row.h), read from the vector of bin a: each vector's bins a
    // .. a + count - 1 by two compares of the bins' indices. Reading from bin a itself, across the
    // vectors the last window move stored, measured slower here (Zen 5): a load that spans two
    // pending stores waits for them to reach the cache.
    CHROMELT_TARGET static Totals Start(uint32_t n, uint32_t sum) {
        return Totals{_mm512_zextsi128_si512(_mm_cvtsi32_si128(int32_t(n))), _mm512_zextsi128_si512(_mm_cvtsi32_si128(int32_t(sum)))};
    }
    template <int32_t K>
    CHROMELT_TARGET static Totals Within(const int16_t* window, const int16_t* values, int32_t a, int32_t count,
                                         int32_t vectors, uint32_t n, uint32_t sum) {
        Totals totals = Start(n, sum);
        const V low = _mm512_set1_epi16(int16_t(a)), high = _mm512_set1_epi16(int16_t(a + count - 1)), ones = _mm512_set1_epi16(1);
        const int32_t start = a / 32 * 32;
        for (int32_t v = 0; v < vectors; ++v) {
            const int32_t k = start + v * 32;
            const V index = Load(kBins16.index + k);
            const __mmask32 inside = _mm512_mask_cmp_epu16_mask(_mm512_cmp_epu16_mask(index, low, _MM_CMPINT_NLT), index, high, _MM_CMPINT_LE);
            const V counts = _mm512_maskz_mov_epi16(inside, Load(window + k));
            totals.n = _mm512_add_epi32(totals.n, _mm512_madd_epi16(counts, ones));
            totals.sum = _mm512_add_epi32(totals.sum, _mm512_madd_epi16(counts, Load(values + k)));
        }
        return totals;
    }
    template <int32_t K>
    CHROMELT_TARGET static Totals Within(const int32_t* window, const int32_t* values, int32_t a, int32_t count,
                                         int32_t vectors, uint32_t n, uint32_t sum) {
        Totals totals = Start(n, sum);
        const V low = _mm512_set1_epi32(a), high = _mm512_set1_epi32(a + count - 1);
        const int32_t start = a / 16 * 16;
        for (int32_t v = 0; v < vectors; ++v) {
            const int32_t k = start + v * 16;
            const V index = Load(kBins32.index + k);
            const __mmask16 inside = _mm512_mask_cmp_epu32_mask(_mm512_cmp_epu32_mask(index, low, _MM_CMPINT_NLT), index, high, _MM_CMPINT_LE);
            const V counts = _mm512_maskz_mov_epi32(inside, Load(window + k));
            totals.n = _mm512_add_epi32(totals.n, counts);
            totals.sum = _mm512_add_epi32(totals.sum, _mm512_mullo_epi32(counts, Load(values + k)));
        }
        return totals;
    }

    // I's count and sum, Q's count and sum into four: the four vectors' 128-bit quarters folded
    // into one vector whose k-th quarter holds the k-th total's four parts, then each quarter's.
    CHROMELT_TARGET static void Reduce(const Totals& i, const Totals& q, int32_t* four) {
        const V a = _mm512_add_epi32(_mm512_shuffle_i64x2(i.n, i.sum, 0x44), _mm512_shuffle_i64x2(i.n, i.sum, 0xee));
        const V b = _mm512_add_epi32(_mm512_shuffle_i64x2(q.n, q.sum, 0x44), _mm512_shuffle_i64x2(q.n, q.sum, 0xee));
        V t = _mm512_add_epi32(_mm512_shuffle_i64x2(a, b, 0x88), _mm512_shuffle_i64x2(a, b, 0xdd));
        t = _mm512_add_epi32(t, _mm512_shuffle_epi32(t, _MM_PERM_BADC));
        t = _mm512_add_epi32(t, _mm512_shuffle_epi32(t, _MM_PERM_CDAB));
        const V first = _mm512_setr_epi32(0, 4, 8, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(four), _mm512_castsi512_si128(_mm512_permutexvar_epi32(first, t)));
    }

    // Each of n pixels' I count and sum, Q count and sum (kept[j]: I's totals, Q's) into totals[j],
    // four pixels a step: their 16 vectors summed across the lanes into one vector of 16 totals.
    // PixelParts folds a pixel's four vectors into one whose 128-bit quarters each hold the four
    // totals in part; Quarters adds the quarters of two such vectors in pairs. A step beyond the
    // n-th pixel repeats the last one, into the run's totals, which have room for whole steps.
    CHROMELT_TARGET static V Fold32(V a, V b) { return _mm512_add_epi32(_mm512_unpacklo_epi32(a, b), _mm512_unpackhi_epi32(a, b)); }
    CHROMELT_TARGET static V Fold64(V a, V b) { return _mm512_add_epi32(_mm512_unpacklo_epi64(a, b), _mm512_unpackhi_epi64(a, b)); }
    CHROMELT_TARGET static V Quarters(V a, V b) {
        return _mm512_add_epi32(_mm512_shuffle_i64x2(a, b, 0x88), _mm512_shuffle_i64x2(a, b, 0xdd));
    }
    CHROMELT_TARGET static V PixelParts(const Totals* kept) {
        return Fold64(Fold32(kept[0].n, kept[0].sum), Fold32(kept[1].n, kept[1].sum));
    }
    CHROMELT_TARGET static void ReduceRun(const Totals (*kept)[2], int32_t (*totals)[4], int32_t n) {
        for (int32_t j = 0; j < n; j += 4) {
            const V p0 = PixelParts(kept[j]), p1 = PixelParts(kept[std::min(j + 1, n - 1)]);
            const V p2 = PixelParts(kept[std::min(j + 2, n - 1)]), p3 = PixelParts(kept[std::min(j + 3, n - 1)]);
            Store(totals[j], Quarters(Quarters(p0, p1), Quarters(p2, p3)));
        }
    }

    // RoundedAverage of the totals of n pixels (I's count and sum, Q's count and sum each), four
    // pixels a step, by divisions in double precision: each numerator and count are below 2^31
    // in size and the quotient at most 152, so where it is not whole it lies at least 1 / count
    // (above 2^-31) from every whole number, far more than the division's error (below
    // 152 * 2^-53), whatever the rounding mode; truncating it gives the integer quotient.
    CHROMELT_TARGET static void Averages(const int32_t (*totals)[4], const TChromaSample* own, TChromaSample* out, int32_t n) {
        for (int32_t j = 0; j < n; j += 4) {
            // The pixels of this step, and the lanes of their samples (two a pixel).
            const int32_t missing = std::max(0, 4 - (n - j));
            const __mmask16 pixels = static_cast<__mmask16>(0xffffu >> (4 * missing));
            const __mmask8 samples = static_cast<__mmask8>(0xffu >> (2 * missing));
            const V t = _mm512_maskz_loadu_epi32(pixels, totals[j]);
            // Counts and sums, I and Q of each pixel in turn.
            const __m256i counts = _mm512_cvtepi64_epi32(t), sums = _mm512_cvtepi64_epi32(_mm512_srli_epi64(t, 32));
            const __m256i numerators = _mm256_add_epi32(sums, _mm256_srai_epi32(counts, 1));
            // A count of 0 divides by 1 and the pixel keeps its own value.
            const __m256i divisors = _mm256_max_epi32(counts, _mm256_set1_epi32(1));
            const __m256i quotients = _mm512_cvttpd_epi32(
                _mm512_div_pd(_mm512_cvtepi32_pd(numerators), _mm512_cvtepi32_pd(divisors)));
            const __m256i mine = _mm256_cvtepi16_epi32(_mm_maskz_loadu_epi16(samples, own + j));
            const __m256i averaged = _mm256_mask_blend_epi32(_mm256_cmpgt_epi32_mask(counts, _mm256_setzero_si256()), mine, quotients);
            _mm_mask_storeu_epi16(out + j, samples, _mm256_cvtepi32_epi16(averaged));
        }
    }
};

}  // namespace

__attribute__((target("avx2,avx512f,avx512bw,avx512vl"))) void HistogramRow_avx512(const THistogramRow& row) {
    HistogramRowOf<Avx512Bins>(row);
}
