#pragma once
#include "common/line_buffer.hpp"
#include "common/line_number.hpp"
#include "mapped_text/byte_map.hpp"
#include "mapped_text/file_stamp.hpp"
#include "platform/text_input.hpp"

namespace dezarple {

// Passes over the title line and scans the stamp line, with the blank lines
// after it. Leaves `line` at 2. Throws Failed when the stamp is incomplete,
// its name too long, or the input ends first.
FileStamp read_title_and_stamp(TextInput& input, LineBuffer& buffer, LineNumber& line);

// Reads and checks the seven map lines. Entries that no pair fills are 0.
// Throws Failed on the first line that fails its check or holds a pair
// without a digit, and when the input ends first.
ByteMap read_map_lines(TextInput& input, LineBuffer& buffer, LineNumber& line);

}  // namespace dezarple
