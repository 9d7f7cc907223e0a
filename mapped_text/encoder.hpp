#pragma once
#include <span>
#include <string>

namespace dezarple {

// What the stamp line of an encoded file carries.
struct EncodeSettings {
    std::string stored_name;  // must be a name the decoder can carry
    int month = 1, day = 1, year = 1980, hour = 0, minute = 0, second = 0;
};

// The whole mapped-text file of `data`, in memory. Throws std::invalid_argument
// for a stored name the decoder could not carry.
std::string encode_mapped_text(std::span<const unsigned char> data, const EncodeSettings& settings);

}  // namespace dezarple
