/*
 * Hands the conversion to the zone code and takes the present moment from the C library.
 */
#include "platform/local_time.hpp"

#include "platform/win32/zone_time.hpp"

namespace dezarple {

std::optional<DateTime> local_time_of(std::time_t moment) { return win32::local_of_utc(moment); }

std::time_t now() { return std::time(nullptr); }

}  // namespace dezarple
