#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "encode/code_table.hpp"
#include "format/date_time.hpp"
#include "format/file_stamp.hpp"

namespace dezarple {

// What the stamp line of an encoded file carries, and the code characters
// its data lines may use.
struct EncodeSettings {
    FileStamp stamp;  // its name must be one the decoder can carry
    // The name is UTF-8, and the title's record says so (FileRecord).
    bool utf8_name = false;
    CodeRange codes = CodeRange::printable_where_possible;
};

// Why the decoder could not restore a file under `name` exactly as given
// (empty, white space or control characters, longer than
// FileStamp::max_name_length, a drive or directory part it would drop, "."
// or ".."); empty when it can.
std::optional<std::string> stored_name_refusal(std::string_view name);

// Why the fields would not scan back from the stamp line as written (a
// negative field, or one wider than its place); empty when they would.
// The calendar is not checked, so that odd dates can still be made.
std::optional<std::string> stamp_fields_refusal(const DateTime& date);

}  // namespace dezarple
