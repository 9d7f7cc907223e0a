#pragma once
// The CRC-32 of gzip and zip for the page, which has no zlib to link: the
// same sums as zlib gives the programs (tests/unit compares them). Eight
// bytes at a time from eight tables, so that the eight lookups do not wait
// on one another; joined by multiplying the first part's sum by x to the
// power of the second part's length in bits, modulo the polynomial.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace dezarple::portable {
namespace detail {

// Bit-reflected, as the CRC is: bit 31 holds x^0.
constexpr std::uint32_t polynomial = 0xEDB88320;
constexpr std::uint32_t one = 0x80000000;

// Row k gives a byte's change of the sum with k zero bytes after it.
constexpr std::array<std::array<std::uint32_t, 256>, 8> byte_tables() {
    std::array<std::array<std::uint32_t, 256>, 8> tables{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int k = 0; k < 8; ++k) c = c & 1 ? polynomial ^ (c >> 1) : c >> 1;
        tables[0][b] = c;
    }
    for (std::size_t k = 1; k < 8; ++k) {
        for (std::size_t b = 0; b < 256; ++b) {
            const std::uint32_t c = tables[k - 1][b];
            tables[k][b] = tables[0][c & 0xFF] ^ (c >> 8);
        }
    }
    return tables;
}
inline constexpr auto tables = byte_tables();

// a times b modulo the polynomial.
constexpr std::uint32_t times(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    for (std::uint32_t bit = one; bit != 0 && a != 0; bit >>= 1) {
        if (a & bit) {
            product ^= b;
            a ^= bit;
        }
        b = b & 1 ? (b >> 1) ^ polynomial : b >> 1;
    }
    return product;
}

// Entry n: x^(2^n) modulo the polynomial.
constexpr std::array<std::uint32_t, 64> powers_of_two() {
    std::array<std::uint32_t, 64> powers{};
    std::uint32_t p = one >> 1;  // x
    for (auto& power : powers) {
        power = p;
        p = times(p, p);
    }
    return powers;
}
inline constexpr auto powers = powers_of_two();

}  // namespace detail

inline std::uint32_t crc32_of(std::uint32_t crc, std::span<const unsigned char> bytes) {
    const auto& t = detail::tables;
    std::uint32_t c = ~crc;
    const unsigned char* at = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 8; left -= 8, at += 8) {
        const std::uint32_t low = c ^ (std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
                                       std::uint32_t{at[3]} << 24);
        c = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
            t[3][at[4]] ^ t[2][at[5]] ^ t[1][at[6]] ^ t[0][at[7]];
    }
    for (; left > 0; --left, ++at) c = t[0][(c ^ *at) & 0xFF] ^ (c >> 8);
    return ~c;
}

inline std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
    // x^(8 * second_size): the bits of the size pick the powers x^(2^(n+3)).
    std::uint32_t shift = detail::one;
    for (std::size_t n = 3; second_size != 0; ++n, second_size >>= 1) {
        if (second_size & 1) shift = detail::times(detail::powers[n], shift);
    }
    return detail::times(shift, first) ^ second;
}

}  // namespace dezarple::portable
