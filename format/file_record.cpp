#include "format/file_record.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "format/date_text.hpp"
#include "format/format.hpp"

namespace dezarple {
namespace {

constexpr std::string_view opening = "{size=";

template <typename Number>
bool hex_field(std::string_view text, std::size_t digits, Number& value) {
    if (text.size() != digits) return false;
    std::uint32_t v = 0;
    for (const char c : text) {
        int d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return false;
        }
        v = v << 4 | static_cast<std::uint32_t>(d);
    }
    value = static_cast<Number>(v);
    return true;
}

bool decimal_field(std::string_view text, std::uint64_t& value) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

void put_hex(std::string& text, std::uint32_t value, int digits) {
    constexpr char hex[] = "0123456789ABCDEF";
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) text += hex[(value >> shift) & 0xF];
}

}  // namespace

std::string record_title(const FileRecord& record) {
    std::string fields(opening);
    fields += std::to_string(record.sum.size);
    fields += " crc32=";
    put_hex(fields, record.sum.crc, 8);
    fields += " stamp=";
    put_hex(fields, record.stamp, 8);
    if (record.utf8_name) fields += " name=UTF-8";
    fields += '}';
    const std::string_view readable = record_title_text.size() + 1 + fields.size() <= format::max_line_characters
                                          ? record_title_text
                                          : record_title_short_text;
    return std::string(readable) + " " + fields;
}

std::uint32_t stamp_check(const FileStamp& stamp) {
    const std::string text = date_text(stamp.date) + " " + stamp.name;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    return crc32_of(0, {bytes, text.size()});
}

TitleRecord read_title_record(std::string_view title) {
    // Blanks that transport adds at line ends are none of zarple's.
    while (!title.empty() && (title.back() == '\n' || title.back() == '\r' || title.back() == ' ' || title.back() == '\t')) {
        title.remove_suffix(1);
    }
    const std::size_t at = title.rfind(opening);
    if (at == std::string_view::npos) return {};
    TitleRecord damaged{TitleRecord::Kind::damaged, {}};
    // The record starts the line or follows a blank, and ends the line.
    if ((at > 0 && title[at - 1] != ' ') || title.back() != '}') return damaged;
    std::string_view fields = title.substr(at + 1, title.size() - at - 2);
    FileRecord record;
    bool size = false, crc = false, stamp = false, name = false;
    while (!fields.empty()) {
        const std::size_t blank = fields.find(' ');
        const std::string_view field = fields.substr(0, blank);
        fields = blank == std::string_view::npos ? std::string_view() : fields.substr(blank + 1);
        if (blank != std::string_view::npos && fields.empty()) return damaged;
        const std::size_t equals = field.find('=');
        if (equals == std::string_view::npos || equals == 0) return damaged;
        const std::string_view key = field.substr(0, equals);
        const std::string_view value = field.substr(equals + 1);
        if (key == "size") {
            if (size || !decimal_field(value, record.sum.size)) return damaged;
            size = true;
        } else if (key == "crc32") {
            if (crc || !hex_field(value, 8, record.sum.crc)) return damaged;
            crc = true;
        } else if (key == "stamp") {
            if (stamp || !hex_field(value, 8, record.stamp)) return damaged;
            stamp = true;
        } else if (key == "name") {
            // Another encoding than UTF-8 is one this reader does not know:
            // the name is read as if unmarked.
            if (name || value.empty()) return damaged;
            name = true;
            record.utf8_name = value == "UTF-8";
        } else if (value.empty()) {
            return damaged;
        }
    }
    if (!size || !crc || !stamp) return damaged;
    return {TitleRecord::Kind::found, record};
}

std::optional<Failure> record_failure(const TitleRecord& title, const FileStamp& stamp, const WholeFileSum& decoded,
                                      LineNumber last) {
    switch (title.kind) {
    case TitleRecord::Kind::none:
        return std::nullopt;
    case TitleRecord::Kind::damaged:
        return line_failure(FailureKind::record_damaged, format::title_line);
    case TitleRecord::Kind::found:
        break;
    }
    const WholeFileSum& recorded = title.record.sum;
    if (decoded.size != recorded.size) {
        const bool missing = decoded.size < recorded.size;
        Failure failure =
            line_failure(missing ? FailureKind::record_bytes_missing : FailureKind::record_bytes_over, last);
        failure.bytes = missing ? recorded.size - decoded.size : decoded.size - recorded.size;
        return failure;
    }
    if (decoded.crc != recorded.crc) return line_failure(FailureKind::record_crc_failed, last);
    if (stamp_check(stamp) != title.record.stamp) return line_failure(FailureKind::record_stamp_failed, format::stamp_line);
    return std::nullopt;
}

}  // namespace dezarple
