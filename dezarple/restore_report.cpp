#include "dezarple/restore_report.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "platform/error_text.hpp"
#include "platform/reports.hpp"

namespace dezarple {
namespace {

// A byte count in decimal, all 64 bits of it.
std::string_view unsigned_decimal(std::uint64_t number, char (&digits)[24]) {
    const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
    return {digits, static_cast<std::size_t>(end - digits)};
}

// What a fault of a line other than a parity error is called.
std::string_view what_failed(FailureKind kind) {
    // Parity errors never get here, as failed() handles them first; a kind without a case of its
    // own still gets a word.
    switch (kind) {
    case FailureKind::bad_escape_code:
        return "Bad escape code";
    case FailureKind::bad_map_entry:
        return "Bad map entry";
    case FailureKind::bad_stamp_line:
        return "Bad stamp line";
    case FailureKind::file_name_too_long:
        return "File name too long";
    case FailureKind::unexpected_end_of_file:
        return "Unexpected end of file";
    case FailureKind::unsafe_file_name:
        return "Unsafe file name";
    default:
        return "Failure";
    }
}

}  // namespace

void RestoreReport::writing(std::string_view name) { report_out(console_, {"Writing ", name, "\n"}); }

void RestoreReport::failed(const Failure& failure) {
    char line[24];
    if (failure.kind == FailureKind::parity_error) {
        char residual[24];
        report_out(console_, {"Parity error (", decimal(failure.residual, residual), ") in line #",
                              decimal(failure.line, line), "\n", failure.text.view()});
        return;
    }
    if (is_record_failure(failure.kind)) {
        // In the parity report's form: what, why in brackets, the line.
        char bytes[24];
        const std::string_view at = decimal(failure.line, line);
        switch (failure.kind) {
        case FailureKind::record_bytes_missing:
            report_out(console_, {"Size error (", unsigned_decimal(failure.bytes, bytes),
                                  " bytes missing: a line was lost or the file cut short) in line #", at, "\n"});
            break;
        case FailureKind::record_bytes_over:
            report_out(console_, {"Size error (", unsigned_decimal(failure.bytes, bytes),
                                  " bytes more than recorded: a line was doubled) in line #", at, "\n"});
            break;
        case FailureKind::record_crc_failed:
            report_out(console_,
                       {"CRC error (whole-file check failed: lines swapped or damaged) in line #", at, "\n"});
            break;
        case FailureKind::record_stamp_failed:
            report_out(console_,
                       {"Stamp error (stamp line check failed: name or date damaged) in line #", at, "\n"});
            break;
        default:
            report_out(console_, {"Bad record in line #", at, "\n"});
            break;
        }
        return;
    }
    if (is_line_fault(failure.kind)) {
        report_out(console_,
                   {what_failed(failure.kind), " in line #", decimal(failure.line, line), "\n", failure.text.view()});
        return;
    }
    if (failure.kind == FailureKind::stamp_not_applied) return;  // the status says it
    const bool of_input =
        failure.kind == FailureKind::input_read_failed || failure.kind == FailureKind::out_of_memory;
    std::array<char, 256> text;
    const std::string_view why =
        failure.error_number != 0 ? error_text(failure.error_number, text) : failure.reason;
    report_named(console_, of_input ? input_name_ : failure.name.view(), why);
}

int exit_status(const RestoreOutcome& outcome) {
    if (!outcome.failure) return 0;
    return outcome.failure->kind == FailureKind::stamp_not_applied ? 255 : 1;
}

int restore_from(MappedTextReader& reader, std::string_view input_name, RestoreTarget& target, Console& console,
                 DecodeThreads threads) {
    RestoreReport report(console, input_name);
    return exit_status(restore_file(reader, target, report, threads));
}

}  // namespace dezarple
