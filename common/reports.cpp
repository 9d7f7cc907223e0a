#include "common/reports.hpp"

#include "common/run_failure.hpp"
#include "platform/error_text.hpp"

namespace dezarple {

void fail_line(Console& console, std::string_view what, LineNumber line, std::string_view text) {
    std::string message(what);
    message += " in line #";
    message += std::to_string(line);
    message += '\n';
    message += text;
    console.out(message);
    throw RunFailure{1};
}

void fail_parity(Console& console, CheckWord residual, LineNumber line, const LineBuffer& buffer) {
    fail_line(console, "Parity error (" + std::to_string(residual) + ")", line, buffer.text());
}

namespace {

void report_named(Console& console, std::string_view name, std::string_view reason) {
    std::string message(name);
    message += ": ";
    message += reason;
    message += '\n';
    console.err(message);
}

}  // namespace

void report_system(Console& console, std::string_view name, int error_number) {
    report_named(console, name, error_text(error_number));
}

void fail_named(Console& console, std::string_view name, std::string_view reason) {
    report_named(console, name, reason);
    throw RunFailure{1};
}

void fail_system(Console& console, std::string_view name, int error_number) {
    fail_named(console, name, error_text(error_number));
}

}  // namespace dezarple
