/*
 * Finds the first place where one byte, or either of two bytes, is directly followed by a second
 * byte. Each public entry first checks that the range holds at least two bytes. It then calls a
 * search routine picked once, on first use: AVX2 when the processor reports it, SSE2 on other x86
 * builds that have SSE2, and otherwise a memchr loop. The vector routines compare each position
 * with the next one through two loads one byte apart, then hand the tail to the next narrower
 * routine, ending in the memchr loop. The template flag kEither decides at compile time whether
 * the alternative first byte is compared.
 */
#include "mailbox/ByteScan.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>
#define ORV_BYTESCAN_X86 1
#endif

namespace {

// kEither: the first byte may also be `first2`; without it `first2` is not
// looked at, so the plain search costs no more than before.
template <bool kEither>
const char* FindPlain(const char* from, const char* end, unsigned char first, unsigned char first2,
                      unsigned char second) {
    // The scan starts at from + 1 so that a hit q always has q[-1] at or after from, and a pair
    // found always starts inside the range.
    if (kEither) {
        // Looks for the second byte and then at the byte before it.
        for (const char* p = from + 1; p < end;) {
            const void* hit = std::memchr(p, second, static_cast<size_t>(end - p));
            if (!hit)
                return nullptr;
            const char* q = static_cast<const char*>(hit);
            const unsigned char before = static_cast<unsigned char>(q[-1]);
            if (before == first || before == first2)
                return q - 1;
            p = q + 1;
        }
        return nullptr;
    }
    while (end - from >= 2) {
        // Only end - from - 1 bytes are searched for the first byte, so p[1] always lies before
        // end; with 5 bytes left, the fifth can only be a second byte.
        const void* hit = std::memchr(from, first, static_cast<size_t>(end - from - 1));
        if (!hit)
            return nullptr;
        const char* p = static_cast<const char*>(hit);
        if (static_cast<unsigned char>(p[1]) == second)
            return p;
        // A miss restarts just past p, so overlapping pairs such as a run of first bytes are not
        // skipped.
        from = p + 1;
    }
    return nullptr;
}

#ifdef ORV_BYTESCAN_X86
template <bool kEither>
const char* FindSse2(const char* from, const char* end, unsigned char first, unsigned char first2,
                     unsigned char second) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(first));
    const __m128i a2 = _mm_set1_epi8(static_cast<char>(first2));
    const __m128i b = _mm_set1_epi8(static_cast<char>(second));
    auto firstAt = [&](__m128i x) {
        return kEither ? _mm_or_si128(_mm_cmpeq_epi8(x, a), _mm_cmpeq_epi8(x, a2)) : _mm_cmpeq_epi8(x, a);
    };
    const char* p = from;
    // Each step looks at 32 positions and reads up to p + 32 inclusive.
    while (end - p >= 33) {
        // Each 16-byte load at p + 17 reaches p + 32, which is why the loop needs at least 33
        // bytes left.
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 17));
        const unsigned m0 = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(firstAt(x0), _mm_cmpeq_epi8(y0, b))));
        const unsigned m1 = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(firstAt(x1), _mm_cmpeq_epi8(y1, b))));
        // The upper half is shifted by 16 so that bit i of m stands for position p + i; the lowest
        // set bit is then the earliest pair.
        const unsigned m = m0 | (m1 << 16);
        if (m)
            return p + __builtin_ctz(m);
        p += 32;
    }
    // Fewer than 33 bytes are left here, so the plain loop finishes the range.
    return FindPlain<kEither>(p, end, first, first2, second);
}

template <bool kEither>
__attribute__((target("avx2"))) const char* FindAvx2(const char* from, const char* end, unsigned char first,
                                                     unsigned char first2, unsigned char second) {
    const __m256i a = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i a2 = _mm256_set1_epi8(static_cast<char>(first2));
    const __m256i b = _mm256_set1_epi8(static_cast<char>(second));
    const char* p = from;
    // Each step looks at 64 positions and reads up to p + 64 inclusive.
    while (end - p >= 65) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
        __m256i f0 = _mm256_cmpeq_epi8(x0, a);
        __m256i f1 = _mm256_cmpeq_epi8(x1, a);
        if (kEither) {
            f0 = _mm256_or_si256(f0, _mm256_cmpeq_epi8(x0, a2));
            f1 = _mm256_or_si256(f1, _mm256_cmpeq_epi8(x1, a2));
        }
        const __m256i h0 = _mm256_and_si256(f0, _mm256_cmpeq_epi8(y0, b));
        const __m256i h1 = _mm256_and_si256(f1, _mm256_cmpeq_epi8(y1, b));
        // testz of the combined hits is nonzero only when neither half matched, so the masks are
        // built only on a hit.
        if (!_mm256_testz_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h0, h1))) {
            const unsigned m0 = static_cast<unsigned>(_mm256_movemask_epi8(h0));
            if (m0)
                return p + __builtin_ctz(m0);
            // The lower 32 positions had no hit, so the first pair lies in the upper half.
            return p + 32 + __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(h1)));
        }
        p += 64;
    }
    // Fewer than 65 bytes are left; SSE2 takes them, and then the plain loop takes whatever SSE2
    // leaves.
    return FindSse2<kEither>(p, end, first, first2, second);
}
#endif

using FindFn = const char* (*)(const char*, const char*, unsigned char, unsigned char, unsigned char);

template <bool kEither>
FindFn ChooseFind() {
#ifdef ORV_BYTESCAN_X86
    // The processor features must be read before __builtin_cpu_supports is asked.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return FindAvx2<kEither>;
    return FindSse2<kEither>;
#else
    return FindPlain<kEither>;
#endif
}

} // namespace

const char* FindBytePair(const char* from, const char* end, unsigned char first, unsigned char second) {
    if (!from || end - from < 2)
        return nullptr;
    // The function-local static picks the routine once, even when several threads call at the same
    // time.
    static const FindFn find = ChooseFind<false>();
    // `first` is passed twice; without kEither the second copy is never compared.
    return find(from, end, first, first, second);
}

const char* FindEitherBytePair(const char* from, const char* end, unsigned char first, unsigned char otherFirst,
                               unsigned char second) {
    if (!from || end - from < 2)
        return nullptr;
    static const FindFn find = ChooseFind<true>();
    return find(from, end, first, otherFirst, second);
}
