#include "format/failure_text.hpp"

#include <algorithm>
#include <cstdint>

#include "format/display.hpp"
#include "format/file_stamp.hpp"
#include "format/names.hpp"

namespace dezarple {
namespace {

// Appends to a fixed buffer, cutting what does not fit.
class TextInto {
public:
    explicit TextInto(FaultText& into) : into_(into) {}

    TextInto& operator<<(std::string_view text) {
        const std::size_t n = std::min(text.size(), into_.size() - used_);
        std::copy_n(text.data(), n, into_.data() + used_);
        used_ += n;
        return *this;
    }
    TextInto& operator<<(std::uint64_t number) {
        char digits[20];
        std::size_t n = 0;
        do {
            digits[n++] = static_cast<char>('0' + number % 10);
            number /= 10;
        } while (number != 0);
        std::reverse(digits, digits + n);
        return *this << std::string_view(digits, n);
    }
    std::string_view text() const { return {into_.data(), used_}; }

private:
    FaultText& into_;
    std::size_t used_ = 0;
};

}  // namespace

std::string_view describe_line_fault(const Failure& failure, std::string_view stored, FaultText& into) {
    TextInto text(into);
    // What fails before a stamp line is read was never mapped text.
    const bool never = (failure.kind == FailureKind::bad_stamp_line && failure.line == 2) ||
                       (failure.kind == FailureKind::unexpected_end_of_file && failure.line <= 2);
    if (never) text << "not a mapped-text file (";
    text << "line ";
    if (failure.line < 0) text << "-";
    const auto line = static_cast<std::uint64_t>(failure.line);
    text << (failure.line < 0 ? ~line + 1 : line) << ": ";
    switch (failure.kind) {
        case FailureKind::parity_error:
            text << "parity error, residual " << static_cast<std::uint64_t>(failure.residual);
            break;
        case FailureKind::bad_escape_code:
            text << "bad escape code";
            break;
        case FailureKind::bad_map_entry:
            text << "bad map entry";
            break;
        case FailureKind::bad_stamp_line:
            text << "bad stamp line";
            break;
        case FailureKind::record_bytes_missing:
            text << failure.bytes << " bytes missing: a line was lost or the file cut short";
            break;
        case FailureKind::record_bytes_over:
            text << failure.bytes << " bytes more than recorded: a line was doubled";
            break;
        case FailureKind::record_crc_failed:
            text << "whole-file check failed: lines swapped or damaged";
            break;
        case FailureKind::record_stamp_failed:
            text << "stamp line check failed: name or date damaged";
            break;
        case FailureKind::record_damaged:
            text << "the record in the title line is damaged";
            break;
        case FailureKind::file_name_too_long:
            text << "stored name longer than " << max_name_length_text << " bytes";
            break;
        case FailureKind::unsafe_file_name: {
            std::array<char, shown_name_limit> name;
            text << "unsafe stored name \"" << shown_into(stored, name) << "\"";
            break;
        }
        default:
            text << "unexpected end of file";
            break;
    }
    if (never) text << ")";
    return text.text();
}

}  // namespace dezarple
