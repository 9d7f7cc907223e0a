// The CRC-32 from zlib, which every system's package has.
#include <zlib.h>

#include <algorithm>

#include "format/file_record.hpp"

namespace dezarple {
namespace {

// zlib counts lengths in its own types, 32 bits wide on some systems.
constexpr std::size_t crc_step = std::size_t{1} << 30;

}  // namespace

std::uint32_t crc32_of(std::uint32_t crc, std::span<const unsigned char> bytes) {
    uLong sum = crc;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), crc_step);
        sum = crc32(sum, bytes.data(), static_cast<uInt>(n));
        bytes = bytes.subspan(n);
    }
    return static_cast<std::uint32_t>(sum);
}

std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
    // The first part's CRC is carried past the second's length a step at a
    // time, then the second's added: the CRC is linear.
    uLong sum = first;
    while (second_size > crc_step) {
        sum = crc32_combine(sum, 0, static_cast<z_off_t>(crc_step));
        second_size -= crc_step;
    }
    return static_cast<std::uint32_t>(crc32_combine(sum, second, static_cast<z_off_t>(second_size)));
}

}  // namespace dezarple
