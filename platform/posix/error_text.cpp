#include "platform/error_text.hpp"

#include <array>
#include <cstring>

namespace dezarple {
namespace {

// strerror_r comes in two shapes (XSI returns a status, GNU a string that may
// not be ours); these two overloads accept either.
[[maybe_unused]] const char* chosen_text(int status, const char* buffer) {
    return status == 0 ? buffer : "Unknown error";
}
[[maybe_unused]] const char* chosen_text(const char* text, const char*) { return text; }

}  // namespace

std::string error_text(int error_number) {
    std::array<char, 256> buffer;
    return std::string(error_text(error_number, buffer));
}

std::string_view error_text(int error_number, std::span<char, 256> buffer) {
    buffer[0] = '\0';
    return chosen_text(strerror_r(error_number, buffer.data(), buffer.size()), buffer.data());
}

std::string_view error_text(const SysError& error, std::span<char, 256> buffer) {
    return error.number == 0 ? error.refusal : error_text(error.number, buffer);
}

}  // namespace dezarple
