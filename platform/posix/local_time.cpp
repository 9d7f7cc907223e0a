#include "platform/local_time.hpp"

namespace dezarple {

std::optional<DateTime> local_time_of(std::time_t moment) {
    std::tm fields{};
    if (::localtime_r(&moment, &fields) == nullptr) return std::nullopt;
    return DateTime{fields.tm_mon + 1, fields.tm_mday, fields.tm_year + 1900,
                     fields.tm_hour, fields.tm_min,     fields.tm_sec};
}

std::time_t now() { return std::time(nullptr); }

}  // namespace dezarple
