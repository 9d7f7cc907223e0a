#pragma once
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "platform/console.hpp"

namespace dezarple {

// A message put together from `pieces` without memory of its own (it may
// say that memory ran out) and handed to the console in one piece; only a
// message longer than any path goes in several.
void report_out(Console& console, std::initializer_list<std::string_view> pieces);
void report_err(Console& console, std::initializer_list<std::string_view> pieces);

// A number's decimal digits, kept in `digits`.
std::string_view decimal(std::int64_t number, char (&digits)[24]);

// "<name>: <reason>\n" on the error stream.
void report_named(Console& console, std::string_view name, std::string_view reason);

// The same, with the platform's text for the error number.
void report_system(Console& console, std::string_view name, int error_number);

// The report of an exception that reached a program's entry unreported,
// under the program's name: a lack of memory as report_system() makes it,
// any other with what it says of itself. Only inside a catch handler.
void report_escaped(Console& console, std::string_view program);

}  // namespace dezarple
