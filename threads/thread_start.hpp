#pragma once
#include <utility>

#include "threads/thread.hpp"

namespace dezarple {

// What a thread is started for.
enum class ThreadUse { decoding, writing, counting, mapping, reading };

// Every thread the program starts is started through here, so that a test
// can make a start fail as it does when the system has no thread to spare,
// and see which were started. The check in force is called before each
// start; it refuses one by throwing std::system_error.
using ThreadStartCheck = void (*)(ThreadUse use);

// The check in force; the real one refuses nothing. Only
// ScopedThreadStartCheck changes it.
ThreadStartCheck thread_start_check();

// Starts `work` on a thread of its own, given the thread's stop token if
// it takes one. Throws std::system_error, or std::bad_alloc, when it
// cannot be started.
template <typename Work>
Thread start_thread(ThreadUse use, Work&& work) {
    thread_start_check()(use);
    return Thread(std::forward<Work>(work));
}

// Puts `check` in force for its lifetime (tests only).
class ScopedThreadStartCheck {
public:
    explicit ScopedThreadStartCheck(ThreadStartCheck check);
    ~ScopedThreadStartCheck();
    ScopedThreadStartCheck(const ScopedThreadStartCheck&) = delete;
    ScopedThreadStartCheck& operator=(const ScopedThreadStartCheck&) = delete;

private:
    ThreadStartCheck previous_;
};

}  // namespace dezarple
