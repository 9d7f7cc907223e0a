#pragma once
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <span>
#include <thread>

namespace dezarple {

// Writes all of `bytes` to `fd`; 0, or the error number of the failure
// (ENOSPC for a write that took nothing).
int write_all(int fd, std::span<const unsigned char> bytes);

// Writes to one file descriptor on a thread of its own, one span at a time,
// so that the caller fills its next buffer while the last one is written.
// After a failure nothing more is written. Reports nothing itself: the
// caller, on its own thread, reports what wait() returns.
class WriteBehind {
public:
    // Throws std::system_error when no thread can be started.
    explicit WriteBehind(int fd);
    ~WriteBehind();  // waits for the write in flight
    WriteBehind(const WriteBehind&) = delete;
    WriteBehind& operator=(const WriteBehind&) = delete;

    // Waits for the write in flight, then starts writing `bytes`, which
    // must stay untouched until the next start() or wait(). Returns what
    // wait() would have; after a failure, starts nothing.
    int start(std::span<const unsigned char> bytes);
    // Waits until nothing is in flight; 0, or the first failure's error number.
    int wait();

private:
    void work();

    int fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::span<const unsigned char> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    int error_ = 0;
    std::thread thread_;  // last, so that it starts once the rest is set up
};

}  // namespace dezarple
