#pragma once
#include <atomic>
#include <exception>
#include <thread>

#include "mapped_text/thread_start.hpp"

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
    enum State : unsigned { idle, busy, stopping };

    // Waits while the state is `from`; returns the state it became.
    State wait_while(State from);
    void work();

    Task task_ = nullptr;
    void* context_ = nullptr;
    std::exception_ptr thrown_;
    std::atomic<State> state_{idle};
    // Last, so that it starts once the rest is set up, and is joined first.
    std::jthread thread_;
};

}  // namespace dezarple
