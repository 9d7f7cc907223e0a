#pragma once
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "format/date_time.hpp"

namespace dezarple {

// What the stamp line carries, read or to be written: the restored file's
// date and time (a DateTime, its part) and its name.
struct FileStamp {
    static constexpr std::size_t max_name_length = 143;

    DateTime date;
    std::string name;
};

// How many digits `n` takes in decimal.
constexpr std::size_t decimal_digits(std::size_t n) { return n < 10 ? 1 : 1 + decimal_digits(n / 10); }

inline constexpr auto max_name_length_digits = [] {
    std::array<char, decimal_digits(FileStamp::max_name_length)> digits{};
    std::size_t n = FileStamp::max_name_length;
    for (std::size_t i = digits.size(); i-- > 0; n /= 10) digits[i] = static_cast<char>('0' + n % 10);
    return digits;
}();

// FileStamp::max_name_length in decimal, for messages put together without
// memory.
inline constexpr std::string_view max_name_length_text{max_name_length_digits.data(), max_name_length_digits.size()};

}  // namespace dezarple
