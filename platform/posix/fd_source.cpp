#include "platform/fd_source.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "platform/posix/syscalls.hpp"

namespace dezarple {

FdSource::FdSource(FileHandle fd) : fd_(fd) {
    struct stat info {};
    regular_ = sys::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

std::size_t FdSource::read_at(std::uint64_t offset, std::span<unsigned char> into) {
    if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return 0;
    for (;;) {
        const auto got = sys::pread(fd_, into.data(), into.size(), static_cast<off_t>(offset));
        if (got >= 0) return static_cast<std::size_t>(got);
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

}  // namespace dezarple
