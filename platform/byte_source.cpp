/*
 * Reads blocks from a file descriptor or from memory, either onward from the current position or
 * at a given offset. The end shows as a return of 0, while a failed system call is thrown as
 * Failed, so the two stay distinct. Reads at an offset do not move the position that read() goes
 * on from.
 */
#include "platform/byte_source.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

#include <sys/stat.h>

#include "platform/syscalls.hpp"

namespace dezarple {

std::size_t ByteSource::read_at(std::uint64_t, std::span<unsigned char>) { throw Failed{read_failure(ESPIPE)}; }

FdSource::FdSource(int fd) : fd_(fd) {
    struct stat info {};
    regular_ = sys::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

std::size_t FdSource::read_at(std::uint64_t offset, std::span<unsigned char> into) {
    // No file has bytes beyond what off_t can hold, and the cast below would not keep such an
    // offset.
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    for (;;) {
        const auto got = sys::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
        // EINTR means a signal came before anything was read, so the call is repeated.
        if (errno != EINTR) throw Failed{read_failure(errno)};
    }
}

std::size_t FdSource::read(std::span<unsigned char> into) {
    for (;;) {
        const auto got = sys::read(fd_, into.data(), into.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) throw Failed{read_failure(errno)};
    }
}

std::size_t MemorySource::read_at(std::uint64_t offset, std::span<unsigned char> into) {
    if (offset >= all_.size()) return 0;
    const std::size_t n = std::min({into.size(), all_.size() - static_cast<std::size_t>(offset), chunk_});
    std::memcpy(into.data(), all_.data() + offset, n);
    return n;
}

std::size_t MemorySource::read(std::span<unsigned char> into) {
    const std::size_t n = std::min({into.size(), bytes_.size(), chunk_});
    // An empty view may have a null data(), which memcpy must not be given even for 0 bytes.
    if (n > 0) std::memcpy(into.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return n;
}

}  // namespace dezarple
