#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace dezarple
