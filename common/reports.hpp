#pragma once
#include <string>
#include <string_view>

#include "common/check_word.hpp"
#include "common/console.hpp"
#include "common/line_buffer.hpp"
#include "common/line_number.hpp"

namespace dezarple {

// "Parity error (%u) in line #%d\n" and the line's text; throws RunFailure{1}.
[[noreturn]] void fail_parity(Console& console, CheckWord residual, LineNumber line,
                              const LineBuffer& buffer);

// A refusal in the parity report's form: "<what> in line #<n>\n" then `text`
// (which is empty where there is no line to show); throws RunFailure{1}.
[[noreturn]] void fail_line(Console& console, std::string_view what, LineNumber line,
                            std::string_view text = {});

// "<name>: <platform text>\n" on the error stream. The reports on the error
// stream are put together without allocating: they may say that memory ran
// out (ENOMEM).
void report_system(Console& console, std::string_view name, int error_number);

// "<name>: <reason>\n" on the error stream; throws RunFailure{1}.
[[noreturn]] void fail_named(Console& console, std::string_view name, std::string_view reason);

// The same, with the platform's text for the error number.
[[noreturn]] void fail_system(Console& console, std::string_view name, int error_number);

// The report of an exception that reached a program's entry unreported,
// under the program's name: a lack of memory as report_system() makes it,
// any other with what it says of itself. Only inside a catch handler.
void report_escaped(Console& console, std::string_view program);

}  // namespace dezarple
