#pragma once
#include <span>
#include <stdexcept>
#include <string>

#include "mapped_text/encode_settings.hpp"

namespace dezarple {

// No map can carry the data with every line ending in a non-blank.
struct UnmappableData : std::runtime_error {
    UnmappableData()
        : std::runtime_error("no map lets every line end in a non-blank for this data") {}
};

// The whole mapped-text file of `data`, in memory. Throws std::invalid_argument
// for a stored name the decoder could not carry, or stamp fields that would
// not read back; UnmappableData when choose_codes() finds no map.
std::string encode_mapped_text(std::span<const unsigned char> data, const EncodeSettings& settings);

}  // namespace dezarple
