#pragma once
#include <string_view>

namespace dezarple::messages {

// The start-up text, written on every run before the command line is read.
std::string_view startup_text();

// Written when the command line does not hold exactly one argument. The four
// bytes after "fname " draw an arrow back at it on a code page 437 console.
inline constexpr std::string_view usage_text =
    "\nDEZARPLE fname \x11\xC4\xC4\xD9\nWhere fname is the name of the .ASC file\n";

}  // namespace dezarple::messages
