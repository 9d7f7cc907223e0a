// The page's CRC-32, in place of zlib's.
#include "format/portable_crc32.hpp"

#include "format/file_record.hpp"

namespace dezarple {

std::uint32_t crc32_of(std::uint32_t crc, std::span<const unsigned char> bytes) {
    return portable::crc32_of(crc, bytes);
}

}  // namespace dezarple
