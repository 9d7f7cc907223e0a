#pragma once
#include <ctime>
#include <optional>

#include "format/date_time.hpp"

namespace dezarple {

// The moment as the local clock shows it; empty when it has no local time
// (far out of range).
std::optional<DateTime> local_time_of(std::time_t moment);

std::time_t now();

}  // namespace dezarple
