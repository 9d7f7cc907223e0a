#include "threads/task_thread.hpp"

#include <cerrno>
#include <system_error>

namespace dezarple {

TaskThread::TaskThread(ThreadUse use) : engine_(use, 1) {
    if (engine_.workers() == 0) throw std::system_error(EAGAIN, std::generic_category(), "no thread to start");
}

TaskThread::~TaskThread() {
    try {
        JobEngine::wait(job_);
    } catch (...) {
        // Thrown by a task that was never waited for: its owner is gone.
    }
}

void TaskThread::start(Task task, void* context) {
    wait();
    job_.task = task;
    job_.context = context;
    engine_.post(job_);
}

void TaskThread::wait() { JobEngine::wait(job_); }

}  // namespace dezarple
