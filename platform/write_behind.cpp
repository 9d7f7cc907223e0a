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

WriteBehind::WriteBehind(int fd) : fd_(fd), thread_([this] { work(); }) {}

WriteBehind::~WriteBehind() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

int WriteBehind::start(std::span<const unsigned char> bytes) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    if (error_ == 0 && !bytes.empty()) {
        pending_ = bytes;
        busy_ = true;
        lock.unlock();
        changed_.notify_all();
        return 0;
    }
    return error_;
}

int WriteBehind::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !busy_; });
    return error_;
}

void WriteBehind::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return busy_ || stopping_; });
        if (!busy_) return;
        const auto bytes = pending_;
        lock.unlock();
        const int error = write_all(fd_, bytes);
        lock.lock();
        error_ = error;
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace dezarple
