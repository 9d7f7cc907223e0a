#pragma once
// The CRC-32 of gzip and zip for the page, which has no zlib to link: the
// same sums as zlib gives the programs (tests/unit compares them). Sixteen
// bytes at a time from sixteen tables, so that the lookups do not wait on
// one another.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/crc32_join.hpp"

namespace dezarple::portable {
namespace detail {

using crc32_detail::polynomial;

// Row k gives a byte's change of the sum with k zero bytes after it.
constexpr std::array<std::array<std::uint32_t, 256>, 16> byte_tables() {
    std::array<std::array<std::uint32_t, 256>, 16> tables{};
    for (std::uint32_t b = 0; b < 256; ++b) {
        std::uint32_t c = b;
        for (int k = 0; k < 8; ++k) c = c & 1 ? polynomial ^ (c >> 1) : c >> 1;
        tables[0][b] = c;
    }
    for (std::size_t k = 1; k < 16; ++k) {
        for (std::size_t b = 0; b < 256; ++b) {
            const std::uint32_t c = tables[k - 1][b];
            tables[k][b] = tables[0][c & 0xFF] ^ (c >> 8);
        }
    }
    return tables;
}
inline constexpr auto tables = byte_tables();

}  // namespace detail

inline std::uint32_t crc32_of(std::uint32_t crc, std::span<const unsigned char> bytes) {
    const auto& t = detail::tables;
    std::uint32_t c = ~crc;
    const unsigned char* at = bytes.data();
    std::size_t left = bytes.size();
    for (; left >= 16; left -= 16, at += 16) {
        const std::uint32_t low = c ^ (std::uint32_t{at[0]} | std::uint32_t{at[1]} << 8 | std::uint32_t{at[2]} << 16 |
                                       std::uint32_t{at[3]} << 24);
        c = t[15][low & 0xFF] ^ t[14][(low >> 8) & 0xFF] ^ t[13][(low >> 16) & 0xFF] ^ t[12][low >> 24] ^
            t[11][at[4]] ^ t[10][at[5]] ^ t[9][at[6]] ^ t[8][at[7]] ^ t[7][at[8]] ^ t[6][at[9]] ^ t[5][at[10]] ^
            t[4][at[11]] ^ t[3][at[12]] ^ t[2][at[13]] ^ t[1][at[14]] ^ t[0][at[15]];
    }
    for (; left > 0; --left, ++at) c = t[0][(c ^ *at) & 0xFF] ^ (c >> 8);
    return ~c;
}

}  // namespace dezarple::portable
