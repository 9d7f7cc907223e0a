#include "dezarple/restore_report.hpp"

#include <array>

#include "platform/error_text.hpp"
#include "platform/reports.hpp"

namespace dezarple {
namespace {

// What a fault of a line other than a parity error is called.
std::string_view what_failed(FailureKind kind) {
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
