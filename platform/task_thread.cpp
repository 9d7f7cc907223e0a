#include "platform/task_thread.hpp"

namespace dezarple {

TaskThread::TaskThread() : thread_([this] { work(); }) {}

TaskThread::~TaskThread() {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return task_ == nullptr; });
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void TaskThread::start(Task task, void* context) {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return task_ == nullptr; });
        task_ = task;
        context_ = context;
    }
    changed_.notify_all();
}

void TaskThread::wait() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return task_ == nullptr; });
}

void TaskThread::work() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return task_ != nullptr || stopping_; });
        if (task_ == nullptr) return;
        const Task task = task_;
        void* const context = context_;
        lock.unlock();
        task(context);
        lock.lock();
        task_ = nullptr;
        changed_.notify_all();
    }
}

}  // namespace dezarple
