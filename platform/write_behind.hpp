#pragma once
#include <cstddef>
#include <span>

#include "platform/file_handle.hpp"
#include "platform/sys_result.hpp"
#include "threads/task_thread.hpp"

namespace dezarple {

// Writes to one file descriptor on a thread of its own, one span at a time,
// so that the caller fills its next buffer while the last one is written.
// After a failure nothing more is written. Reports nothing itself: the
// caller, on its own thread, acts on what it is told.
class WriteBehind {
public:
    // Throws std::system_error, or std::bad_alloc, when no thread can be started.
    explicit WriteBehind(FileHandle file) : fd_(file) {}

    // Waits for the write in flight, then starts writing `bytes`, which
    // must stay untouched until the next start() or wait(). Returns what
    // wait() would have; after a failure, starts nothing.
    SysStatus start(std::span<const unsigned char> bytes);
    // Waits until nothing is in flight; the first failure, if any.
    SysStatus wait();

private:
    static void write_pending(void* self);

    FileHandle fd_;
    std::span<const unsigned char> pending_;
    SysStatus written_;
    TaskThread thread_{ThreadUse::writing};
};

}  // namespace dezarple
