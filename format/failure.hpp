#pragma once
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <string_view>

#include "format/check_word.hpp"
#include "format/line_buffer.hpp"
#include "format/line_number.hpp"

namespace dezarple {

// What failed. The core says which; only a program's face puts it in words
// and turns it into an exit status.
enum class FailureKind {
    // Faults of the mapped-text file, each at a line.
    parity_error,            // the line's CheckWord was not 0 at its end: `residual`
    bad_escape_code,         // an escape the format gives no meaning
    bad_map_entry,           // a map pair without a digit
    bad_stamp_line,          // a stamp field that does not match
    file_name_too_long,      // a stored name past FileStamp::max_name_length
    unexpected_end_of_file,  // the input ended where `line` was due
    unsafe_file_name,        // the stored name gives no name in the current directory
    // The title's record against what the data lines gave, at the line
    // where they ended (the stamp line, the title).
    record_bytes_missing,  // `bytes` fewer than recorded
    record_bytes_over,     // `bytes` more than recorded
    record_crc_failed,     // the size matches, the CRC-32 does not
    record_stamp_failed,   // the stamp line's check does not match
    record_damaged,        // the title holds the record's opening, but no record
    // Reading the input, which the failure does not name: its face knows it.
    input_read_failed,  // `error_number`
    out_of_memory,      // ENOMEM, at any step of the run
    // The restored file, named.
    restored_file_refused,        // what holds the name is not replaced: `reason`, or `error_number`
    restored_file_create_failed,  // `error_number`
    restored_file_write_failed,   // `error_number`, or a sink's own `reason`
    restored_file_close_failed,   // `error_number`: its bytes may be lost
    stamp_not_applied,            // the restored file keeps the time of its writing
    // Mapping a file.
    source_changed,   // the bytes differ from those the map was chosen for
    data_unmappable,  // no map lets every line end in a non-blank for the bytes
};

// Up to `capacity` bytes of text, held in place; more are cut.
template <std::size_t capacity>
class FixedText {
public:
    FixedText() = default;
    FixedText(std::string_view text) : length_(std::min(text.size(), capacity)) {
        if (length_ > 0) std::memcpy(bytes_.data(), text.data(), length_);
    }
    std::string_view view() const { return {bytes_.data(), length_}; }
    bool empty() const { return length_ == 0; }

private:
    std::array<char, capacity> bytes_{};
    std::size_t length_ = 0;
};

// One failure, as a value: what failed, where, and why. It holds no memory
// of its own, so that making and copying one never fails, a lack of memory
// included.
struct Failure {
    FailureKind kind = FailureKind::input_read_failed;
    LineNumber line = 0;                     // the line at fault; 0 for a failure of no line
    FixedText<LineBuffer::capacity> text;   // that line's text as a report shows it, where there is one
    CheckWord residual = 0;                  // parity_error
    std::uint64_t bytes = 0;                 // record_bytes_missing, record_bytes_over
    int error_number = 0;                    // the system's error, where there is one
    // Why, in words, where no error number says it (text that lasts as
    // long as the program).
    std::string_view reason;
    // The file concerned, a name in one directory (which no file system
    // lets be longer); none for the input, which its face knows.
    FixedText<255> name;
};

// The groups of failures the faces tell apart.
enum class FailureGroup {
    line_fault,     // a fault of the mapped-text file at one of its lines
    unnamed,        // of the input or the run, which the failure does not name
    restored_file,  // of the restored file, which it names
    mapping,        // of mapping a file
};

// Every kind is named, so that a new one must be placed.
constexpr FailureGroup failure_group(FailureKind kind) {
    switch (kind) {
    case FailureKind::parity_error:
    case FailureKind::bad_escape_code:
    case FailureKind::bad_map_entry:
    case FailureKind::bad_stamp_line:
    case FailureKind::file_name_too_long:
    case FailureKind::unexpected_end_of_file:
    case FailureKind::unsafe_file_name:
    case FailureKind::record_bytes_missing:
    case FailureKind::record_bytes_over:
    case FailureKind::record_crc_failed:
    case FailureKind::record_stamp_failed:
    case FailureKind::record_damaged:
        return FailureGroup::line_fault;
    case FailureKind::input_read_failed:
    case FailureKind::out_of_memory:
        return FailureGroup::unnamed;
    case FailureKind::restored_file_refused:
    case FailureKind::restored_file_create_failed:
    case FailureKind::restored_file_write_failed:
    case FailureKind::restored_file_close_failed:
    case FailureKind::stamp_not_applied:
        return FailureGroup::restored_file;
    case FailureKind::source_changed:
    case FailureKind::data_unmappable:
        return FailureGroup::mapping;
    }
    return FailureGroup::unnamed;
}

constexpr bool is_record_failure(FailureKind kind) {
    return kind == FailureKind::record_bytes_missing || kind == FailureKind::record_bytes_over ||
           kind == FailureKind::record_crc_failed || kind == FailureKind::record_stamp_failed ||
           kind == FailureKind::record_damaged;
}

constexpr bool is_line_fault(FailureKind kind) { return failure_group(kind) == FailureGroup::line_fault; }
constexpr bool is_restored_file_failure(FailureKind kind) {
    return failure_group(kind) == FailureGroup::restored_file;
}

inline Failure failure_of(FailureKind kind) {
    Failure failure;
    failure.kind = kind;
    return failure;
}

inline Failure line_failure(FailureKind kind, LineNumber line, std::string_view text = {}) {
    Failure failure = failure_of(kind);
    failure.line = line;
    failure.text = text;
    return failure;
}

inline Failure parity_failure(CheckWord residual, LineNumber line, std::string_view text) {
    Failure failure = line_failure(FailureKind::parity_error, line, text);
    failure.residual = residual;
    return failure;
}

inline Failure read_failure(int error_number) {
    Failure failure = failure_of(FailureKind::input_read_failed);
    failure.error_number = error_number;
    return failure;
}

inline Failure memory_failure() {
    Failure failure = failure_of(FailureKind::out_of_memory);
    failure.error_number = ENOMEM;
    return failure;
}

// A failure of the file `name`, with the system's error number or, when
// that is 0, the reason.
inline Failure file_failure(FailureKind kind, std::string_view name, int error_number,
                            std::string_view reason = {}) {
    Failure failure = failure_of(kind);
    failure.error_number = error_number;
    failure.reason = reason;
    failure.name = name;
    return failure;
}

// A Failure on its way up to the face that reports it: the one exception
// the core throws (beside std::bad_alloc, for a lack of memory).
struct Failed {
    Failure failure;
};

}  // namespace dezarple
