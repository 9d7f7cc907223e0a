#pragma once
#include <span>
#include <string>
#include <string_view>

#include "platform/sys_result.hpp"

namespace dezarple {

// The platform's standard text for an error number ("No such file or directory").
std::string error_text(int error_number);

// The same text, kept in `buffer` or in storage of the platform's, never
// allocated: for a report made once memory has run out.
std::string_view error_text(int error_number, std::span<char, 256> buffer);

// What a report says of `error`: its refusal, or its error number's text.
// Never allocates.
std::string_view error_text(const SysError& error, std::span<char, 256> buffer);

}  // namespace dezarple
