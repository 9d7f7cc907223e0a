#include "threads/job_engine.hpp"

#include <new>
#include <system_error>
#include <utility>

#include "threads/wait_until.hpp"

namespace dezarple {

JobEngine::JobEngine(ThreadUse use, unsigned workers) {
    if (workers == 0) return;
    try {
        stop_ = StopSource();
        threads_.reserve(workers);
    } catch (const std::bad_alloc&) {
        return;  // no room to hold the threads: every job runs here
    }
    for (unsigned i = 0; i < workers; ++i) {
        try {
            threads_.push_back(start_thread(use, [this, i] { work(i); }));
        } catch (const std::system_error&) {
            break;  // no thread to spare: the ones started do the work
        } catch (const std::bad_alloc&) {
            break;  // nor the memory to start one
        }
    }
}

JobEngine::~JobEngine() {
    stop_.request_stop();
    stopping_.store(true, std::memory_order_release);
    wake_all(posted_);
    threads_.clear();  // joins each
}

void JobEngine::run(Job& job, unsigned worker) {
    try {
        job.run(worker);
    } catch (...) {
        job.thrown_ = std::current_exception();
    }
    job.ran_.fetch_add(1, std::memory_order_release);
    wake_all(job.ran_);
}

void JobEngine::put(Job& job) {
    ++job.posted_;
    if (threads_.empty()) {
        run(job, 0);
        return;
    }
    const std::uint64_t at = posted_.load(std::memory_order_relaxed);
    if (at >= queue_capacity) {
        // The slot is free once the job queue_capacity before this one is
        // taken, by workers that may not have been woken for it yet.
        const std::uint64_t needed = at - queue_capacity + 1;
        if (taken_.load(std::memory_order_acquire) < needed) {
            wake_workers();
            wait_until(taken_, [needed](std::uint64_t taken) { return taken >= needed; });
        }
    }
    queue_[at % queue_capacity].store(&job, std::memory_order_relaxed);
    posted_.store(at + 1, std::memory_order_release);
}

void JobEngine::wake_workers() {
    wake_all(posted_);
}

void JobEngine::wait(Job& job) {
    if (std::exception_ptr thrown = finished(job)) std::rethrow_exception(thrown);
}

std::exception_ptr JobEngine::finished(Job& job) {
    const std::uint64_t posted = job.posted_;
    wait_until(job.ran_, [posted](std::uint64_t ran) { return ran == posted; });
    return std::exchange(job.thrown_, nullptr);
}

bool JobEngine::help() {
    std::uint64_t next = taken_.load(std::memory_order_relaxed);
    while (next < posted_.load(std::memory_order_acquire)) {
        Job* job = queue_[next % queue_capacity].load(std::memory_order_relaxed);
        if (taken_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            wake_all(taken_);
            run(*job, workers());
            return true;
        }
    }
    return false;
}

void JobEngine::work(unsigned worker) {
    for (;;) {
        std::uint64_t next = taken_.load(std::memory_order_relaxed);
        const std::uint64_t posted = wait_until(posted_, [&](std::uint64_t now) {
            return now > next || stopping_.load(std::memory_order_acquire);
        });
        if (posted <= next) {
            if (stopping_.load(std::memory_order_acquire)) return;
            continue;
        }
        // Read before the claim: once claimed, the slot may be filled again.
        Job* job = queue_[next % queue_capacity].load(std::memory_order_relaxed);
        if (!taken_.compare_exchange_weak(next, next + 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            continue;
        }
        wake_all(taken_);
        run(*job, worker);
    }
}

}  // namespace dezarple
