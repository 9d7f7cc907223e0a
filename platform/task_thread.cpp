#include "platform/task_thread.hpp"

#include "platform/spin_wait.hpp"

namespace dezarple {

TaskThread::TaskThread() : thread_([this] { work(); }) {}

TaskThread::~TaskThread() {
    wait();
    state_.store(stopping, std::memory_order_release);
    state_.notify_one();
    thread_.join();
}

TaskThread::State TaskThread::wait_while(State from) {
    return wait_until(state_, [from](State now) { return now != from; });
}

void TaskThread::start(Task task, void* context) {
    wait();
    task_ = task;
    context_ = context;
    state_.store(busy, std::memory_order_release);
    state_.notify_one();
}

void TaskThread::wait() { wait_while(busy); }

void TaskThread::work() {
    while (wait_while(idle) == busy) {
        task_(context_);
        state_.store(idle, std::memory_order_release);
        state_.notify_one();
    }
}

}  // namespace dezarple
