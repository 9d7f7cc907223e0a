// The reader's header: the title, the stamp line and the map lines.
#include "decode/mapped_text_reader.hpp"

#include <cstring>

#include "decode/stamp_scan.hpp"
#include "format/check_word.hpp"
#include "format/failure.hpp"
#include "format/format.hpp"
#include "format/scan.hpp"

namespace dezarple {
namespace {

[[noreturn]] void fail(FailureKind kind, LineNumber line, std::string_view text = {}) {
    throw Failed{line_failure(kind, line, text)};
}

}  // namespace

FileStamp MappedTextReader::read_stamp() {
    LineSpan title;
    if (!input_.read_line(title)) fail(FailureKind::unexpected_end_of_file, format::title_line);
    // A 0x00 ends the text the title shows, not the record that may stand
    // after it: a record cut off there would let the file pass unchecked.
    std::size_t length = title.content;
    if (title.nul) {
        const void* end = std::memchr(title.chars, '\n', LineBuffer::capacity);
        length = end ? static_cast<std::size_t>(static_cast<const unsigned char*>(end) - title.chars)
                     : LineBuffer::capacity;
    }
    title_record_ = read_title_record({reinterpret_cast<const char*>(title.chars), length});
    title.copy_to(buffer_);
    FileStamp stamp;
    switch (scan_stamp(input_, stamp)) {
    case StampScanResult::complete:
        break;
    case StampScanResult::ended:
        fail(FailureKind::unexpected_end_of_file, format::stamp_line);
    case StampScanResult::malformed:
        fail(FailureKind::bad_stamp_line, format::stamp_line);
    case StampScanResult::name_too_long:
        fail(FailureKind::file_name_too_long, format::stamp_line);
    }
    line_ = format::stamp_line;
    return stamp;
}

const ByteMap& MappedTextReader::read_map() {
    map_ = {};
    std::uint8_t position = 0;
    for (int i = 0; i < format::map_line_count; ++i) {
        if (!input_.read_line(buffer_)) fail(FailureKind::unexpected_end_of_file, line_ + 1);
        ++line_;
        std::uint32_t field = 0;
        scan_hex(buffer_.bytes.data(), buffer_.length, 0, format::check_field_digits, field);
        auto check = static_cast<CheckWord>(field);
        const std::size_t content = buffer_.content_length();
        for (std::size_t at = format::payload_start; at < content; at += format::map_pair_digits) {
            std::uint32_t value = 0;
            if (!scan_hex(buffer_.bytes.data(), buffer_.length, at, format::map_pair_digits, value)) {
                fail(FailureKind::bad_map_entry, line_, buffer_.text());
            }
            map_[position++] = static_cast<std::uint8_t>(value);
            check = static_cast<CheckWord>(check - value);
        }
        if (check != 0) throw Failed{parity_failure(check, line_, buffer_.text())};
    }
    return map_;
}

}  // namespace dezarple
