#pragma once
#include <condition_variable>
#include <mutex>
#include <thread>

namespace dezarple {

// Runs one task at a time on a thread of its own, for I/O that goes on
// while the caller decodes.
class TaskThread {
public:
    using Task = void (*)(void* context);

    // Throws std::system_error when no thread can be started.
    TaskThread();
    ~TaskThread();  // waits for the task in hand
    TaskThread(const TaskThread&) = delete;
    TaskThread& operator=(const TaskThread&) = delete;

    // Waits for the task in hand, then hands this one over. What the task
    // touches belongs to it until wait() returns.
    void start(Task task, void* context);
    // Waits until no task is in hand; what the tasks wrote is then visible.
    void wait();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    Task task_ = nullptr;
    void* context_ = nullptr;
    bool stopping_ = false;
    std::thread thread_;  // last, so that it starts once the rest is set up
};

}  // namespace dezarple
