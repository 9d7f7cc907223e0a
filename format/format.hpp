#pragma once
#include <cstddef>

// The mapped-text format's fixed numbers, shared by the reader and the writer.
namespace dezarple::format {

inline constexpr char default_extension[] = "ASC";

inline constexpr int title_line = 1;
inline constexpr int stamp_line = 2;
inline constexpr int map_line_count = 7;

// Every map and data line opens with four hexadecimal digits; its payload
// starts right after them, whatever the scan of the field took.
inline constexpr int check_field_digits = 4;
inline constexpr std::size_t payload_start = 4;
inline constexpr int map_pair_digits = 2;

// Read as text, the input ends at this byte: nothing after it is read.
inline constexpr unsigned char end_of_text = 0x1A;

// Characters a line may hold before its line end.
inline constexpr std::size_t max_line_characters = 79;

// The character after an escape stands for entry (character - escape_bias).
inline constexpr unsigned escape_bias = 0x20;

}  // namespace dezarple::format
