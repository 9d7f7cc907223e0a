#include "platform/unique_fd_seam.hpp"

#include <io.h>

#include <cerrno>

namespace dezarple {

SysStatus close_descriptor(FileHandle fd) {
    if (::_close(fd) != 0) return failed_with(errno);
    return {};
}

}  // namespace dezarple
