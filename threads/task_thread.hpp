#pragma once
#include <atomic>
#include <cstdint>
#include <exception>
#include <thread>

#include "threads/thread_start.hpp"

namespace dezarple {

// Runs one task at a time on a thread of its own, for work that goes on
// while the caller does something else. What a task throws is thrown again
// on the caller's thread.
class TaskThread {
public:
    using Task = void (*)(void* context);

    // Throws std::system_error, or std::bad_alloc, when no thread can be started.
    explicit TaskThread(ThreadUse use);
    ~TaskThread();  // waits for the task in hand, then for the thread
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    // Waits for the task in hand, then hands this one over. What the task
    // touches belongs to it until wait() returns. Throws as wait() does,
    // handing nothing over then.
    void start(Task task, void* context);
    // Waits until no task is in hand; what the tasks wrote is then visible.
    // Throws what the last task threw, once.
    void wait();

private:
    void wait_for_done();
    void work();

    Task task_ = nullptr;
    void* context_ = nullptr;
    std::exception_ptr thrown_;
    // Tasks handed over and tasks finished: one word for each direction,
    // each written by one side only.
    alignas(64) std::atomic<std::uint64_t> posted_{0};
    alignas(64) std::atomic<std::uint64_t> done_{0};
    std::atomic<bool> stopping_{false};
    // Last, so that it starts once the rest is set up, and is joined first.
    std::jthread thread_;
};

}  // namespace dezarple
