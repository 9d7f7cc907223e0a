#pragma once
#include <cstddef>
#include <string_view>

#include "decode/text_input.hpp"
#include "format/file_stamp.hpp"

namespace dezarple {

enum class StampScanResult {
    complete,       // all seven fields filled, trailing white space consumed
    malformed,      // a field did not match
    ended,          // the input ended before all seven fields were filled
    name_too_long,  // the name runs past FileStamp::max_name_length
};

// Scans "%02d/%02d/%04d %02d:%02d:%02d %s\n" with the C scanners' rules
// straight from the input, stopping at the first character after the white
// space that follows the name. Fields not reached keep their values.
StampScanResult scan_stamp(TextInput& input, FileStamp& stamp);

// The same scan over one line's text alone, which the stamp must fill:
// what stands after its white space makes it malformed, with `end` where
// that starts (else 0).
StampScanResult scan_stamp_line(std::string_view line, FileStamp& stamp, std::size_t& end);

}  // namespace dezarple
