#pragma once
#include "platform/sys_result.hpp"

namespace dezarple {

// Owns a file descriptor. A file that has been written is closed with
// close(), whose failure may mean its data were lost; the destructor closes
// unchecked, which is only for a file nothing is written through or a run
// that is failing already.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

    // Closes the descriptor, held or not: it is given up either way.
    SysStatus close();
    // Gives the descriptor up without closing it.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

}  // namespace dezarple
