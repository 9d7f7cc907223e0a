#pragma once
#include <span>
#include <string>

#include "mapped_text/failure.hpp"
#include "mapped_text/encode_settings.hpp"

namespace dezarple {

// The whole mapped-text file of `data`, in memory. Throws std::invalid_argument
// for a stored name the decoder could not carry, or stamp fields that would
// not read back; Failed with FailureKind::data_unmappable when choose_codes()
// finds no map.
std::string encode_mapped_text(std::span<const unsigned char> data, const EncodeSettings& settings);

}  // namespace dezarple
