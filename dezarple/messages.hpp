#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace dezarple::messages {

// The start-up text, written on every run before the command line is read.
std::string_view startup_text();

// Written when the command line does not hold exactly one argument. The four
// bytes after "fname " draw an arrow back at it on a code page 437 console.
inline constexpr std::string_view usage_text =
    "\nDEZARPLE fname \x11\xC4\xC4\xD9\nWhere fname is the name of the .ASC file\n";

// The only two arguments that are not file names, each when it is the whole
// command line: the usage text, and the version line, on standard output.
inline constexpr std::string_view help_option = "--help";
inline constexpr std::string_view version_option = "--version";
std::string_view version_text();

// Why the input was not opened when no file has its name and one part of the
// name matches several entries ignoring case (`matches` is never empty).
std::string several_matches(const std::vector<std::string>& matches);

}  // namespace dezarple::messages
