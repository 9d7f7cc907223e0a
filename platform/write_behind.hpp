#pragma once
#include <cstddef>
#include <span>

#include "platform/task_thread.hpp"

namespace dezarple {

// Writes all of `bytes` to `fd`; 0, or the error number of the failure
// (ENOSPC for a write that took nothing).
int write_all(int fd, std::span<const unsigned char> bytes);

// Writes to one file descriptor on a thread of its own, one span at a time,
// so that the caller fills its next buffer while the last one is written.
// After a failure nothing more is written. Reports nothing itself: the
// caller, on its own thread, reports what it is told.
class WriteBehind {
public:
    // Throws std::system_error, or std::bad_alloc, when no thread can be started.
    explicit WriteBehind(int fd) : fd_(fd) {}

    // Waits for the write in flight, then starts writing `bytes`, which
    // must stay untouched until the next start() or wait(). Returns what
    // wait() would have; after a failure, starts nothing.
    int start(std::span<const unsigned char> bytes);
    // Waits until nothing is in flight; 0, or the first failure's error number.
    int wait();

private:
    static void write_pending(void* self);

    int fd_;
    std::span<const unsigned char> pending_;
    int error_ = 0;
    TaskThread thread_{ThreadUse::writing};
};

}  // namespace dezarple
