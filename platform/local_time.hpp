#pragma once
#include <ctime>
#include <optional>

namespace dezarple {

// A moment as the local clock shows it: month 1-12, day 1-31, full year.
struct LocalTime {
    int month = 1, day = 1, year = 1970, hour = 0, minute = 0, second = 0;
};

// Empty when the moment has no local time (far out of range).
std::optional<LocalTime> local_time_of(std::time_t moment);

std::time_t now();

}  // namespace dezarple
