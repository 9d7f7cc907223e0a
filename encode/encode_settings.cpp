#include "encode/encode_settings.hpp"

#include "format/file_stamp.hpp"
#include "format/names.hpp"
#include "format/scan.hpp"

namespace dezarple {

std::optional<std::string> stored_name_refusal(std::string_view name) {
    if (name.empty()) return "the stored name is empty";
    if (name.size() > FileStamp::max_name_length) {
        return "the stored name is longer than " + std::to_string(FileStamp::max_name_length) +
               " characters";
    }
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (is_scan_space(u)) return "the stored name holds white space";
        if (is_control_character(u)) return "the stored name holds a control character";
        if (is_directory_separator(c)) return "the stored name holds a directory separator";
    }
    if (drive_prefix_length(name) != 0) return "the stored name starts with a drive";
    if (name == "." || name == "..") return "the stored name is \".\" or \"..\"";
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
