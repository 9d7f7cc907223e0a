#pragma once
#include <array>
#include <cstddef>
#include <string_view>

namespace dezarple {

// The line being processed: at most 80 characters, line feed included, and a
// terminator. A longer line arrives in pieces of 80, each taken as a line.
struct LineBuffer {
    static constexpr std::size_t capacity = 80;

    std::array<unsigned char, capacity + 1> bytes{};
    // Characters up to the first 0x00 (a 0x00 ends the line's text).
    std::size_t length = 0;

    // The line's text as printed: its characters, its own line feed included.
    std::string_view text() const {
        return {reinterpret_cast<const char*>(bytes.data()), length};
    }
    // The characters before the line end; a piece without a line feed has
    // all of them as content.
    std::size_t content_length() const {
        return (length > 0 && bytes[length - 1] == '\n') ? length - 1 : length;
    }
};

}  // namespace dezarple
