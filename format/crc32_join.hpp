#pragma once
// Joining CRC-32s taken apart. The CRC is linear: the sum of two parts is
// the first part's sum carried past the second's length, which multiplies
// it by x to the power of that length in bits, modulo the polynomial, plus
// the second's sum. Working out the factor for a length takes a
// multiplication for each bit of it; using it takes one, so a thread that
// takes a piece's sum can work out its factor too, and the thread that
// joins the pieces in order pays for one multiplication each.
#include <array>
#include <cstddef>
#include <cstdint>

namespace dezarple {
namespace crc32_detail {

// Bit-reflected, as the CRC is: bit 31 holds x^0.
inline constexpr std::uint32_t polynomial = 0xEDB88320;
inline constexpr std::uint32_t one = 0x80000000;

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

// Entry n: x^(2^n) modulo the polynomial, far enough for a length in bits
// of any 64-bit count of bytes.
constexpr std::array<std::uint32_t, 67> powers_of_two() {
    std::array<std::uint32_t, 67> powers{};
    std::uint32_t p = one >> 1;  // x
    for (auto& power : powers) {
        power = p;
        p = times(p, p);
    }
    return powers;
}
inline constexpr auto powers = powers_of_two();

}  // namespace crc32_detail

// What carries a CRC-32 past `length` bytes: x^(8 * length) modulo the
// polynomial. The bits of the length pick the powers x^(2^(n+3)).
constexpr std::uint32_t crc32_carry(std::uint64_t length) {
    std::uint32_t factor = crc32_detail::one;
    for (std::size_t n = 3; length != 0; ++n, length >>= 1) {
        if (length & 1) factor = crc32_detail::times(crc32_detail::powers[n], factor);
    }
    return factor;
}

// The CRC-32 of bytes whose first part has `first` and whose second part
// has `second`, where `carry` is crc32_carry() of the second's length.
constexpr std::uint32_t crc32_joined_by(std::uint32_t first, std::uint32_t second, std::uint32_t carry) {
    return crc32_detail::times(carry, first) ^ second;
}

// The same, from the second part's length: pieces checked apart, in order.
constexpr std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
    return crc32_joined_by(first, second, crc32_carry(second_size));
}

}  // namespace dezarple
