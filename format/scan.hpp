#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace dezarple {

// White space as the C library's scanners know it.
constexpr bool is_scan_space(unsigned c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Value of a hexadecimal digit of either case, or -1.
constexpr int hex_digit_value(unsigned c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

// hex_digit_value() of every byte, for scans that take several at a time.
inline constexpr auto hex_digit_values = [] {
    std::array<signed char, 256> values{};
    for (unsigned c = 0; c < 256; ++c) values[c] = static_cast<signed char>(hex_digit_value(c));
    return values;
}();

// Scans white space, then at most `max_digits` hexadecimal digits, from
// `text[pos]` on; the text ends at `length` (or at a 0x00 before it, which is
// neither space nor digit). No sign and no "0x" prefix are taken. Returns
// false, with `value` untouched, when no digit follows the white space.
inline bool scan_hex(const unsigned char* text, std::size_t length, std::size_t pos, int max_digits,
                     std::uint32_t& value) {
    while (pos < length && is_scan_space(text[pos])) ++pos;
    std::uint32_t result = 0;
    int digits = 0;
    for (int d; digits < max_digits && pos < length && (d = hex_digit_value(text[pos])) >= 0;
         ++digits, ++pos) {
        result = result * 16 + static_cast<std::uint32_t>(d);
    }
    if (digits == 0) return false;
    value = result;
    return true;
}

}  // namespace dezarple
