// The CRC-32 from zlib, which every system's package has; on processors
// with carry-less multiplication the bulk of a long piece is folded here
// first, and zlib still gives the final word.
#include <zlib.h>

#include <algorithm>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define DEZARPLE_CRC32_FOLDING 1
#endif

#include "format/crc32.hpp"
#include "format/file_record.hpp"

namespace dezarple {
namespace {

// zlib counts lengths in its own types, 32 bits wide on some systems.
constexpr std::size_t crc_step = std::size_t{1} << 30;

std::uint32_t zlib_crc32(std::uint32_t crc, std::span<const unsigned char> bytes) {
    uLong sum = crc;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), crc_step);
        sum = crc32(sum, bytes.data(), static_cast<uInt>(n));
        bytes = bytes.subspan(n);
    }
    return static_cast<std::uint32_t>(sum);
}

#ifdef DEZARPLE_CRC32_FOLDING

// Eight lanes of 16 bytes, each carried 128 bytes on per step: enough
// independent multiplies to hide their latency.
constexpr std::size_t fold_lanes = 8;
constexpr std::size_t fold_block = fold_lanes * 16;

// x^(1024+32) and x^(1024-32) modulo the CRC's polynomial, bit-reflected
// and shifted one place, as the reflected carry-less product wants them:
// multiplying a lane's low and high halves by these moves it 1024 bits on.
constexpr long long fold_low = 0x1e88ef372;
constexpr long long fold_high = 0x14a7fe880;

// The same for a lane moved 128 bits on, onto the lane after it.
constexpr long long fold_next_low = 0x1751997d0;
constexpr long long fold_next_high = 0x0ccaa009e;

[[gnu::target("pclmul,sse2")]] inline __m128i fold_onto(__m128i lane, __m128i by, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, by, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, by, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

[[gnu::target("pclmul,sse2")]] inline __m128i fold_lane(__m128i lane, __m128i by, const unsigned char* next) {
    return fold_onto(lane, by, _mm_loadu_si128(reinterpret_cast<const __m128i*>(next)));
}

// Folds `lanes` one after another into the last, then the rest 16 bytes
// at a time: zlib, byte by byte, takes only the last lane and fewer than
// 16 bytes after it, where it took eight lanes and up to 127 bytes.
[[gnu::target("pclmul,sse2")]] std::uint32_t lanes_crc32(const __m128i* lanes, std::size_t count,
                                                         const unsigned char* at, std::size_t left) {
    const __m128i by = _mm_set_epi64x(fold_next_high, fold_next_low);
    __m128i lane = lanes[0];
    for (std::size_t i = 1; i < count; ++i) lane = fold_onto(lane, by, lanes[i]);
    for (; left >= 16; at += 16, left -= 16) lane = fold_lane(lane, by, at);
    alignas(16) unsigned char lane_bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(lane_bytes), lane);
    // zlib complements on the way in and out: from 0xFFFFFFFF its register
    // starts at zero, as the lane needs.
    return zlib_crc32(zlib_crc32(0xFFFFFFFFu, lane_bytes), {at, left});
}

// A piece too short for the eight lanes, as one.
constexpr std::size_t one_lane_least = 32;
[[gnu::target("pclmul,sse2")]] std::uint32_t one_lane_crc32(std::uint32_t crc, std::span<const unsigned char> bytes) {
    // zlib's register starts as the complement of the CRC so far.
    const __m128i lane = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data())),
                                       _mm_cvtsi32_si128(static_cast<int>(~crc)));
    return lanes_crc32(&lane, 1, bytes.data() + 16, bytes.size() - 16);
}

// Folds every whole block but the last into the lanes; the lanes are then
// 128 bytes with the same remainder as all that came before them, so the
// CRC of the lanes, from a register of zero, followed by the rest, is the
// CRC of the whole.
[[gnu::target("pclmul,sse2")]] std::uint32_t folded_crc32(std::uint32_t crc, std::span<const unsigned char> bytes) {
    if (bytes.size() < one_lane_least) return zlib_crc32(crc, bytes);
    if (bytes.size() < 2 * fold_block) return one_lane_crc32(crc, bytes);
    const unsigned char* at = bytes.data();
    std::size_t left = bytes.size();
    __m128i lanes[fold_lanes];
    for (std::size_t i = 0; i < fold_lanes; ++i) {
        lanes[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    }
    // zlib's register starts as the complement of the CRC so far.
    lanes[0] = _mm_xor_si128(lanes[0], _mm_cvtsi32_si128(static_cast<int>(~crc)));
    at += fold_block;
    left -= fold_block;
    const __m128i by = _mm_set_epi64x(fold_high, fold_low);
    while (left >= fold_block) {
        for (std::size_t i = 0; i < fold_lanes; ++i) lanes[i] = fold_lane(lanes[i], by, at + 16 * i);
        at += fold_block;
        left -= fold_block;
    }
    return lanes_crc32(lanes, fold_lanes, at, left);
}

[[gnu::target("vpclmulqdq,avx2")]] inline __m256i fold_lanes_wide(__m256i lanes, __m256i by,
                                                                  const unsigned char* next) {
    const __m256i low = _mm256_clmulepi64_epi128(lanes, by, 0x00);
    const __m256i high = _mm256_clmulepi64_epi128(lanes, by, 0x11);
    return _mm256_xor_si256(_mm256_xor_si256(low, high), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(next)));
}

// The same folding two lanes to a vector: the lanes, and so the sums, are
// those of folded_crc32().
[[gnu::target("vpclmulqdq,avx2,pclmul")]] std::uint32_t wide_folded_crc32(std::uint32_t crc,
                                                                         std::span<const unsigned char> bytes) {
    if (bytes.size() < one_lane_least) return zlib_crc32(crc, bytes);
    if (bytes.size() < 2 * fold_block) return one_lane_crc32(crc, bytes);
    constexpr std::size_t vectors = fold_lanes / 2;
    const unsigned char* at = bytes.data();
    std::size_t left = bytes.size();
    __m256i lanes[vectors];
    for (std::size_t i = 0; i < vectors; ++i) {
        lanes[i] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32 * i));
    }
    lanes[0] = _mm256_xor_si256(lanes[0], _mm256_zextsi128_si256(_mm_cvtsi32_si128(static_cast<int>(~crc))));
    at += fold_block;
    left -= fold_block;
    const __m256i by = _mm256_set_epi64x(fold_high, fold_low, fold_high, fold_low);
    while (left >= fold_block) {
        for (std::size_t i = 0; i < vectors; ++i) lanes[i] = fold_lanes_wide(lanes[i], by, at + 32 * i);
        at += fold_block;
        left -= fold_block;
    }
    __m128i narrow[fold_lanes];
    for (std::size_t i = 0; i < vectors; ++i) {
        narrow[2 * i] = _mm256_castsi256_si128(lanes[i]);
        narrow[2 * i + 1] = _mm256_extracti128_si256(lanes[i], 1);
    }
    return lanes_crc32(narrow, fold_lanes, at, left);
}

bool processor_folds() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse2");
}

bool processor_folds_wide() {
    __builtin_cpu_init();
    return processor_folds() && __builtin_cpu_supports("vpclmulqdq") && __builtin_cpu_supports("avx2");
}

#endif

}  // namespace

bool crc32_runs(Crc32Way way) {
#ifdef DEZARPLE_CRC32_FOLDING
    static const bool folds = processor_folds();
    static const bool folds_wide = processor_folds_wide();
    switch (way) {
        case Crc32Way::zlib:
            return true;
        case Crc32Way::folding:
            return folds;
        case Crc32Way::wide_folding:
            return folds_wide;
    }
    return false;
#else
    return way == Crc32Way::zlib;
#endif
}

std::uint32_t crc32_of(std::uint32_t crc, std::span<const unsigned char> bytes, Crc32Way way) {
#ifdef DEZARPLE_CRC32_FOLDING
    if (way == Crc32Way::wide_folding && crc32_runs(way)) return wide_folded_crc32(crc, bytes);
    if (way == Crc32Way::folding && crc32_runs(way)) return folded_crc32(crc, bytes);
#else
    (void)way;
#endif
    return zlib_crc32(crc, bytes);
}

std::uint32_t crc32_of(std::uint32_t crc, std::span<const unsigned char> bytes) {
    static const Crc32Way fastest = crc32_runs(Crc32Way::wide_folding) ? Crc32Way::wide_folding
                                    : crc32_runs(Crc32Way::folding)    ? Crc32Way::folding
                                                                       : Crc32Way::zlib;
    return crc32_of(crc, bytes, fastest);
}

}  // namespace dezarple
