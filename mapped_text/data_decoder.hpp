#pragma once
#include "common/line_buffer.hpp"
#include "common/line_number.hpp"
#include "common/output_buffer.hpp"
#include "mapped_text/byte_map.hpp"
#include "platform/text_input.hpp"

namespace dezarple {

// Decodes every remaining line into `out`, checking each after its bytes
// were handed on. Returns at the end of the input. A failed check or a
// meaningless escape throws Failed with the line, which `buffer` then holds;
// the bytes decoded before the fault have been handed to `out` then, and a
// failure to write them is thrown instead, having come first. Lines are decoded where they lie in the input's block, with
// the vector instructions of the input's level.
//
// With workers, and an input whose source can be read anywhere, the lines
// are decoded a stretch of the input at a time on the workers, to the same
// bytes, reports and line numbers; where they cannot be set up, for want of
// threads or of memory, on the caller's thread alone. What the source throws
// in a worker is thrown here.
struct DecodeThreads {
    unsigned workers = 0;     // threads besides the caller's
    std::size_t stretch = 0;  // bytes of the input each one takes at a time
};
void decode_data_lines(TextInput& input, const ByteMap& map, LineBuffer& buffer, LineNumber& line,
                       OutputBuffer& out, DecodeThreads threads = {});

}  // namespace dezarple
