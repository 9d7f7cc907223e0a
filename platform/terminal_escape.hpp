#pragma once
#include <string>
#include <string_view>

namespace dezarple {

// The bytes as a terminal of unknown character set can show them safely:
// the line feed and printable ASCII as they are, every other byte as \xNN
// (two upper-case hexadecimal digits), and a backslash that stands before
// an "x" as \x5C, so that every "\x" shown starts an escape and the bytes
// can be read back exactly.
std::string escaped_for_terminal(std::string_view bytes);

}  // namespace dezarple
