#pragma once
// The line scans themselves, inline so that a decoder compiled for the same
// instructions can take them into its own loop.
#include <cstdint>
#include <cstring>

#include "decode/line_scan.hpp"

#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(DEZARPLE_SSE2_KERNELS)
#include <emmintrin.h>
#endif

namespace dezarple::simd {

inline LineMarks scan_line_portable(const unsigned char* bytes, std::size_t window) {
    const auto* lf = static_cast<const unsigned char*>(std::memchr(bytes, '\n', window));
    const std::size_t line_feed = lf ? static_cast<std::size_t>(lf - bytes) : window;
    const auto* nul = static_cast<const unsigned char*>(std::memchr(bytes, 0, line_feed));
    return {line_feed, nul ? static_cast<std::size_t>(nul - bytes) : line_feed};
}

#if defined(DEZARPLE_SSE2_KERNELS)

// Both vector scans load 96 bytes from the window's start, whatever its size.
static_assert(6 * 16 <= line_scan_reach && 3 * 32 <= line_scan_reach);

// A line almost never holds a 0x00, so one mask of "LF or 0x00" settles most
// lines; the rare NUL gets a second look for the LF. `ends` has bit i set
// where byte i is either (bits past the window are ignored).
inline LineMarks marks_from(const unsigned char* bytes, std::size_t window, std::uint64_t ends_lo,
                            std::uint64_t ends_hi) {
    std::size_t first = window;
    if (ends_lo != 0) {
        first = static_cast<std::size_t>(__builtin_ctzll(ends_lo));
    } else if (ends_hi != 0) {
        first = 64 + static_cast<std::size_t>(__builtin_ctzll(ends_hi));
    }
    if (first >= window) return {window, window};
    if (bytes[first] == '\n') return {first, first};
    const auto* lf = static_cast<const unsigned char*>(std::memchr(bytes + first, '\n', window - first));
    return {lf ? static_cast<std::size_t>(lf - bytes) : window, first};
}

inline std::uint64_t line_ends_sse2(const unsigned char* bytes) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i end = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\n')),
                                     _mm_cmpeq_epi8(v, _mm_setzero_si128()));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(end)));
}

inline LineMarks scan_line_sse2(const unsigned char* bytes, std::size_t window) {
    const std::uint64_t lo = line_ends_sse2(bytes) | line_ends_sse2(bytes + 16) << 16 |
                             line_ends_sse2(bytes + 32) << 32 | line_ends_sse2(bytes + 48) << 48;
    const std::uint64_t hi = line_ends_sse2(bytes + 64) | line_ends_sse2(bytes + 80) << 16;
    return marks_from(bytes, window, lo, hi);
}

#endif

#if defined(__x86_64__)

__attribute__((target("avx2"))) inline std::uint64_t line_ends_avx2(const unsigned char* bytes) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes));
    const __m256i end = _mm256_or_si256(_mm256_cmpeq_epi8(v, _mm256_set1_epi8('\n')),
                                        _mm256_cmpeq_epi8(v, _mm256_setzero_si256()));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm256_movemask_epi8(end)));
}

__attribute__((target("avx2"))) inline LineMarks scan_line_avx2(const unsigned char* bytes,
                                                               std::size_t window) {
    const std::uint64_t lo = line_ends_avx2(bytes) | line_ends_avx2(bytes + 32) << 32;
    return marks_from(bytes, window, lo, line_ends_avx2(bytes + 64));
}

#endif

}  // namespace dezarple::simd
