#include "encode/code_marks.hpp"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace dezarple {
namespace {

#if defined(__x86_64__)

__attribute__((target("avx2"))) void mark_avx2(const unsigned char* bytes, std::size_t size,
                                               const CodeMarks::Lookup& two, const CodeMarks::Lookup& none,
                                               std::uint64_t* two_words, std::uint64_t* none_words) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i bits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8,
                                          16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    for (std::size_t at = 0; at < size; at += 64) {
        std::uint64_t two_mask = 0, none_mask = 0;
        for (unsigned half = 0; half < 2; ++half) {
            const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes + at + 32 * half));
            const __m256i low = _mm256_and_si256(v, nibble);
            const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble);
            const __m256i high_bit = _mm256_shuffle_epi8(bits, high);
            two_mask |= std::uint64_t{byte_set_bits(v, low, high_bit, two)} << (32 * half);
            none_mask |= std::uint64_t{byte_set_bits(v, low, high_bit, none)} << (32 * half);
        }
        if (size - at < 64) {
            const std::uint64_t kept = (std::uint64_t{1} << (size - at)) - 1;
            two_mask &= kept;
            none_mask &= kept;
        }
        two_words[at / 64] = two_mask;
        none_words[at / 64] = none_mask;
    }
}

#endif


}  // namespace

const std::array<std::array<unsigned char, 16>, 256> CodeMarks::eight_fit = [] {
    std::array<std::array<unsigned char, 16>, 256> fit{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (unsigned left = 0; left < 16; ++left) {
            unsigned codes = 0, used = 0;
            while (codes < 8 && used + 1 + (bits >> codes & 1) <= left) used += 1 + (bits >> codes++ & 1);
            fit[bits][left] = static_cast<unsigned char>(codes);
        }
    }
    return fit;
}();

CodeMarks::CodeMarks(const ByteSet& two, const ByteSet& none, std::size_t capacity)
    : two_lookup_(byte_set_lookup([&](unsigned b) { return two[b]; })),
      none_lookup_(byte_set_lookup([&](unsigned b) { return none[b]; })),
      // Two words past the last, so that a window may start anywhere in it.
      two_(capacity / 64 + 3),
      none_(capacity / 64 + 3) {}

void CodeMarks::mark(const unsigned char* bytes, std::size_t from, std::size_t size) {
#if defined(__x86_64__)
    mark_avx2(bytes + from, size, two_lookup_, none_lookup_, two_.data() + from / 64, none_.data() + from / 64);
#else
    (void)bytes;
    (void)from;
    (void)size;
#endif
}

}  // namespace dezarple
