#include "platform/byte_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/syscalls.hpp"

namespace dezarple {

std::size_t FdSource::read(std::span<unsigned char> into) {
    for (;;) {
        const auto got = sys::read(fd_, into.data(), into.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw ReadError{errno};
    }
}

std::size_t MemorySource::read(std::span<unsigned char> into) {
    const std::size_t n = std::min({into.size(), bytes_.size(), chunk_});
    if (n > 0) std::memcpy(into.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

}  // namespace dezarple
