#include "platform/error_text.hpp"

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
    char buffer[256] = {};
    return chosen_text(strerror_r(error_number, buffer, sizeof buffer), buffer);
}

}  // namespace dezarple
