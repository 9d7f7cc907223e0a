/*
 * Runs one task at a time on a thread kept for reuse. start() moves state_ from idle to busy,
 * work() runs the task and moves it back, and the destructor sets stopping.
 */
#include "platform/task_thread.hpp"

#include <utility>

#include "mapped_text/wait_until.hpp"
#include "mapped_text/thread_start.hpp"

namespace dezarple {

TaskThread::TaskThread(ThreadUse use) : thread_(start_thread(use, [this] { work(); })) {}

// Waits for a running task but does not rethrow what it threw.
TaskThread::~TaskThread() {
    wait_while(busy);
    state_.store(stopping, std::memory_order_release);
    wake_one(state_);
}

TaskThread::State TaskThread::wait_while(State from) {
    return wait_until(state_, [from](State now) { return now != from; });
}

void TaskThread::start(Task task, void* context) {
    wait();
    task_ = task;
    context_ = context;
    state_.store(busy, std::memory_order_release);
    wake_one(state_);
}

void TaskThread::wait() {
    wait_while(busy);
    // Cleared as it is rethrown, so a failure is reported once.
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

void TaskThread::work() {
    while (wait_while(idle) == busy) {
        try {
            task_(context_);
        } catch (...) {
            // Stored before state_ turns idle, so the waiter finds it.
            thrown_ = std::current_exception();
        }
        state_.store(idle, std::memory_order_release);
        wake_one(state_);
    }
}

}  // namespace dezarple
