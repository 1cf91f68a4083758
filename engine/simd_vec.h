// The few vector operations the fast kernels are written in, for two register widths. The
// kernels are templates over one of these structs (engine/simd_accumulate.h, engine/simd_colour.h),
// instantiated once per instruction set in a file compiled for that set alone.
//
// A chroma sample is one 32-bit element: I in the low 16-bit lane, Q in the high one. Every
// operation here is lane-wise and wraps, as the MMX instructions the lane arithmetic comes from.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "engine/accumulate.h"
#include "engine/average.h"

#define CHROMELT_SSE2 __attribute__((target("sse2"), always_inline)) static inline
#define CHROMELT_AVX2 __attribute__((target("avx2"), always_inline)) static inline

// 128 bits: four samples.
struct VecSse2 {
    typedef __m128i V;
    static constexpr int32_t kSamples = 4;
    static constexpr bool kPairs = false;  // two vectors of totals at once run short of registers

    CHROMELT_SSE2 V Zero() { return _mm_setzero_si128(); }
    CHROMELT_SSE2 V Splat16(int16_t v) { return _mm_set1_epi16(v); }
    CHROMELT_SSE2 V Splat32(uint32_t v) { return _mm_set1_epi32(static_cast<int32_t>(v)); }
    CHROMELT_SSE2 V Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }
    CHROMELT_SSE2 void Store(void* p, V v) { _mm_storeu_si128(static_cast<__m128i*>(p), v); }
    // The first n samples (1 .. kSamples - 1) at p, zeros after them; reads nothing beyond them.
    CHROMELT_SSE2 V LoadFirst(const TChromaSample* p, int32_t n) {
        int32_t odd;  // the sample after the first pair, or the only one
        std::memcpy(&odd, p + (n - 1), 4);
        if (n == 1) return _mm_cvtsi32_si128(odd);
        const V pair = _mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p)));
        return n == 2 ? pair : _mm_unpacklo_epi64(pair, _mm_cvtsi32_si128(odd));
    }
    // All ones in the samples from n on.
    CHROMELT_SSE2 V SamplesFrom(int32_t n) {
        return _mm_xor_si128(_mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_set_epi32(3, 2, 1, 0)), _mm_set1_epi32(-1));
    }

    CHROMELT_SSE2 V Add16(V a, V b) { return _mm_add_epi16(a, b); }
    CHROMELT_SSE2 V Sub16(V a, V b) { return _mm_sub_epi16(a, b); }
    CHROMELT_SSE2 V AddSat16(V a, V b) { return _mm_adds_epi16(a, b); }
    CHROMELT_SSE2 V SubSat16(V a, V b) { return _mm_subs_epi16(a, b); }
    CHROMELT_SSE2 V MulLow16(V a, V b) { return _mm_mullo_epi16(a, b); }
    CHROMELT_SSE2 V Greater16(V a, V b) { return _mm_cmpgt_epi16(a, b); }
    CHROMELT_SSE2 V Max16(V a, V b) { return _mm_max_epi16(a, b); }
    CHROMELT_SSE2 V Min16(V a, V b) { return _mm_min_epi16(a, b); }
    CHROMELT_SSE2 V And(V a, V b) { return _mm_and_si128(a, b); }
    CHROMELT_SSE2 V AndNot(V a, V b) { return _mm_andnot_si128(a, b); }  // ~a & b
    CHROMELT_SSE2 V Or(V a, V b) { return _mm_or_si128(a, b); }
    CHROMELT_SSE2 V Add32(V a, V b) { return _mm_add_epi32(a, b); }
    CHROMELT_SSE2 V Sub32(V a, V b) { return _mm_sub_epi32(a, b); }
    CHROMELT_SSE2 V MulAdd16(V a, V b) { return _mm_madd_epi16(a, b); }
    template <int n>
    CHROMELT_SSE2 V ShiftLeft32(V a) {
        return _mm_slli_epi32(a, n);
    }
    template <int n>
    CHROMELT_SSE2 V ShiftRight32(V a) {
        return _mm_srli_epi32(a, n);
    }
    template <int n>
    CHROMELT_SSE2 V ShiftRightArith32(V a) {
        return _mm_srai_epi32(a, n);
    }

    // The 16-bit wrapping totals of the I lanes and of the Q lanes, as one sample.
    CHROMELT_SSE2 uint32_t SumSamples(V v) {
        v = _mm_add_epi16(v, _mm_srli_si128(v, 8));
        v = _mm_add_epi16(v, _mm_srli_si128(v, 4));
        return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    }
    // Each pixel's rounded averages of sums by counts (counts 0 .. kMaxBandSamples), or its own
    // components where a count is 0.
    CHROMELT_SSE2 V Averages(V sums, V counts, V own) {
        TChromaSample s[kSamples], c[kSamples], o[kSamples];
        Store(s, sums);
        Store(c, counts);
        Store(o, own);
        for (int k = 0; k < kSamples; ++k)
            o[k] = {RoundedAverageByReciprocal(s[k].i, c[k].i, o[k].i),
                    RoundedAverageByReciprocal(s[k].q, c[k].q, o[k].q)};
        return Load(o);
    }
    // kSamples bytes from the low byte of each 32-bit element, which holds 0 .. 255.
    CHROMELT_SSE2 void StoreLowBytes(uint8_t* p, V v) {
        v = _mm_packs_epi32(v, v);
        const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(v, v));
        std::memcpy(p, &bytes, 4);
    }
    // kSamples bytes, each widened to the high half of a 32-bit element: the byte times 2^16.
    CHROMELT_SSE2 V LoadBytesHigh(const uint8_t* p) {
        int32_t bytes;
        std::memcpy(&bytes, p, 4);
        const V zero = _mm_setzero_si128();
        return _mm_unpacklo_epi16(zero, _mm_unpacklo_epi8(_mm_cvtsi32_si128(bytes), zero));
    }
};

// 256 bits: eight samples.
struct VecAvx2 {
    typedef __m256i V;
    static constexpr int32_t kSamples = 8;
    static constexpr bool kPairs = true;

    CHROMELT_AVX2 V Zero() { return _mm256_setzero_si256(); }
    CHROMELT_AVX2 V Splat16(int16_t v) { return _mm256_set1_epi16(v); }
    CHROMELT_AVX2 V Splat32(uint32_t v) { return _mm256_set1_epi32(static_cast<int32_t>(v)); }
    CHROMELT_AVX2 V Load(const void* p) { return _mm256_loadu_si256(static_cast<const __m256i*>(p)); }
    CHROMELT_AVX2 void Store(void* p, V v) { _mm256_storeu_si256(static_cast<__m256i*>(p), v); }
    // A masked load: the elements left out are not read, so they cannot fault.
    CHROMELT_AVX2 V LoadFirst(const TChromaSample* p, int32_t n) {
        return _mm256_maskload_epi32(reinterpret_cast<const int*>(p),
                                     _mm256_xor_si256(SamplesFrom(n), _mm256_set1_epi32(-1)));
    }
    CHROMELT_AVX2 V SamplesFrom(int32_t n) {
        return _mm256_xor_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0)),
                                _mm256_set1_epi32(-1));
    }

    CHROMELT_AVX2 V Add16(V a, V b) { return _mm256_add_epi16(a, b); }
    CHROMELT_AVX2 V Sub16(V a, V b) { return _mm256_sub_epi16(a, b); }
    CHROMELT_AVX2 V AddSat16(V a, V b) { return _mm256_adds_epi16(a, b); }
    CHROMELT_AVX2 V SubSat16(V a, V b) { return _mm256_subs_epi16(a, b); }
    CHROMELT_AVX2 V MulLow16(V a, V b) { return _mm256_mullo_epi16(a, b); }
    CHROMELT_AVX2 V Greater16(V a, V b) { return _mm256_cmpgt_epi16(a, b); }
    CHROMELT_AVX2 V Max16(V a, V b) { return _mm256_max_epi16(a, b); }
    CHROMELT_AVX2 V Min16(V a, V b) { return _mm256_min_epi16(a, b); }
    CHROMELT_AVX2 V And(V a, V b) { return _mm256_and_si256(a, b); }
    CHROMELT_AVX2 V AndNot(V a, V b) { return _mm256_andnot_si256(a, b); }  // ~a & b
    CHROMELT_AVX2 V Or(V a, V b) { return _mm256_or_si256(a, b); }
    CHROMELT_AVX2 V Add32(V a, V b) { return _mm256_add_epi32(a, b); }
    CHROMELT_AVX2 V Sub32(V a, V b) { return _mm256_sub_epi32(a, b); }
    CHROMELT_AVX2 V MulAdd16(V a, V b) { return _mm256_madd_epi16(a, b); }
    template <int n>
    CHROMELT_AVX2 V ShiftLeft32(V a) {
        return _mm256_slli_epi32(a, n);
    }
    template <int n>
    CHROMELT_AVX2 V ShiftRight32(V a) {
        return _mm256_srli_epi32(a, n);
    }
    template <int n>
    CHROMELT_AVX2 V ShiftRightArith32(V a) {
        return _mm256_srai_epi32(a, n);
    }

    CHROMELT_AVX2 uint32_t SumSamples(V v) {
        return VecSse2::SumSamples(_mm_add_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
    }
    // The same as the SSE2 form, in 32-bit lanes: the reciprocals gathered by count, the products
    // of the even and the odd lanes formed apart.
    CHROMELT_AVX2 V Averages(V sums, V counts, V own) {
        const V low = _mm256_set1_epi32(0xffff);
        const V i = Quotients(_mm256_srai_epi32(_mm256_slli_epi32(sums, 16), 16), _mm256_and_si256(counts, low));
        const V q = Quotients(_mm256_srai_epi32(sums, 16), _mm256_srli_epi32(counts, 16));
        const V both = _mm256_blend_epi16(i, _mm256_slli_epi32(q, 16), 0xaa);
        return _mm256_blendv_epi8(both, own, _mm256_cmpeq_epi16(counts, _mm256_setzero_si256()));
    }
    // (sum + count div 2) div count, truncating, in each 32-bit lane; 0 where the count is 0.
    CHROMELT_AVX2 V Quotients(V sum, V count) {
        const V n = _mm256_add_epi32(sum, _mm256_srli_epi32(count, 1));
        const V sign = _mm256_srai_epi32(n, 31);
        const V size = _mm256_abs_epi32(n);
        const V r = _mm256_i32gather_epi32(reinterpret_cast<const int*>(kReciprocals.of), count, 4);
        const V even = _mm256_srli_epi64(_mm256_mul_epu32(size, r), 31);
        const V odd = _mm256_slli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(size, 32), _mm256_srli_epi64(r, 32)), 1);
        return _mm256_sub_epi32(_mm256_xor_si256(_mm256_blend_epi32(even, odd, 0xaa), sign), sign);
    }
    CHROMELT_AVX2 void StoreLowBytes(uint8_t* p, V v) {
        // The packs work within each 128-bit half; the permute brings the two halves' bytes together.
        v = _mm256_packs_epi32(v, v);
        v = _mm256_packus_epi16(v, v);
        v = _mm256_permutevar8x32_epi32(v, _mm256_set_epi32(0, 0, 0, 0, 0, 0, 4, 0));
        _mm_storel_epi64(static_cast<__m128i*>(static_cast<void*>(p)), _mm256_castsi256_si128(v));
    }
    CHROMELT_AVX2 V LoadBytesHigh(const uint8_t* p) {
        return _mm256_slli_epi32(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(static_cast<const __m128i*>(static_cast<const void*>(p)))), 16);
    }
};

#undef CHROMELT_SSE2
#undef CHROMELT_AVX2
