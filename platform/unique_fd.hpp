#pragma once
#include "platform/file_handle.hpp"
#include "platform/sys_result.hpp"

namespace dezarple {

// Owns a file descriptor. A file that has been written is closed with
// close(), whose failure may mean its data were lost; the destructor closes
// unchecked, which is only for a file nothing is written through or a run
// that is failing already.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(FileHandle file) : fd_(file) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    ~UniqueFd();

    FileHandle get() const { return fd_; }
    explicit operator bool() const { return fd_ != no_file; }

    // Closes the descriptor, held or not: it is given up either way.
    SysStatus close();
    // Gives the descriptor up without closing it.
    FileHandle release() {
        const FileHandle file = fd_;
        fd_ = no_file;
        return file;
    }

private:
    FileHandle fd_ = no_file;
};

}  // namespace dezarple
