#pragma once
#include "threads/job_engine.hpp"
#include "threads/thread_start.hpp"

namespace dezarple {

// Runs one task at a time on a thread of its own, for work that goes on
// while the caller does something else: the job engine with one worker.
// What a task throws is thrown again on the caller's thread.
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
    struct TaskJob final : Job {
        void run(unsigned) override { task(context); }
        Task task = nullptr;
        void* context = nullptr;
    };

    TaskJob job_;
    JobEngine engine_;
};

}  // namespace dezarple
