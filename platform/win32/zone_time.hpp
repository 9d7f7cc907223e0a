#pragma once
// For the Windows implementation only: local time in a zone's rules of
// the year in question, which mktime and localtime do not follow there.
#include <windows.h>

#include <cstdint>
#include <optional>

#include "format/date_time.hpp"

namespace dezarple::win32 {

// The same moment with every field in range, out-of-range fields carried
// the way mktime carries them (month 13 is January of the next year, day 0
// the last of the month before).
DateTime normalised(const DateTime& fields);

// The rules of the machine's zone for `year`.
std::optional<TIME_ZONE_INFORMATION> zone_rules(int year);

// Seconds since 1970 (UTC) of a local time, and back, under `zone`.
std::optional<std::int64_t> utc_of_local(const DateTime& local, const TIME_ZONE_INFORMATION& zone);
std::optional<DateTime> local_of_utc(std::int64_t seconds, const TIME_ZONE_INFORMATION& zone);

// The same in the machine's zone, with the rules of the year concerned.
std::optional<std::int64_t> utc_of_local(const DateTime& local);
std::optional<DateTime> local_of_utc(std::int64_t seconds);

}  // namespace dezarple::win32
