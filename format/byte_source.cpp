#include "format/byte_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dezarple {

std::size_t ByteSource::read_at(std::uint64_t, std::span<unsigned char>) { throw Failed{read_failure(ESPIPE)}; }

std::size_t MemorySource::read_at(std::uint64_t offset, std::span<unsigned char> into) {
    if (offset >= all_.size()) return 0;
    const std::size_t n = std::min({into.size(), all_.size() - static_cast<std::size_t>(offset), chunk_});
    std::memcpy(into.data(), all_.data() + offset, n);
    return n;
}

std::size_t MemorySource::read(std::span<unsigned char> into) {
    const std::size_t n = std::min({into.size(), bytes_.size(), chunk_});
    if (n > 0) std::memcpy(into.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

}  // namespace dezarple
