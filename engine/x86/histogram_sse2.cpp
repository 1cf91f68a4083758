// The histogram row kernel for processors with SSE2: engine/histogram_row.h over eight bins a
// vector in 16 bits and four in 32; engine/x86/kernels.h says what it must match.
#include <emmintrin.h>

#define CHROMELT_TARGET __attribute__((target("sse2"))) inline
#include "engine/histogram_row.h"
#include "engine/x86/histogram_average.h"
#include "engine/x86/kernels.h"

namespace {

struct Sse2Bins {
    typedef __m128i V;
    struct Totals {
        V n, sum;
    };
    static constexpr bool kReducesRuns = false;  // Ops::Reduce, pixel by pixel
    static constexpr bool kUnrolled = true;
    static constexpr bool kAligned = false;
    template <typename Count>
    static constexpr int32_t kLanes = int32_t(sizeof(V) / sizeof(Count));

    CHROMELT_TARGET static V Load(const void* p) { return _mm_loadu_si128(static_cast<const V*>(p)); }
    CHROMELT_TARGET static void Store(void* p, V v) { _mm_storeu_si128(static_cast<V*>(p), v); }
    CHROMELT_TARGET static V Load64(const void* p) { return _mm_loadl_epi64(static_cast<const V*>(p)); }
    CHROMELT_TARGET static V Load32(const void* p) {
        int32_t v;
        __builtin_memcpy(&v, p, sizeof v);
        return _mm_cvtsi32_si128(v);
    }

    // A vector's worth of changes in the window's lanes: eight in 16 bits or four in 32, each
    // sign-extended by widening it into the high half of its lane and shifting it back.
    CHROMELT_TARGET static V Widen(const int8_t* p, int16_t) {
        const V v = Load64(p);
        return _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 8);
    }
    CHROMELT_TARGET static V Widen(const int16_t* p, int16_t) { return Load(p); }
    CHROMELT_TARGET static V Widen(const int8_t* p, int32_t) {
        const V v = Load32(p);
        const V pairs = _mm_unpacklo_epi8(v, v);
        return _mm_srai_epi32(_mm_unpacklo_epi16(pairs, pairs), 24);
    }
    CHROMELT_TARGET static V Widen(const int16_t* p, int32_t) {
        const V v = Load64(p);
        return _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    }
    CHROMELT_TARGET static V Plus(V a, V b, int16_t) { return _mm_add_epi16(a, b); }
    CHROMELT_TARGET static V Plus(V a, V b, int32_t) { return _mm_add_epi32(a, b); }

    // Ops::Within (engine/histogram_row.h), read from bin a itself: vector v's lanes from count - 8 v on (4 v in 32 bits)
    // masked away by one compare of the lanes' indices in the vector (the bin table's first
    // indices, v * lanes on) with count. Indices are below 2^15, so signed compares order them.
    CHROMELT_TARGET static Totals Start(uint32_t n, uint32_t sum) {
        return Totals{_mm_cvtsi32_si128(int32_t(n)), _mm_cvtsi32_si128(int32_t(sum))};
    }
    template <int32_t K>
    CHROMELT_TARGET static Totals Within(const int16_t* window, const int16_t* values, int32_t a, int32_t count,
                                         int32_t vectors, uint32_t n, uint32_t sum) {
        Totals totals = Start(n, sum);
        const int16_t *bins = window + a, *weights = values + a;
        const V counted = _mm_set1_epi16(int16_t(count)), ones = _mm_set1_epi16(1);
#pragma GCC unroll 6
        for (int32_t v = 0; v < (K ? K : vectors); ++v) {
            const V inside = _mm_cmpgt_epi16(counted, Load(kBins16.index + v * 8));
            const V counts = _mm_and_si128(inside, Load(bins + v * 8));
            totals.n = _mm_add_epi32(totals.n, _mm_madd_epi16(counts, ones));
            totals.sum = _mm_add_epi32(totals.sum, _mm_madd_epi16(counts, Load(weights + v * 8)));
        }
        return totals;
    }
    // SSE2 multiplies 32-bit lanes only into 64 bits, two lanes at a time (even ones, then the odd
    // ones moved down); the low halves of the products, summed, wrap as the totals do. Only the
    // even lanes of sum then hold totals.
    template <int32_t K>
    CHROMELT_TARGET static Totals Within(const int32_t* window, const int32_t* values, int32_t a, int32_t count,
                                         int32_t vectors, uint32_t n, uint32_t sum) {
        Totals totals = Start(n, sum);
        const int32_t *bins = window + a, *weights = values + a;
        const V counted = _mm_set1_epi32(count);
#pragma GCC unroll 6
        for (int32_t v = 0; v < (K ? K : vectors); ++v) {
            const V inside = _mm_cmpgt_epi32(counted, Load(kBins32.index + v * 4)), factors = Load(weights + v * 4);
            const V counts = _mm_and_si128(inside, Load(bins + v * 4));
            totals.n = _mm_add_epi32(totals.n, counts);
            totals.sum = _mm_add_epi32(totals.sum, _mm_mul_epu32(counts, factors));
            totals.sum = _mm_add_epi32(totals.sum, _mm_mul_epu32(_mm_srli_epi64(counts, 32), _mm_srli_epi64(factors, 32)));
        }
        totals.sum = _mm_and_si128(totals.sum, _mm_set_epi32(0, -1, 0, -1));
        return totals;
    }

    // I's count and sum, Q's count and sum into four.
    CHROMELT_TARGET static void Reduce(const Totals& i, const Totals& q, int32_t* four) {
        const V a = _mm_add_epi32(_mm_unpacklo_epi32(i.n, i.sum), _mm_unpackhi_epi32(i.n, i.sum));
        const V b = _mm_add_epi32(_mm_unpacklo_epi32(q.n, q.sum), _mm_unpackhi_epi32(q.n, q.sum));
        Store(four, _mm_add_epi32(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)));
    }

    CHROMELT_TARGET static void Averages(const int32_t (*totals)[4], const TChromaSample* own, TChromaSample* out, int32_t n) {
        for (int32_t j = 0; j < n; ++j) out[j] = HistogramAverage(totals[j], own[j]);
    }
};

}  // namespace

__attribute__((target("sse2"))) void HistogramRow_sse2(const THistogramRow& row) { HistogramRowOf<Sse2Bins>(row); }
