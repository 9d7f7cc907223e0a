// The page's CRC-32, in place of zlib's.
#include "format/portable_crc32.hpp"

#include "format/file_record.hpp"

namespace dezarple {

std::uint32_t crc32_of(std::uint32_t crc, std::span<const unsigned char> bytes) {
    return portable::crc32_of(crc, bytes);
}

std::uint32_t crc32_joined(std::uint32_t first, std::uint32_t second, std::uint64_t second_size) {
    return portable::crc32_joined(first, second, second_size);
}

}  // namespace dezarple
