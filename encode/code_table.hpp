#pragma once
#include <array>
#include <cstdint>
#include <optional>

#include "encode/byte_stats.hpp"
#include "format/byte_map.hpp"
#include "format/names.hpp"

namespace dezarple {

// The characters that stand for one byte on a data line.
struct Code {
    std::uint8_t length = 0;  // 0: the byte has no code
    std::array<unsigned char, 2> chars{};

    bool ends_in_blank() const { return length > 0 && chars[length - 1] == ' '; }
};

// The map that the header carries and the code it gives each byte.
struct CodeTable {
    ByteMap map;
    bool has_escape = true;  // false: every byte has a one-character code
    std::array<Code, 256> codes{};
    // The code a byte takes as the last on a line: its own unless that ends
    // in a blank, then another one, or none (length 0).
    std::array<Code, 256> line_end{};
};

// Characters a data line may hold: printable ASCII and 0x80 to 0xFF.
constexpr bool is_code_character(unsigned c) {
    return c <= 0xFF && !is_control_character(static_cast<unsigned char>(c));
}

// The code characters that pass a channel made for 7-bit text.
constexpr bool is_printable_code_character(unsigned c) { return c >= 0x20 && c <= 0x7E; }

// Which code characters a map may use.
enum class CodeRange {
    // 0x20 to 0x7E whenever every byte of the source can be reached with
    // them, each byte from 0x21 to 0x7E (and the blank) coded as itself;
    // otherwise as `any`.
    printable_where_possible,
    // Whatever gives the smallest file.
    any,
};

// Chooses the escape character and the map from the source's bytes: the most
// frequent bytes get one-character codes, so that the data lines are as short
// as `range` allows, and every line can end in a character other than a
// blank. With printable characters a source comes out that way when it holds
// at most 126 byte values, or 127 of which one from 0x41 to 0x7E never runs
// longer than 36 and does not end the source. An escape whose runs fill a
// line (37, before a one-character code other than the blank) is taken only
// where no other can be. Empty when no choice allows it at all (a source
// that holds all 256 values and long runs of every value that could be the
// escape character).
std::optional<CodeTable> choose_codes(const ByteStats& stats,
                                      CodeRange range = CodeRange::printable_where_possible);

}  // namespace dezarple
