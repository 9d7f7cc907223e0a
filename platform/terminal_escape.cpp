/*
 * One function turns a single byte into one or four characters in the caller's buffer, and the
 * string version calls it for each position and appends what it wrote.
 */
#include "platform/terminal_escape.hpp"

namespace dezarple {

std::size_t escape_for_terminal(std::string_view bytes, std::size_t i, char* out) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    const auto c = static_cast<unsigned char>(bytes[i]);
    const bool shown_as_is = c == '\n' || (c >= 0x20 && c < 0x7F);
    // The next byte decides here, so the whole view is needed: in `\x` the backslash becomes \x5C,
    // while one at the very end stays as it is.
    const bool looks_like_escape = c == '\\' && i + 1 < bytes.size() && bytes[i + 1] == 'x';
    if (shown_as_is && !looks_like_escape) {
        out[0] = bytes[i];
        return 1;
    }
    out[0] = '\\';
    out[1] = 'x';
    out[2] = digits[c >> 4];
    out[3] = digits[c & 0x0F];
    return max_escaped_size;
}

std::string escaped_for_terminal(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    char shown[max_escaped_size];
    for (std::size_t i = 0; i < bytes.size(); ++i) out.append(shown, escape_for_terminal(bytes, i, shown));
    return out;
}

}  // namespace dezarple
