#include "mailbox/ByteScan.h"

#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__SSE2__)
#include <immintrin.h>
#define ORV_BYTESCAN_X86 1
#endif

namespace {

const char* FindBytePairPlain(const char* from, const char* end, unsigned char first, unsigned char second) {
    while (end - from >= 2) {
        const void* hit = std::memchr(from, first, static_cast<size_t>(end - from - 1));
        if (!hit)
            return nullptr;
        const char* p = static_cast<const char*>(hit);
        if (static_cast<unsigned char>(p[1]) == second)
            return p;
        from = p + 1;
    }
    return nullptr;
}

#ifdef ORV_BYTESCAN_X86
const char* FindBytePairSse2(const char* from, const char* end, unsigned char first, unsigned char second) {
    const __m128i a = _mm_set1_epi8(static_cast<char>(first));
    const __m128i b = _mm_set1_epi8(static_cast<char>(second));
    const char* p = from;
    // Each step looks at 32 positions and reads up to p + 32 inclusive.
    while (end - p >= 33) {
        const __m128i x0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i y0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
        const __m128i y1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 17));
        const unsigned m0 = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x0, a), _mm_cmpeq_epi8(y0, b))));
        const unsigned m1 = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(x1, a), _mm_cmpeq_epi8(y1, b))));
        const unsigned m = m0 | (m1 << 16);
        if (m)
            return p + __builtin_ctz(m);
        p += 32;
    }
    return FindBytePairPlain(p, end, first, second);
}

__attribute__((target("avx2")))
const char* FindBytePairAvx2(const char* from, const char* end, unsigned char first, unsigned char second) {
    const __m256i a = _mm256_set1_epi8(static_cast<char>(first));
    const __m256i b = _mm256_set1_epi8(static_cast<char>(second));
    const char* p = from;
    // Each step looks at 64 positions and reads up to p + 64 inclusive.
    while (end - p >= 65) {
        const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i y0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i x1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const __m256i y1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 33));
        const __m256i h0 = _mm256_and_si256(_mm256_cmpeq_epi8(x0, a), _mm256_cmpeq_epi8(y0, b));
        const __m256i h1 = _mm256_and_si256(_mm256_cmpeq_epi8(x1, a), _mm256_cmpeq_epi8(y1, b));
        if (!_mm256_testz_si256(_mm256_or_si256(h0, h1), _mm256_or_si256(h0, h1))) {
            const unsigned m0 = static_cast<unsigned>(_mm256_movemask_epi8(h0));
            if (m0)
                return p + __builtin_ctz(m0);
            return p + 32 + __builtin_ctz(static_cast<unsigned>(_mm256_movemask_epi8(h1)));
        }
        p += 64;
    }
    return FindBytePairSse2(p, end, first, second);
}
#endif

using FindFn = const char* (*)(const char*, const char*, unsigned char, unsigned char);

FindFn ChooseFind() {
#ifdef ORV_BYTESCAN_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return FindBytePairAvx2;
    return FindBytePairSse2;
#else
    return FindBytePairPlain;
#endif
}

} // namespace

const char* FindBytePair(const char* from, const char* end, unsigned char first, unsigned char second) {
    if (!from || end - from < 2)
        return nullptr;
    static const FindFn find = ChooseFind();
    return find(from, end, first, second);
}
