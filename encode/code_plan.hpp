#pragma once
#include <cstdint>
#include <vector>

#include "encode/code_table.hpp"
#include "format/format.hpp"

namespace dezarple {

// What the planner decides for a source, before any slot is filled: which
// bytes get a code character of their own and which an escape pair, the
// escape, and the byte coded as a blank. table_for() makes the map of it,
// so that a planner (the tests keep a slow one as a reference) decides only
// this.
struct CodePlan {
    static constexpr unsigned blank = 0x20;
    // Entry 0x20 is also reached by the escape and this character, which is
    // how the byte coded as a blank ends a line.
    static constexpr unsigned blank_by_escape = blank + format::escape_bias;

    bool printable = false;  // code characters 0x20 to 0x7E only
    bool has_escape = true;
    unsigned escape = 0;
    std::vector<unsigned> one_char;  // bytes with a code character of their own
    std::vector<unsigned> two_char;  // bytes reached by the escape and one more
    bool escape_has_slot = false;    // the escape byte needs no escape-and-blank pair
    unsigned blank_byte = 0;         // the byte coded as a blank
    std::uint64_t extra = 0;         // characters beyond one per byte
};

// The map and codes of `plan`: each byte in the slot of its own value where
// it can be, so that text stays readable, the rest in order.
CodeTable table_for(const CodePlan& plan);

}  // namespace dezarple
