#pragma once
#include "platform/syscalls.hpp"

namespace dezarple {

// Owns a file descriptor through which nothing is written, so its close has
// nothing to lose.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0) sys::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace dezarple
