#include "platform/task_thread.hpp"

namespace dezarple {
namespace {

inline void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// About some tens of microseconds of asking before sleeping.
constexpr int spins = 2000;

}  // namespace

TaskThread::TaskThread() : thread_([this] { work(); }) {}

TaskThread::~TaskThread() {
    wait();
    state_.store(stopping, std::memory_order_release);
    state_.notify_one();
    thread_.join();
}

TaskThread::State TaskThread::wait_while(State from) {
    for (int i = 0; i < spins; ++i) {
        const State now = state_.load(std::memory_order_acquire);
        if (now != from) return now;
        pause();
    }
    for (;;) {
        state_.wait(from, std::memory_order_acquire);
        const State now = state_.load(std::memory_order_acquire);
        if (now != from) return now;
    }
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
