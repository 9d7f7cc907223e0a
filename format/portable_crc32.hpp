#pragma once
// The CRC-32 of gzip and zip for the page, which has no zlib to link: the
// same sums as zlib gives the programs (tests/unit compares them). A byte
// at a time from a table, and joined by carrying the first part's sum past
// the second's length, as zlib does.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dezarple::portable {
namespace detail {

constexpr std::uint32_t polynomial = 0xEDB88320;

constexpr std::array<std::uint32_t, 256> byte_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int k = 0; k < 8; ++k) c = c & 1 ? polynomial ^ (c >> 1) : c >> 1;
        table[b] = c;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> table = byte_table();

// The sum's change over a run of zero bits, as a matrix over GF(2) applied
// to the sum: squared for each bit of the length.
using Matrix = std::array<std::uint32_t, 32>;

inline std::uint32_t times(const Matrix& m, std::uint32_t v) {
    std::uint32_t out = 0;
    for (std::size_t i = 0; v != 0; ++i, v >>= 1) {
        if (v & 1) out ^= m[i];
    }
    return out;
}

inline Matrix squared(const Matrix& m) {
    Matrix out{};
    for (std::size_t i = 0; i < 32; ++i) out[i] = times(m, m[i]);
    return out;
}

}  // namespace detail

inline std::uint32_t crc32_of(std::uint32_t crc, std::span<const unsigned char> bytes) {
    std::uint32_t c = ~crc;
    for (const unsigned char b : bytes) c = detail::table[(c ^ b) & 0xFF] ^ (c >> 8);
    return ~c;
}

inline std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
    // One zero bit.
    detail::Matrix odd{};
    odd[0] = detail::polynomial;
    for (std::size_t i = 1; i < 32; ++i) odd[i] = std::uint32_t{1} << (i - 1);
    detail::Matrix even = detail::squared(odd);  // two zero bits
    odd = detail::squared(even);  // four
    // Then a byte, two bytes, four... for each bit of the length.
    std::uint32_t sum = first;
    do {
        even = detail::squared(odd);
        if (second_size & 1) sum = detail::times(even, sum);
        second_size >>= 1;
        if (second_size == 0) break;
        odd = detail::squared(even);
        if (second_size & 1) sum = detail::times(odd, sum);
        second_size >>= 1;
    } while (second_size != 0);
    return sum ^ second;
}

}  // namespace dezarple::portable
