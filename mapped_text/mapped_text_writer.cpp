#include "mapped_text/mapped_text_writer.hpp"

#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace dezarple {
namespace {

constexpr unsigned char hex_digits[] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                       '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

void put_text(OutputBuffer& out, std::string_view text) {
    for (const char c : text) out.put(static_cast<unsigned char>(c));
}

// Writes the low 16 bits, highest digit first: a sum of 0x0A3F gives 0A3F. A full line of 75
// characters sums to at most 75 * 255 = 19125, so no sum is cut short.
void put_check_field(OutputBuffer& out, unsigned sum) {
    for (int shift = 12; shift >= 0; shift -= 4) out.put(hex_digits[(sum >> shift) & 0xF]);
}

std::string stamp_text(const EncodeSettings& settings) {
    const DateTime& d = settings.date;
    char fields[32];
    // The name is passed as empty and appended afterwards, so that its length never counts against
    // the fixed buffer.
    std::snprintf(fields, sizeof fields, format::stamp_layout, d.month, d.day, d.year, d.hour,
                  d.minute, d.second, "");
    return fields + settings.stored_name;
}

}  // namespace

void MappedTextWriter::write_header(const EncodeSettings& settings) {
    // Both checks come before the first output, so a refusal leaves nothing written.
    if (const auto refusal = stored_name_refusal(settings.stored_name)) {
        throw std::invalid_argument(*refusal);
    }
    if (const auto refusal = stamp_fields_refusal(settings.date)) throw std::invalid_argument(*refusal);
    put_text(out_, title_text);
    out_.put('\n');
    put_text(out_, stamp_text(settings));
    out_.put('\n');

    // 37 pairs fill 74 of a line's 75 payload characters; seven lines hold
    // the 256 entries.
    constexpr unsigned pairs_per_line = room / format::map_pair_digits;
    static_assert(pairs_per_line * format::map_line_count >= 256);
    unsigned entry = 0;
    for (int line = 0; line < format::map_line_count; ++line) {
        // Six lines take 222 entries, so the seventh is cut to the remaining 34.
        const unsigned end = std::min(entry + pairs_per_line, 256u);
        unsigned sum = 0;
        // The check field stands before the pairs, so the line is summed in a pass of its own.
        for (unsigned e = entry; e < end; ++e) sum += table_.map[e];
        put_check_field(out_, sum);
        for (; entry < end; ++entry) {
            out_.put(hex_digits[table_.map[entry] >> 4]);
            out_.put(hex_digits[table_.map[entry] & 0xF]);
        }
        out_.put('\n');
    }
}

void MappedTextWriter::put(std::span<const unsigned char> bytes) {
    for (const unsigned char b : bytes) add(b);
}

void MappedTextWriter::add(unsigned byte) {
    const Code& code = table_.codes[byte];
    if (code.length == 0) throw Failed{failure_of(FailureKind::source_changed)};
    while (length_ + code.length > room) close_line();
    code_starts_[codes_] = length_;
    code_bytes_[codes_++] = static_cast<unsigned char>(byte);
    for (std::size_t i = 0; i < code.length; ++i) text_[length_++] = code.chars[i];
}

// Ends the line on a character other than a blank: a last code that ends in
// one takes its line-end form where that fits, else moves to the next line.
void MappedTextWriter::close_line() {
    std::array<unsigned char, room> carried{};
    std::size_t carried_count = 0;
    while (codes_ > 0) {
        const unsigned last = code_bytes_[codes_ - 1];
        if (!table_.codes[last].ends_in_blank()) break;
        const std::size_t start = code_starts_[codes_ - 1];
        const Code& end = table_.line_end[last];
        if (end.length > 0 && start + end.length <= room) {
            for (std::size_t i = 0; i < end.length; ++i) text_[start + i] = end.chars[i];
            length_ = start + end.length;
            break;
        }
        carried[carried_count++] = static_cast<unsigned char>(last);
        length_ = start;
        --codes_;
    }
    if (codes_ == 0 && carried_count > 0) throw Failed{failure_of(FailureKind::source_changed)};
    write_line({text_.data(), length_});
    length_ = 0;
    codes_ = 0;
    while (carried_count > 0) add(carried[--carried_count]);
}

void MappedTextWriter::write_line(std::span<const unsigned char> payload) {
    unsigned sum = 0;
    for (const unsigned char c : payload) sum += c;
    put_check_field(out_, sum & 0xFFFF);
    for (const unsigned char c : payload) out_.put(c);
    out_.put('\n');
}

void MappedTextWriter::finish() {
    while (codes_ > 0) close_line();
}

}  // namespace dezarple
