#include "platform/unique_fd.hpp"

#include <cerrno>

#include "platform/posix/syscalls.hpp"

namespace dezarple {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) sys::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) sys::close(fd_);
}

SysStatus UniqueFd::close() {
    const FileHandle fd = release();
    if (fd >= 0 && sys::close(fd) != 0) return failed_with(errno);
    return {};
}

}  // namespace dezarple
