#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dezarple {

// What the stamp line carries: the restored file's date, time and name.
struct FileStamp {
    static constexpr std::size_t max_name_length = 143;

    std::int16_t month = 0;
    std::int16_t day = 0;
    std::int16_t year = 0;
    std::int16_t hour = 0;
    std::int16_t minute = 0;
    std::int16_t second = 0;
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
