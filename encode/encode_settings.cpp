#include "encode/encode_settings.hpp"

#include "format/file_stamp.hpp"
#include "format/names.hpp"
#include "format/scan.hpp"

namespace dezarple {

std::optional<std::string> stored_name_refusal(std::string_view name) {
    constexpr std::string_view control = "the stored name holds a control character";
    if (name.size() > FileStamp::max_name_length) {
        return "the stored name is longer than " + std::string(max_name_length_text) + " bytes";
    }
    // The first byte at fault is the one named, a control character too,
    // before anything the leaf as a whole may not be.
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (is_scan_space(u)) return "the stored name holds white space";
        if (is_control_character(u)) return std::string(control);
        if (is_directory_separator(c)) return "the stored name holds a directory separator";
    }
    if (drive_prefix_length(name) != 0) return "the stored name starts with a drive";
    // Now the name is its own leaf.
    switch (leaf_fault(name)) {
    case LeafFault::none:
        return std::nullopt;
    case LeafFault::empty:
        return "the stored name is empty";
    case LeafFault::control_character:
        return std::string(control);
    case LeafFault::dot_name:
        return "the stored name is \".\" or \"..\"";
    }
    return std::nullopt;
}

std::optional<std::string> stamp_fields_refusal(const DateTime& s) {
    const auto fits = [](int value, int limit) { return value >= 0 && value <= limit; };
    if (!fits(s.month, 99) || !fits(s.day, 99) || !fits(s.year, 9999) || !fits(s.hour, 99) ||
        !fits(s.minute, 99) || !fits(s.second, 99)) {
        return "a date or time field does not fit the stamp line";
    }
    return std::nullopt;
}

}  // namespace dezarple
