#pragma once
#include <span>
#include <string>

#include "encode/encode_settings.hpp"
#include "format/failure.hpp"

namespace dezarple {

// The whole mapped-text file of `data`, in memory, made by encode_source()
// on up to `processors` (the same bytes for any count). Throws
// std::invalid_argument for a stored name the decoder could not carry, or
// stamp fields that would not read back; Failed with
// FailureKind::data_unmappable when choose_codes() finds no map.
std::string encode_mapped_text(std::span<const unsigned char> data, const EncodeSettings& settings,
                               unsigned processors = 1);

}  // namespace dezarple
