// The few vector operations the fast kernels are written in, for three register widths. The
// kernels are templates over one of these structs (engine/x86/smooth_template.h, engine/x86/colour_template.h),
// instantiated once per instruction set in a file compiled for that set alone.
//
// A chroma sample is one 32-bit element: I in the low 16-bit lane, Q in the high one. Every
// operation here is lane-wise and wraps, as the MMX instructions the lane arithmetic comes from.
#pragma once

// GCC before 13 warns of the undefined source operand inside its own AVX-512 intrinsics; the
// warning's place is the header, where this silences it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include <cstdint>
#include <cstring>

#include "engine/accumulate.h"
#include "engine/average.h"

#define CHROMELT_MMX __attribute__((target("mmx"), always_inline)) static inline
#define CHROMELT_SSE2 __attribute__((target("sse2"), always_inline)) static inline
#define CHROMELT_AVX2 __attribute__((target("avx2"), always_inline)) static inline
#define CHROMELT_AVX512 __attribute__((target("avx2,avx512f,avx512bw,avx512vl"), always_inline)) static inline

// 64 bits on the MMX unit: two samples, or one sample and its two counts. Only the range test's
// operations; the MMX kernel's loop is written in its own file.
struct VecMmx {
    typedef __m64 V;
    static constexpr int32_t kSamples = 2;

    CHROMELT_MMX V Splat16(int16_t v) { return _mm_set1_pi16(v); }
    CHROMELT_MMX V Splat32(uint32_t v) { return _mm_set1_pi32(static_cast<int32_t>(v)); }
    CHROMELT_MMX V Sub16(V a, V b) { return _mm_sub_pi16(a, b); }
    CHROMELT_MMX V AddSat16(V a, V b) { return _mm_adds_pi16(a, b); }
    CHROMELT_MMX V SubSat16(V a, V b) { return _mm_subs_pi16(a, b); }
    CHROMELT_MMX V Greater16(V a, V b) { return _mm_cmpgt_pi16(a, b); }
};

// 128 bits: four samples.
struct VecSse2 {
    typedef __m128i V;
    static constexpr int32_t kSamples = 4;
    static constexpr bool kPairs = false;  // two vectors of totals at once run short of registers
    static constexpr bool kTallyPasses = false;  // the tally adds the fail masks (smooth_template.h)
    static constexpr bool kDistanceTest = false;  // no unsigned compare (UniformRangeTest)
    static constexpr bool kBandAverages = false;  // no BandAverages: one band's averages as several bands'
    static constexpr bool kQuads = false;  // no four vectors at a time (SmoothQuad)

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
    // Lanes from .. to - 1 from p on (p holds lane from's sample), zeros in the others, which are not
    // read; from is 0 or to is kSamples.
    CHROMELT_SSE2 V LoadLanes(const TChromaSample* p, int32_t from, int32_t to) {
        const V v = to - from == kSamples ? Load(p) : LoadFirst(p, to - from);
        switch (from) {
            case 1: return _mm_slli_si128(v, 4);
            case 2: return _mm_slli_si128(v, 8);
            case 3: return _mm_slli_si128(v, 12);
            default: return v;
        }
    }
    // All ones in the samples from n on.
    CHROMELT_SSE2 V SamplesFrom(int32_t n) {
        return _mm_xor_si128(_mm_cmpgt_epi32(_mm_set1_epi32(n), _mm_set_epi32(3, 2, 1, 0)), _mm_set1_epi32(-1));
    }
    // The lanes outside from .. to - 1, as the range test takes them: all ones.
    typedef V Outside;
    CHROMELT_SSE2 Outside OutsideOf(int32_t from, int32_t to) { return Or(SamplesFrom(to), Not(SamplesFrom(from))); }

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
    CHROMELT_SSE2 V Not(V a) { return _mm_xor_si128(a, _mm_set1_epi32(-1)); }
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
    CHROMELT_SSE2 V Equal32(V a, V b) { return _mm_cmpeq_epi32(a, b); }
    // n div c truncated, in each 32-bit lane, through SSE single precision (never the x87 or the
    // MMX registers, in every build): exact for |n| below 2^23 and c from 1 below 2^24, under every
    // rounding mode a host may have left in MXCSR and with FTZ or DAZ set. n and c convert exactly
    // (below 2^24). When c divides n the quotient is representable, so every mode gives it exactly.
    // Otherwise n / c lies at least 1 / c from every whole number, and the division's error, below
    // one unit in the last place under any mode, is below |n / c| * 2^-23 < 2^23 / c * 2^-23 = 1 / c;
    // so the rounded quotient lies strictly between the two whole numbers around n / c, and the
    // truncating conversion (cvtt, which ignores MXCSR) gives n div c. No value is subnormal: the
    // inputs are whole and the quotient is 0 or at least 1 / c in size. The drivers divide one
    // band's totals here: |n| <= 32768 + 107, c <= 215.
    CHROMELT_SSE2 V QuotientsFloat(V n, V c) {
        return _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(n), _mm_cvtepi32_ps(c)));
    }
    // The same through double precision, by the same argument with 2^-52: exact for every 32-bit n
    // and c from 1 on, under every rounding mode (the drivers: |n| < 2^31, c <= 65535).
    CHROMELT_SSE2 V QuotientsDouble(V n, V c) {
        const __m128i low = _mm_cvttpd_epi32(_mm_div_pd(_mm_cvtepi32_pd(n), _mm_cvtepi32_pd(c)));
        const __m128i high = _mm_cvttpd_epi32(
            _mm_div_pd(_mm_cvtepi32_pd(_mm_srli_si128(n, 8)), _mm_cvtepi32_pd(_mm_srli_si128(c, 8))));
        return _mm_unpacklo_epi64(low, high);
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
    static constexpr bool kTallyPasses = false;
    static constexpr bool kDistanceTest = false;
    static constexpr bool kBandAverages = false;
    static constexpr bool kQuads = false;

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
    // The address of lane 0 is worked out as a number: it may lie before the plane.
    CHROMELT_AVX2 V LoadLanes(const TChromaSample* p, int32_t from, int32_t to) {
        const V inside = _mm256_andnot_si256(SamplesFrom(to), SamplesFrom(from));
        const uintptr_t lane0 = reinterpret_cast<uintptr_t>(p) - sizeof(TChromaSample) * uintptr_t(from);
        return _mm256_maskload_epi32(reinterpret_cast<const int*>(lane0), inside);
    }
    CHROMELT_AVX2 V SamplesFrom(int32_t n) {
        return _mm256_xor_si256(_mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0)),
                                _mm256_set1_epi32(-1));
    }
    typedef V Outside;
    CHROMELT_AVX2 Outside OutsideOf(int32_t from, int32_t to) { return Or(SamplesFrom(to), Not(SamplesFrom(from))); }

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
    CHROMELT_AVX2 V Not(V a) { return _mm256_xor_si256(a, _mm256_set1_epi32(-1)); }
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
    CHROMELT_AVX2 V Equal32(V a, V b) { return _mm256_cmpeq_epi32(a, b); }
    CHROMELT_AVX2 V QuotientsFloat(V n, V c) {
        return _mm256_cvttps_epi32(_mm256_div_ps(_mm256_cvtepi32_ps(n), _mm256_cvtepi32_ps(c)));
    }
    CHROMELT_AVX2 V QuotientsDouble(V n, V c) {
        const __m128i low = _mm256_cvttpd_epi32(
            _mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(n)), _mm256_cvtepi32_pd(_mm256_castsi256_si128(c))));
        const __m128i high = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(n, 1)),
                                                               _mm256_cvtepi32_pd(_mm256_extracti128_si256(c, 1))));
        return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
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

// 512 bits: sixteen samples, with AVX-512BW for the 16-bit lanes and the opmask registers. The
// similarity test compares into a mask, and the mask steers the two additions: four operations a
// vector of samples where AVX2 takes six for half as many.
struct VecAvx512 {
    typedef __m512i V;
    static constexpr int32_t kSamples = 16;
    // Two vectors at a time on 32-bit builds too, whose eight registers do not hold both vectors'
    // totals and bounds: the loop then takes three of its operands from the stack, and still runs
    // faster than one vector at a time.
    static constexpr bool kPairs = true;
    // Four vectors at a time where the windows are one band, with 32 registers (x86-64) to hold
    // their totals and bounds (SmoothQuad in smooth_template.h).
    static constexpr bool kQuads = sizeof(void*) == 8;

    CHROMELT_AVX512 V Zero() { return _mm512_setzero_si512(); }
    CHROMELT_AVX512 V Splat16(int16_t v) { return _mm512_set1_epi16(v); }
    CHROMELT_AVX512 V Splat32(uint32_t v) { return _mm512_set1_epi32(static_cast<int32_t>(v)); }
    CHROMELT_AVX512 V Load(const void* p) { return _mm512_loadu_si512(p); }
    CHROMELT_AVX512 void Store(void* p, V v) { _mm512_storeu_si512(p, v); }
    // Masked loads: the elements left out are not read, so they cannot fault.
    CHROMELT_AVX512 V LoadFirst(const TChromaSample* p, int32_t n) {
        return _mm512_maskz_loadu_epi32(static_cast<__mmask16>((1u << n) - 1), p);
    }
    // The address of lane 0 is worked out as a number: it may lie before the plane.
    CHROMELT_AVX512 V LoadLanes(const TChromaSample* p, int32_t from, int32_t to) {
        const uintptr_t lane0 = reinterpret_cast<uintptr_t>(p) - sizeof(TChromaSample) * uintptr_t(from);
        const __mmask16 inside = static_cast<__mmask16>(((1u << to) - 1) & ~((1u << from) - 1));
        return _mm512_maskz_loadu_epi32(inside, reinterpret_cast<const void*>(lane0));
    }
    // The lanes outside from .. to - 1 (from below kSamples) as a mask of their 16-bit lanes.
    typedef __mmask32 Outside;
    CHROMELT_AVX512 Outside OutsideOf(int32_t from, int32_t to) {
        const uint32_t upTo = to == kSamples ? ~0u : (1u << 2 * to) - 1;
        return static_cast<__mmask32>(~(upTo & ~((1u << 2 * from) - 1)));
    }

    // The range test (engine/x86/range_test_template.h) compared into a mask, which steers the
    // addition of v to sum and of 1 to the tally: the tally counts the components that pass
    // (kTallyPasses), where a vector compare's tally adds the fail masks. Except: the lanes set in
    // `outside` fail whatever they hold.
    static constexpr bool kTallyPasses = true;
    CHROMELT_AVX512 void AddPassing(V& sum, V& tally, V v, V biasedLow, V biasedWidth) {
        const __mmask32 pass = _mm512_cmple_epi16_mask(_mm512_sub_epi16(v, biasedLow), biasedWidth);
        sum = _mm512_mask_add_epi16(sum, pass, sum, v);
        tally = _mm512_mask_sub_epi16(tally, pass, tally, _mm512_set1_epi16(-1));
    }
    CHROMELT_AVX512 void AddPassingExcept(V& sum, V& tally, V v, V biasedLow, V biasedWidth, Outside outside) {
        const __mmask32 inside = static_cast<__mmask32>(~outside);
        const __mmask32 pass = _mm512_mask_cmple_epi16_mask(inside, _mm512_sub_epi16(v, biasedLow), biasedWidth);
        sum = _mm512_mask_add_epi16(sum, pass, sum, v);
        tally = _mm512_mask_sub_epi16(tally, pass, tally, _mm512_set1_epi16(-1));
    }
    // The test with one width for every lane (UniformRangeTest in range_test_template.h): the
    // distance e = high - v passes below span, and e goes into the sum, span into the tally.
    static constexpr bool kDistanceTest = true;
    // AddDistancesExcept with no lane outside, of the samples at p, written out: the subtraction
    // reads them from memory and the totals are added in place. GCC's own code for the intrinsics
    // loads the samples by themselves and copies the masked totals from register to register, and
    // at 32 bits keeps some of the loop's operands on the stack; this form runs the window loop of a
    // pair of vectors in nine instructions a column, in registers at both widths, and the frame at
    // diameter 11 in 0.93-0.98 of the time (medians of 100-150 rounds' ratios, side by side).
    CHROMELT_AVX512 void AddDistancesAt(V& sum, V& tally, const TChromaSample* p, V high, V span) {
        V e;
        __mmask32 pass;
        __asm__("vpsubw %[v], %[high], %[e]\n\t"
                "vpcmpltuw %[span], %[e], %[pass]\n\t"
                "vpaddw %[e], %[sum], %[sum]%{%[pass]%}\n\t"
                "vpaddw %[span], %[tally], %[tally]%{%[pass]%}"
                : [sum] "+v"(sum), [tally] "+v"(tally), [e] "=&v"(e), [pass] "=&Yk"(pass)
                : [v] "m"(*reinterpret_cast<const __m512i_u*>(p)), [high] "v"(high), [span] "v"(span));
    }
    CHROMELT_AVX512 void AddDistancesExcept(V& sum, V& tally, V v, V high, V span, Outside outside) {
        const __mmask32 inside = static_cast<__mmask32>(~outside);
        const V e = _mm512_sub_epi16(high, v);
        const __mmask32 pass = _mm512_mask_cmplt_epu16_mask(inside, e, span);
        sum = _mm512_mask_add_epi16(sum, pass, sum, e);
        tally = _mm512_mask_add_epi16(tally, pass, tally, span);
    }

    CHROMELT_AVX512 V Add16(V a, V b) { return _mm512_add_epi16(a, b); }
    CHROMELT_AVX512 V Sub16(V a, V b) { return _mm512_sub_epi16(a, b); }
    CHROMELT_AVX512 V AddSat16(V a, V b) { return _mm512_adds_epi16(a, b); }
    CHROMELT_AVX512 V SubSat16(V a, V b) { return _mm512_subs_epi16(a, b); }
    CHROMELT_AVX512 V MulLow16(V a, V b) { return _mm512_mullo_epi16(a, b); }
    CHROMELT_AVX512 V Greater16(V a, V b) { return _mm512_movm_epi16(_mm512_cmpgt_epi16_mask(a, b)); }
    CHROMELT_AVX512 V Max16(V a, V b) { return _mm512_max_epi16(a, b); }
    CHROMELT_AVX512 bool AnyGreater16(V a, V b) { return _mm512_cmpgt_epi16_mask(a, b) != 0; }
    CHROMELT_AVX512 V Min16(V a, V b) { return _mm512_min_epi16(a, b); }
    CHROMELT_AVX512 V And(V a, V b) { return _mm512_and_si512(a, b); }
    CHROMELT_AVX512 V AndNot(V a, V b) { return _mm512_andnot_si512(a, b); }  // ~a & b
    CHROMELT_AVX512 V Or(V a, V b) { return _mm512_or_si512(a, b); }
    CHROMELT_AVX512 V Not(V a) { return _mm512_ternarylogic_epi32(a, a, a, 0x55); }
    CHROMELT_AVX512 V Add32(V a, V b) { return _mm512_add_epi32(a, b); }
    CHROMELT_AVX512 V Sub32(V a, V b) { return _mm512_sub_epi32(a, b); }
    CHROMELT_AVX512 V MulAdd16(V a, V b) { return _mm512_madd_epi16(a, b); }
    template <int n>
    CHROMELT_AVX512 V ShiftLeft32(V a) {
        return _mm512_slli_epi32(a, n);
    }
    template <int n>
    CHROMELT_AVX512 V ShiftRight32(V a) {
        return _mm512_srli_epi32(a, n);
    }
    template <int n>
    CHROMELT_AVX512 V ShiftRightArith32(V a) {
        return _mm512_srai_epi32(a, n);
    }

    CHROMELT_AVX512 uint32_t SumSamples(V v) {
        const __m256i half = _mm256_add_epi16(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1));
        return VecSse2::SumSamples(_mm_add_epi16(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1)));
    }
    CHROMELT_AVX512 V Equal32(V a, V b) { return _mm512_maskz_set1_epi32(_mm512_cmpeq_epi32_mask(a, b), -1); }
    // As VecSse2's, sixteen lanes at a time.
    CHROMELT_AVX512 V QuotientsFloat(V n, V c) {
        return _mm512_cvttps_epi32(_mm512_div_ps(_mm512_cvtepi32_ps(n), _mm512_cvtepi32_ps(c)));
    }
    // One band's averages from its 16-bit totals, each lane's sum and count (at most
    // kMaxBandSamples), as Averages in smooth_template.h gives them from the 32-bit totals: a lane
    // with no count keeps its own component. The count's steps and the test for no count in 16-bit
    // lanes, the choice of the own component in a mask register: 24 operations a vector where the
    // general form takes about 30, and the frame at diameter 11 in 0.97-0.99 of the time (medians
    // of 200 rounds' ratios, side by side).
    static constexpr bool kBandAverages = true;
    CHROMELT_AVX512 V BandAverages(V sum, V counts, V own) {
        const __mmask32 none = _mm512_cmpeq_epi16_mask(counts, Zero());
        const V c = _mm512_max_epu16(counts, _mm512_set1_epi16(1));
        const V half = _mm512_srli_epi16(counts, 1);
        const V low = Splat32(0xffff);
        const V nI = _mm512_add_epi32(_mm512_srai_epi32(_mm512_slli_epi32(sum, 16), 16), _mm512_and_si512(half, low));
        const V nQ = _mm512_add_epi32(_mm512_srai_epi32(sum, 16), _mm512_srli_epi32(half, 16));
        const V qI = QuotientsFloat(nI, _mm512_and_si512(c, low));
        const V qQ = QuotientsFloat(nQ, _mm512_srli_epi32(c, 16));
        const V both = _mm512_mask_blend_epi16(0xaaaaaaaau, qI, _mm512_slli_epi32(qQ, 16));
        return _mm512_mask_blend_epi16(none, both, own);
    }
    CHROMELT_AVX512 V QuotientsDouble(V n, V c) {
        const __m256i low = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_castsi512_si256(n)),
                                                              _mm512_cvtepi32_pd(_mm512_castsi512_si256(c))));
        const __m256i high = _mm512_cvttpd_epi32(_mm512_div_pd(_mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(n, 1)),
                                                               _mm512_cvtepi32_pd(_mm512_extracti64x4_epi64(c, 1))));
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }
    CHROMELT_AVX512 void StoreLowBytes(uint8_t* p, V v) {
        _mm_storeu_si128(static_cast<__m128i*>(static_cast<void*>(p)), _mm512_cvtepi32_epi8(v));
    }
    CHROMELT_AVX512 V LoadBytesHigh(const uint8_t* p) {
        return _mm512_slli_epi32(_mm512_cvtepu8_epi32(_mm_loadu_si128(static_cast<const __m128i*>(static_cast<const void*>(p)))),
                                 16);
    }
};

#undef CHROMELT_MMX
#undef CHROMELT_SSE2
#undef CHROMELT_AVX2
#undef CHROMELT_AVX512
