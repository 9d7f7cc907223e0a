#pragma once
// Hand-made mapped-text files for tests: a fixed, simple code (not the
// encoder's), so that tests do not depend on the encoder they may check.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "format/byte_map.hpp"

namespace dezarple::testing {

// The four hexadecimal digits (upper case) of a check value.
std::string check_field(unsigned sum);

// A map line: check field, then the values as hex pairs.
std::string map_line(const std::vector<std::uint8_t>& values);

// A data line whose check field matches `payload` (plus `check_offset`).
std::string data_line(std::string_view payload, int check_offset = 0);

// Identity map except entry 0 (the escape, '~') and entry '~' (byte 0).
ByteMap simple_map();
constexpr unsigned char simple_escape = '~';

// The seven map lines of `map`, each with its line feed.
std::string map_lines(const ByteMap& map);

// Title, stamp and map lines, each with its line feed.
std::string header(std::string_view stamp_line = "01/02/2000 03:04:06 OUT.BIN",
                   const ByteMap& map = simple_map());

// Codes for `bytes` under simple_map(), cut into payloads of whole codes.
std::vector<std::string> simple_payloads(std::string_view bytes, std::size_t max_payload = 75);

// A whole file: header() then one data line per payload, LF line ends.
std::string simple_file(std::string_view bytes, std::string_view stamp_line = "01/02/2000 03:04:06 OUT.BIN");

}  // namespace dezarple::testing
