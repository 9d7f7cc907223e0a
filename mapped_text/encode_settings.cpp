#include "mapped_text/encode_settings.hpp"

#include "mapped_text/file_stamp.hpp"
#include "platform/scan.hpp"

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
        if (u < 0x20 || u == 0x7F) return "the stored name holds a control character";
        if (c == '/' || c == '\\') return "the stored name holds a directory separator";
    }
    if (name.size() >= 2 && name[1] == ':') return "the stored name starts with a drive";
    if (name == "." || name == "..") return "the stored name is \".\" or \"..\"";
    return std::nullopt;
}

std::optional<std::string> stamp_fields_refusal(const EncodeSettings& s) {
    const auto fits = [](int value, int limit) { return value >= 0 && value <= limit; };
    if (!fits(s.month, 99) || !fits(s.day, 99) || !fits(s.year, 9999) || !fits(s.hour, 99) ||
        !fits(s.minute, 99) || !fits(s.second, 99)) {
        return "a date or time field does not fit the stamp line";
    }
    return std::nullopt;
}

}  // namespace dezarple
