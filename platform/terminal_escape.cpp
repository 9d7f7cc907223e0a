#include "platform/terminal_escape.hpp"

namespace dezarple {

std::string escaped_for_terminal(std::string_view bytes) {
    constexpr std::string_view digits = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        const bool shown_as_is = c == '\n' || (c >= 0x20 && c < 0x7F);
        const bool looks_like_escape = c == '\\' && i + 1 < bytes.size() && bytes[i + 1] == 'x';
        if (shown_as_is && !looks_like_escape) {
            out += bytes[i];
        } else {
            out += "\\x";
            out += digits[c >> 4];
            out += digits[c & 0x0F];
        }
    }
    return out;
}

}  // namespace dezarple
