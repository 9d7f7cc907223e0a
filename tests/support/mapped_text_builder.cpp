/*
 * Builds mapped-text files line by line under one fixed code. Map and data lines both open with a
 * 16-bit sum of what follows, written by check_field. The codes simple_payloads picks are the
 * inverse of simple_map, so the two must change together; simple_file joins the header and one
 * data line per payload.
 */
#include "mapped_text_builder.hpp"

#include <cstdio>

namespace dezarple::testing {

std::string check_field(unsigned sum) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", sum & 0xFFFFu);
    return text;
}

std::string map_line(const std::vector<std::uint8_t>& values) {
    unsigned sum = 0;
    std::string pairs;
    for (const auto v : values) {
        char text[4];
        std::snprintf(text, sizeof text, "%02X", v);
        pairs += text;
        sum += v;
    }
    return check_field(sum) + pairs;
}

std::string data_line(std::string_view payload, int check_offset) {
    unsigned sum = 0;
    for (const char c : payload) sum += static_cast<unsigned char>(c);
    // A negative offset wraps as unsigned and the mask brings it back: payload A with offset -1
    // gives 0040A.
    return check_field(sum + static_cast<unsigned>(check_offset)) + std::string(payload);
}

ByteMap simple_map() {
    ByteMap map;
    for (unsigned i = 0; i < 256; ++i) map[i] = static_cast<std::uint8_t>(i);
    map[0] = simple_escape;
    map[simple_escape] = 0;
    return map;
}

std::string map_lines(const ByteMap& map) {
    std::string lines;
    // Starts run 0, 37 and on to 222, so the last line holds the remaining 34 values.
    for (unsigned first = 0; first < 256; first += 37) {
        std::vector<std::uint8_t> values;
        for (unsigned i = first; i < first + 37 && i < 256; ++i) values.push_back(map[i]);
        lines += map_line(values) + "\n";
    }
    return lines;
}

std::string header(std::string_view stamp_line, const ByteMap& map) {
    return "A mapped-text file made for a test\n" + std::string(stamp_line) + "\n" + map_lines(map);
}

std::vector<std::string> simple_payloads(std::string_view bytes, std::size_t max_payload) {
    std::vector<std::string> payloads(1);
    for (const char raw : bytes) {
        const auto b = static_cast<unsigned char>(raw);
        std::string code;
        if (b == 0) {
            code = {char(simple_escape), char(simple_escape)};
        } else if (b == simple_escape) {
            code = {char(simple_escape), ' '};
        } else if (b <= 0x20 || b == 0x7F) {
            // CR, 0x0D, becomes the escape and 0x2D.
            code = {char(simple_escape), char(b + 0x20)};
        } else {
            code = {raw};
        }
        // A code is never split: with a limit of 12, a payload of 11 bytes still takes a one-byte
        // code, but an escape pair starts the next payload.
        if (payloads.back().size() + code.size() > max_payload) payloads.emplace_back();
        payloads.back() += code;
    }
    if (payloads.back().empty()) payloads.pop_back();
    return payloads;
}

std::string simple_file(std::string_view bytes, std::string_view stamp_line) {
    std::string file = header(stamp_line);
    for (const auto& payload : simple_payloads(bytes)) file += data_line(payload) + "\n";
    return file;
}

}  // namespace dezarple::testing
