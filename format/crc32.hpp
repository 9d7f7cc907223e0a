#pragma once
// The two ways the programs compute a CRC-32: zlib's alone, and folding
// with carry-less multiplication before zlib's last step. Both give the
// same sums; crc32_of() in file_record.hpp takes the faster this
// processor runs.
#include <cstdint>
#include <span>

namespace dezarple {

// Folding takes 16 bytes to a carry-less multiply, or 32 where the
// processor has the wide form.
enum class Crc32Way { zlib, folding, wide_folding };

// Whether this processor has the instructions `way` uses.
bool crc32_runs(Crc32Way way);

// The CRC-32 carried on from `crc` the given way; zlib's where the
// processor cannot fold.
std::uint32_t crc32_of(std::uint32_t crc, std::span<const unsigned char> bytes, Crc32Way way);

}  // namespace dezarple
