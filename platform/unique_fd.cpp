#include "platform/unique_fd.hpp"

#include "platform/unique_fd_seam.hpp"

namespace dezarple {

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) (void)close_descriptor(fd_);
        fd_ = other.release();
    }
    return *this;
}

UniqueFd::~UniqueFd() {
    if (fd_ >= 0) (void)close_descriptor(fd_);
}

SysStatus UniqueFd::close() {
    const FileHandle fd = release();
    if (fd >= 0) return close_descriptor(fd);
    return {};
}

}  // namespace dezarple
