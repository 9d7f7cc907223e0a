#pragma once
#include <cstddef>
#include <initializer_list>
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

// Whether `name` is `upper` (upper-case ASCII) ignoring ASCII case.
constexpr bool equals_ignoring_ascii_case(std::string_view name, std::string_view upper) {
    if (name.size() != upper.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
        if (c != upper[i]) return false;
    }
    return true;
}

// Why Windows cannot give `leaf` (a name without directory) a file of its
// own, or empty when it can. Windows would change such a name, or open a
// device or a stream for it, never the file meant: it is refused instead.
// `utf8`: the leaf's bytes are UTF-8, not code page 437.
constexpr std::string_view windows_name_problem(std::string_view leaf, bool utf8 = false) {
    if (leaf.find(':') != std::string_view::npos) return "Names an NTFS stream, not a file, on Windows";
    if (leaf.find_first_of("<>\"|?*") != std::string_view::npos) {
        return "Holds a character Windows does not allow in a file name (<>:\"|?*)";
    }
    if (!leaf.empty() && (leaf.back() == '.' || leaf.back() == ' ')) {
        return "Ends in a dot or blank, which Windows drops from a file name";
    }
    // A device keeps its name with any extension, and with blanks before it.
    std::string_view base = leaf.substr(0, leaf.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    for (std::string_view device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"}) {
        if (equals_ignoring_ascii_case(base, device)) return "Names a device on Windows";
    }
    // COM1-COM9 and LPT1-LPT9, and with a superscript digit: 0xFD is the
    // code page's superscript two; UTF-8 has one, two and three.
    const bool port = base.size() >= 4 && (equals_ignoring_ascii_case(base.substr(0, 3), "COM") ||
                                           equals_ignoring_ascii_case(base.substr(0, 3), "LPT"));
    if (port && base.size() == 4) {
        const auto digit = static_cast<unsigned char>(base[3]);
        if ((digit >= '1' && digit <= '9') || (!utf8 && digit == 0xFD)) return "Names a device on Windows";
    }
    if (port && utf8) {
        const std::string_view digit = base.substr(3);
        if (digit == "\xC2\xB9" || digit == "\xC2\xB2" || digit == "\xC2\xB3") return "Names a device on Windows";
    }
    return {};
}

// Whether `c` is 0x00-0x1F or 0x7F; no byte above 0x7F is a control character.
constexpr bool is_control_character(unsigned char c) { return c < 0x20 || c == 0x7F; }

// What keeps `leaf` (a name without drive or directory) from naming a file
// of its own in the current directory. The decoder restores a stored name's
// leaf only where there is none; the encoder stores only names that are
// their own leaf and have none.
enum class LeafFault { none, empty, control_character, dot_name };

constexpr LeafFault leaf_fault(std::string_view leaf) {
    if (leaf.empty()) return LeafFault::empty;
    for (const char c : leaf) {
        if (is_control_character(static_cast<unsigned char>(c))) return LeafFault::control_character;
    }
    if (leaf == "." || leaf == "..") return LeafFault::dot_name;
    return LeafFault::none;
}

}  // namespace dezarple
