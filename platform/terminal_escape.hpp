#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace dezarple {

// The bytes as a terminal of unknown character set can show them safely:
// the line feed and printable ASCII as they are, every other byte as \xNN
// (two upper-case hexadecimal digits), and a backslash that stands before
// an "x" as \x5C, so that every "\x" shown starts an escape and the bytes
// can be read back exactly.
std::string escaped_for_terminal(std::string_view bytes);

// How byte `i` of `bytes` is shown by escaped_for_terminal(): its 1 or 4
// characters, written at `out`. Needs no memory, for a report made when
// memory has run out.
inline constexpr std::size_t max_escaped_size = 4;
std::size_t escape_for_terminal(std::string_view bytes, std::size_t i, char* out);

}  // namespace dezarple
