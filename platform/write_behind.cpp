#include "platform/write_behind.hpp"

#include "platform/file_writer.hpp"

namespace dezarple {

SysStatus WriteBehind::start(std::span<const unsigned char> bytes) {
    thread_.wait();
    // Read before the thread is handed the next write, which sets it.
    const SysStatus written = written_;
    if (written && !bytes.empty()) {
        pending_ = bytes;
        thread_.start(write_pending, this);
    }
    return written;
}

SysStatus WriteBehind::wait() {
    thread_.wait();
    return written_;
}

void WriteBehind::write_pending(void* self) {
    auto& behind = *static_cast<WriteBehind*>(self);
    behind.written_ = write_all(behind.fd_, behind.pending_);
}

}  // namespace dezarple
