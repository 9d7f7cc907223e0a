#include "platform/write_behind.hpp"

#include <cerrno>

#include "platform/syscalls.hpp"

namespace dezarple {

int write_all(int fd, std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const auto written = sys::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) return errno;
        if (written == 0) return ENOSPC;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return 0;
}

int WriteBehind::start(std::span<const unsigned char> bytes) {
    thread_.wait();
    // Read before the thread is handed the next write, which sets it.
    const int error = error_;
    if (error == 0 && !bytes.empty()) {
        pending_ = bytes;
        thread_.start(write_pending, this);
    }
    return error;
}

int WriteBehind::wait() {
    thread_.wait();
    return error_;
}

void WriteBehind::write_pending(void* self) {
    auto& behind = *static_cast<WriteBehind*>(self);
    behind.error_ = write_all(behind.fd_, behind.pending_);
}

}  // namespace dezarple
