#pragma once
#include <optional>

#include "encode/code_table.hpp"

namespace dezarple::testing {

// What choose_codes() chose when it sorted the bytes for each candidate
// escape: the reference for the planner that sorts them once.
std::optional<CodeTable> choose_codes_by_sorting(const ByteStats& stats, CodeRange range);

}  // namespace dezarple::testing
