#pragma once
// A set of byte values, looked up 32 bytes at a time with AVX2: each byte's
// low nibble picks a row of bits by a shuffle, its high nibble one bit of
// that row. The writer's marks and its line filler both find bytes so.
#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dezarple {

// For each value of the low nibble, the bits of the high nibbles 0 to 7
// and 8 to 15 whose byte is in the set, twice over for the two lanes.
struct ByteSetLookup {
    std::array<unsigned char, 32> low_high{};
    std::array<unsigned char, 32> high_high{};
};

// The lookup of the bytes `b` for which `in(b)` holds.
template <typename In>
ByteSetLookup byte_set_lookup(In in) {
    ByteSetLookup lookup;
    for (unsigned b = 0; b < 256; ++b) {
        if (!in(b)) continue;
        const unsigned low = b & 0xF, high = b >> 4;
        auto& table = high < 8 ? lookup.low_high : lookup.high_high;
        table[low] = static_cast<unsigned char>(table[low] | 1u << (high & 7));
        table[low + 16] = table[low];
    }
    return lookup;
}

#if defined(__x86_64__)

// Bit i set where byte i of `bytes` is in the set; `low` holds their low
// nibbles, `high_bit` the bit that their high nibble, modulo 8, picks.
[[gnu::target("avx2")]] inline std::uint32_t byte_set_bits(__m256i bytes, __m256i low, __m256i high_bit,
                                                           const ByteSetLookup& lookup) {
    const __m256i low_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lookup.low_high.data()));
    const __m256i high_high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lookup.high_high.data()));
    const __m256i rows =
        _mm256_blendv_epi8(_mm256_shuffle_epi8(low_high, low), _mm256_shuffle_epi8(high_high, low), bytes);
    const __m256i hit = _mm256_cmpeq_epi8(_mm256_and_si256(rows, high_bit), high_bit);
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(hit));
}

#endif

}  // namespace dezarple
