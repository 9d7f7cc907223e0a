#include "threads/task_thread.hpp"

#include <utility>

#include "threads/thread_start.hpp"
#include "threads/wait_until.hpp"

namespace dezarple {

TaskThread::TaskThread(ThreadUse use) : thread_(start_thread(use, [this] { work(); })) {}

TaskThread::~TaskThread() {
    wait_for_done();
    stopping_.store(true, std::memory_order_release);
    // The thread waits on the posted count; a bump wakes it to see the stop.
    posted_.fetch_add(1, std::memory_order_release);
    wake_one(posted_);
}

void TaskThread::wait_for_done() {
    const std::uint64_t posted = posted_.load(std::memory_order_relaxed);
    wait_until(done_, [posted](std::uint64_t done) { return done == posted; });
}

void TaskThread::start(Task task, void* context) {
    wait();
    task_ = task;
    context_ = context;
    posted_.fetch_add(1, std::memory_order_release);
    wake_one(posted_);
}

void TaskThread::wait() {
    wait_for_done();
    if (thrown_) std::rethrow_exception(std::exchange(thrown_, nullptr));
}

void TaskThread::work() {
    for (std::uint64_t done = 0;;) {
        wait_until(posted_, [done](std::uint64_t posted) { return posted != done; });
        if (stopping_.load(std::memory_order_acquire)) return;
        try {
            task_(context_);
        } catch (...) {
            thrown_ = std::current_exception();
        }
        done_.store(++done, std::memory_order_release);
        wake_one(done_);
    }
}

}  // namespace dezarple
