#pragma once
#include <span>
#include <string_view>

#include "common/console.hpp"

namespace dezarple {

// One whole run of the program on its arguments (the program name not
// included), in the current directory. Returns the exit status: 0 for a
// complete run, 1 for a usage error, an input that cannot be opened or read,
// a failed check or a restored file that cannot be written, 255 when the
// restored file cannot be dated.
int run(std::span<const std::string_view> arguments, Console& console);

}  // namespace dezarple
