// The histogram row kernel for processors with AVX2: engine/histogram_row.h over 16 bins a vector
// in 16 bits and eight in 32; engine/x86/kernels.h says what it must match.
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
    static constexpr bool kReducesRuns = false;  // Ops::Reduce, pixel by pixel
    static constexpr bool kUnrolled = false;
    static constexpr bool kAligned = false;
    template <typename Count>
    static constexpr int32_t kLanes = int32_t(sizeof(V) / sizeof(Count));

    CHROMELT_TARGET static V Load(const void* p) { return _mm256_loadu_si256(static_cast<const V*>(p)); }
    CHROMELT_TARGET static void Store(void* p, V v) { _mm256_storeu_si256(static_cast<V*>(p), v); }
    CHROMELT_TARGET static __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    CHROMELT_TARGET static __m128i Load64(const void* p) { return _mm_loadl_epi64(static_cast<const __m128i*>(p)); }

    // A vector's worth of changes in the window's lanes: 16 in 16 bits or eight in 32.
    CHROMELT_TARGET static V Widen(const int8_t* p, int16_t) { return _mm256_cvtepi8_epi16(Load128(p)); }
    CHROMELT_TARGET static V Widen(const int16_t* p, int16_t) { return Load(p); }
    CHROMELT_TARGET static V Widen(const int8_t* p, int32_t) { return _mm256_cvtepi8_epi32(Load64(p)); }
    CHROMELT_TARGET static V Widen(const int16_t* p, int32_t) { return _mm256_cvtepi16_epi32(Load128(p)); }
    CHROMELT_TARGET static V Plus(V a, V b, int16_t) { return _mm256_add_epi16(a, b); }
    CHROMELT_TARGET static V Plus(V a, V b, int32_t) { return _mm256_add_epi32(a, b); }

    // Ops::Within (engine/histogram_row.h), read from bin a itself: vector v's lanes from count - 16 v on (8 v in 32
    // bits) masked away by one compare of the lanes' indices in the vector (the bin table's first
    // indices, v * lanes on) with count. Indices are below 2^15, so signed compares order them.
    CHROMELT_TARGET static Totals Start(uint32_t n, uint32_t sum) {
        return Totals{_mm256_zextsi128_si256(_mm_cvtsi32_si128(int32_t(n))), _mm256_zextsi128_si256(_mm_cvtsi32_si128(int32_t(sum)))};
    }
    template <int32_t K>
    CHROMELT_TARGET static Totals Within(const int16_t* window, const int16_t* values, int32_t a, int32_t count,
                                         int32_t vectors, uint32_t n, uint32_t sum) {
        Totals totals = Start(n, sum);
        const int16_t *bins = window + a, *weights = values + a;
        const V counted = _mm256_set1_epi16(int16_t(count)), ones = _mm256_set1_epi16(1);
#pragma GCC unroll 6
        for (int32_t v = 0; v < (K ? K : vectors); ++v) {
            const V inside = _mm256_cmpgt_epi16(counted, Load(kBins16.index + v * 16));
            const V counts = _mm256_and_si256(inside, Load(bins + v * 16));
            totals.n = _mm256_add_epi32(totals.n, _mm256_madd_epi16(counts, ones));
            totals.sum = _mm256_add_epi32(totals.sum, _mm256_madd_epi16(counts, Load(weights + v * 16)));
        }
        return totals;
    }
    template <int32_t K>
    CHROMELT_TARGET static Totals Within(const int32_t* window, const int32_t* values, int32_t a, int32_t count,
                                         int32_t vectors, uint32_t n, uint32_t sum) {
        Totals totals = Start(n, sum);
        const int32_t *bins = window + a, *weights = values + a;
        const V counted = _mm256_set1_epi32(count);
#pragma GCC unroll 6
        for (int32_t v = 0; v < (K ? K : vectors); ++v) {
            const V inside = _mm256_cmpgt_epi32(counted, Load(kBins32.index + v * 8));
            const V counts = _mm256_and_si256(inside, Load(bins + v * 8));
            totals.n = _mm256_add_epi32(totals.n, counts);
            totals.sum = _mm256_add_epi32(totals.sum, _mm256_mullo_epi32(counts, Load(weights + v * 8)));
        }
        return totals;
    }

    // I's count and sum, Q's count and sum into four.
    CHROMELT_TARGET static void Reduce(const Totals& i, const Totals& q, int32_t* four) {
        const V pairs = _mm256_hadd_epi32(_mm256_hadd_epi32(i.n, i.sum), _mm256_hadd_epi32(q.n, q.sum));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(four),
                         _mm_add_epi32(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1)));
    }

    // RoundedAverage of the totals of n pixels, two pixels a step (engine/x86/histogram_average.h
    // says why the divisions are exact), the last one alone.
    CHROMELT_TARGET static void Averages(const int32_t (*totals)[4], const TChromaSample* own, TChromaSample* out, int32_t n) {
        int32_t j = 0;
        for (; j + 2 <= n; j += 2) {
            // Counts in the low half, sums in the high, I and Q of each pixel in turn.
            const V t = _mm256_permutevar8x32_epi32(Load(totals[j]), _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
            const __m128i counts = _mm256_castsi256_si128(t), sums = _mm256_extracti128_si256(t, 1);
            const __m128i numerators = _mm_add_epi32(sums, _mm_srai_epi32(counts, 1));
            // A count of 0 divides by 1 and the pixel keeps its own value.
            const __m128i divisors = _mm_max_epi32(counts, _mm_set1_epi32(1));
            const __m128i quotients = _mm256_cvttpd_epi32(
                _mm256_div_pd(_mm256_cvtepi32_pd(numerators), _mm256_cvtepi32_pd(divisors)));
            const __m128i mine = _mm_cvtepi16_epi32(Load64(own + j));
            const __m128i averaged = _mm_blendv_epi8(mine, quotients, _mm_cmpgt_epi32(counts, _mm_setzero_si128()));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + j), _mm_packs_epi32(averaged, averaged));
        }
        if (j < n) out[j] = HistogramAverage(totals[j], own[j]);
    }
};

}  // namespace

__attribute__((target("avx2"))) void HistogramRow_avx2(const THistogramRow& row) { HistogramRowOf<Avx2Bins>(row); }
