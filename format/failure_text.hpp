#pragma once
#include <array>
#include <cstddef>
#include <string_view>

#include "format/failure.hpp"

namespace dezarple {

// Room for what describe_line_fault() writes: a line's number and its
// fault, with a stored name of up to shown_name_limit characters.
inline constexpr std::size_t shown_name_limit = 160;
using FaultText = std::array<char, 256>;

// How a fault of the mapped-text file at its line is put in words, after
// "INPUT: ": "line 12: parity error, residual 3", "line 2: unsafe stored
// name "NAME"" (`stored`, its control characters shown as '?' and cut to
// shown_name_limit). The one wording of zarple and the page; written into
// `into`, with no memory of its own. `failure` must be a line fault.
std::string_view describe_line_fault(const Failure& failure, std::string_view stored, FaultText& into);

// How a line that transport changed, mended where its check then passes,
// is put in words after "INPUT: line N: "; zarple -v and the page say it
// alike.
inline constexpr std::string_view repair_words = "blanks at the line's end removed; its check then passes";

}  // namespace dezarple
