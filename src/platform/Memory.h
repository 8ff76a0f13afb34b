#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavus {

// Asks the system to back a large, still untouched block with huge pages:
// the record array of a big protocol is written once from end to end, and
// faulting it in 4 KiB at a time costs a good part of a load. Does nothing
// where the system has no such advice, and for small blocks.
void AdviseHugePages(void* data, std::size_t bytes);

// Keeps the C library from growing a memory pool for every thread that ever
// ran: a long-running console starts a team of threads for every report, and
// pools that are never given back make it grow run after run. Call once at
// start.
void LimitMemoryPools();

// The first c in [data, data + n), or null; memchr's answer. Every byte
// of a protocol passes through a search for its first NUL, and on Windows
// memchr and memcmp are those of msvcrt.dll, the old C runtime that
// mingw-w64's programs use (under Wine they go byte by byte): there the
// searches are done 64 bytes at a time here. Elsewhere the C library's own
// are at least as fast.
inline const char* FindByteBlockwise(const char* data, std::size_t n, char c) {
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i needle = _mm_set1_epi8(c);
    const auto at = [data](std::size_t k) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + k));
    };
    for (; i + 64 <= n; i += 64) {
        const __m128i a = _mm_cmpeq_epi8(at(i), needle);
        const __m128i b = _mm_cmpeq_epi8(at(i + 16), needle);
        const __m128i d = _mm_cmpeq_epi8(at(i + 32), needle);
        const __m128i e = _mm_cmpeq_epi8(at(i + 48), needle);
        if (_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(d, e))) != 0) break;
    }
    for (; i + 16 <= n; i += 16) {
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(at(i), needle)));
        if (mask != 0) return data + i + __builtin_ctz(mask);
    }
#endif
    for (; i < n; ++i)
        if (data[i] == c) return data + i;
    return nullptr;
}

// Whether [a, a + n) and [b, b + n) hold the same bytes.
inline bool BytesEqualBlockwise(const char* a, const char* b, std::size_t n) {
    std::size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(x, y)) != 0xFFFF) return false;
    }
#endif
    for (; i + 8 <= n; i += 8) {
        std::uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    for (; i < n; ++i)
        if (a[i] != b[i]) return false;
    return true;
}

inline const char* FindByte(const char* data, std::size_t n, char c) {
#ifdef _WIN32
    return FindByteBlockwise(data, n, c);
#else
    return static_cast<const char*>(std::memchr(data, c, n));
#endif
}

inline bool BytesEqual(const char* a, const char* b, std::size_t n) {
#ifdef _WIN32
    return BytesEqualBlockwise(a, b, n);
#else
    return n == 0 || std::memcmp(a, b, n) == 0;
#endif
}

}  // namespace kavus
