#pragma once
#include <cstddef>
#include <string_view>

// How the names a mapped-text file stores, and the names typed for one, are
// read: the same rules in both programs, worked out on the bytes alone.
namespace dezarple {

// The bytes that separate directories in a name, either one anywhere.
inline constexpr std::string_view directory_separators = "/\\";

constexpr bool is_directory_separator(char c) {
    return directory_separators.find(c) != std::string_view::npos;
}

// 2 when `name` opens with a drive (any byte, then ":"), else 0.
constexpr std::size_t drive_prefix_length(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' ? 2 : 0;
}

// What follows the drive prefix and the last separator of `name`; empty
// when `name` ends in either.
constexpr std::string_view name_leaf(std::string_view name) {
    name.remove_prefix(drive_prefix_length(name));
    const std::size_t separator = name.find_last_of(directory_separators);
    return separator == std::string_view::npos ? name : name.substr(separator + 1);
}

// Whether `c` is 0x00-0x1F or 0x7F; no byte above 0x7F is a control character.
constexpr bool is_control_character(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace dezarple
