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

    // Ops::Within (engine/histogram_row.h): one vector's bins from .. to added to totals, those
    // of a whole vector (no bin before from) by one compare.
    // Bin indices are below 2^15, so signed compares order them.
    CHROMELT_TARGET static Totals Start(uint32_t n, uint32_t sum) {
        return Totals{_mm_cvtsi32_si128(int32_t(n)), _mm_cvtsi32_si128(int32_t(sum))};
    }
    CHROMELT_TARGET static void AddVector(Totals& totals, const int16_t* window, int32_t k, bool whole, V below, V above, V ones) {
        const V index = Load(kBins16.index + k);
        const V before = _mm_cmpgt_epi16(above, index);
        const V inside = whole ? before : _mm_and_si128(_mm_cmpgt_epi16(index, below), before);
        const V counts = _mm_and_si128(inside, Load(window + k));
        totals.n = _mm_add_epi32(totals.n, _mm_madd_epi16(counts, ones));
        totals.sum = _mm_add_epi32(totals.sum, _mm_madd_epi16(counts, Load(kBins16.value + k)));
    }
    template <int32_t K>
    CHROMELT_TARGET static Totals Within(const int16_t* window, int32_t start, int32_t vectors, int32_t from, int32_t to,
                                         uint32_t n, uint32_t sum) {
        Totals totals = Start(n, sum);
        const V below = _mm_set1_epi16(int16_t(from - 1)), above = _mm_set1_epi16(int16_t(to + 1)), ones = _mm_set1_epi16(1);
        // The first vector, then the others, which hold no bin before from.
        AddVector(totals, window, start * 8, false, below, above, ones);
#pragma GCC unroll 6
        for (int32_t v = 1; v < (K ? K : vectors); ++v) AddVector(totals, window, (start + v) * 8, true, below, above, ones);
        return totals;
    }
    // SSE2 multiplies 32-bit lanes only into 64 bits, two lanes at a time (even ones, then the odd
    // ones moved down); the low halves of the products, summed, wrap as the totals do. Only the
    // even lanes of sum then hold totals.
    CHROMELT_TARGET static void AddVector(Totals& totals, const int32_t* window, int32_t k, bool whole, V below, V above) {
        const V index = Load(kBins32.index + k), values = Load(kBins32.value + k);
        const V before = _mm_cmpgt_epi32(above, index);
        const V inside = whole ? before : _mm_and_si128(_mm_cmpgt_epi32(index, below), before);
        const V counts = _mm_and_si128(inside, Load(window + k));
        totals.n = _mm_add_epi32(totals.n, counts);
        totals.sum = _mm_add_epi32(totals.sum, _mm_mul_epu32(counts, values));
        totals.sum = _mm_add_epi32(totals.sum, _mm_mul_epu32(_mm_srli_epi64(counts, 32), _mm_srli_epi64(values, 32)));
    }
    template <int32_t K>
    CHROMELT_TARGET static Totals Within(const int32_t* window, int32_t start, int32_t vectors, int32_t from, int32_t to,
                                         uint32_t n, uint32_t sum) {
        Totals totals = Start(n, sum);
        const V below = _mm_set1_epi32(from - 1), above = _mm_set1_epi32(to + 1);
        // The first vector, then the others, which hold no bin before from.
        AddVector(totals, window, start * 4, false, below, above);
#pragma GCC unroll 6
        for (int32_t v = 1; v < (K ? K : vectors); ++v) AddVector(totals, window, (start + v) * 4, true, below, above);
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
