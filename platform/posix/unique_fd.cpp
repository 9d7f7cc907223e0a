#include "platform/unique_fd_seam.hpp"

#include <cerrno>

#include "platform/posix/syscalls.hpp"

namespace dezarple {

SysStatus close_descriptor(FileHandle fd) {
    if (sys::close(fd) != 0) return failed_with(errno);
    return {};
}

}  // namespace dezarple
