#pragma once
#include <array>
#include <cstddef>
#include <string_view>

#include "format/line_number.hpp"
#include "restore/restore_sequence.hpp"

namespace dezarple {

// A byte zarple never writes, where the text-mode rules let it cut a data
// line short or end the text: its line and its words, after "INPUT: line N: ".
struct StrayControl {
    LineNumber line = 0;
    std::string_view words;
};

struct StrayControls {
    std::array<StrayControl, 2> found{};
    std::size_t count = 0;
};

// What zarple -d and -t warn of in a restore's data lines, in their words,
// and the page with them. Without a record, a 0x00 in the last line read,
// or a 0x1A with only white space after it, is no warning.
inline StrayControls stray_controls(const RestoreOutcome& outcome) {
    const bool recorded = outcome.record.kind != TitleRecord::Kind::none;
    const DataLinesEnd& data = outcome.data;
    StrayControls stray;
    if (data.first_nul != 0 && (recorded || data.first_nul < outcome.lines)) {
        stray.found[stray.count++] = {data.first_nul, "a 0x00 cuts the line short; zarple never writes one"};
    }
    if (data.end_of_text != 0 && (recorded || data.text_after_end)) {
        stray.found[stray.count++] = {data.end_of_text, "a 0x1A ends the text there; zarple never writes one"};
    }
    return stray;
}

}  // namespace dezarple
