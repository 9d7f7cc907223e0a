#pragma once
#include <cstdint>

namespace dezarple {

// Set from a line's check field, reduced by each of the line's values with
// wrap-around; a line passes when it is 0 at the end.
using CheckWord = std::uint16_t;

}  // namespace dezarple
