/*
 * Error numbers become text in a caller's buffer; the other overloads copy that text into a string
 * or choose a refusal's own words when the number is 0.
 */
#include "platform/error_text.hpp"

#include <array>
#include <cstring>

namespace dezarple {

std::string error_text(int error_number) {
    std::array<char, 256> buffer;
    return std::string(error_text(error_number, buffer));
}

// The view can point into `buffer` and must not outlive it.
std::string_view error_text(int error_number, std::span<char, 256> buffer) {
    buffer[0] = '\0';
    if (::strerror_s(buffer.data(), buffer.size(), error_number) != 0) return "Unknown error";
    return buffer.data();
}

std::string_view error_text(const SysError& error, std::span<char, 256> buffer) {
    return error.number == 0 ? error.refusal : error_text(error.number, buffer);
}

}  // namespace dezarple
