#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "threads/thread.hpp"
#include "threads/thread_start.hpp"

namespace dezarple {

// One piece of work handed to a JobEngine. The same job may be handed over
// again once it has been waited for.
class Job {
public:
    virtual ~Job() = default;
    // On the engine's `worker` (0 up to its workers()), or on the caller's
    // thread, as workers(). Throws what the caller of JobEngine::wait() is
    // to get.
    virtual void run(unsigned worker) = 0;

private:
    friend class JobEngine;
    // Times handed over (by the owner alone) and times run.
    std::uint64_t posted_ = 0;
    alignas(64) std::atomic<std::uint64_t> ran_{0};
    std::exception_ptr thrown_;
};

// The one engine every thread of the programs runs on: a few workers,
// started with the engine, take the jobs handed to them in the order they
// were handed over. Where no worker could be started, each job runs on the
// caller's thread as it is handed over, to the same result. Nothing is
// allocated once the workers run, so a job never fails for want of the
// memory of a thread it runs on.
//
// Jobs are handed over from one thread, the owner's, which waits for each
// before the job or the engine goes.
class JobEngine {
public:
    // Jobs handed over and not yet taken, at most.
    static constexpr std::size_t queue_capacity = 128;

    // Starts up to `workers` threads for `use`; fewer, down to none, where
    // the system refuses a thread or the memory to start one.
    JobEngine(ThreadUse use, unsigned workers);
    // Stops the workers once they are done with the job in hand.
    ~JobEngine();
    JobEngine(const JobEngine&) = delete;
    JobEngine& operator=(const JobEngine&) = delete;

    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

    // Hands `job` to the next free worker, waiting for room in the queue;
    // with no worker, runs it here.
    void post(Job& job) { post_each(1, [&job](std::size_t) -> Job& { return job; }); }
    // Hands over job_at(0) up to job_at(count - 1) in order, as post()
    // would each, waking the workers once for them all.
    template <typename JobAt>
    void post_each(std::size_t count, JobAt job_at) {
        for (std::size_t i = 0; i < count; ++i) put(job_at(i));
        if (count > 0 && !threads_.empty()) wake_workers();
    }
    // Waits until `job` has run as often as it was handed over; throws what
    // it threw since the last wait, once.
    static void wait(Job& job);
    // As wait(), but hands back what it threw.
    static std::exception_ptr finished(Job& job);
    // Where a job handed over is not yet taken, runs the first such here,
    // as worker workers(), and says so. The owner's alone.
    bool help();
    // Whether the job handed over last has run.
    static bool done(const Job& job) { return job.ran_.load(std::memory_order_acquire) == job.posted_; }

    // What running jobs may look at to give up early: asked for by
    // request_stop(), and by the engine's end.
    StopToken stop_token() const { return stop_.get_token(); }
    void request_stop() { stop_.request_stop(); }

private:
    // In the queue, or run here where there is no worker; the workers are
    // woken only where it waits for room.
    void put(Job& job);
    void wake_workers();
    static void run(Job& job, unsigned worker);
    void work(unsigned worker);

    StopSource stop_{no_stop_state};  // made with the workers
    std::array<std::atomic<Job*>, queue_capacity> queue_{};
    alignas(64) std::atomic<std::uint64_t> posted_{0};   // jobs put in the queue
    alignas(64) std::atomic<std::uint64_t> taken_{0};    // of those, taken by a worker
    alignas(64) std::atomic<bool> stopping_{false};
    // Last, so that the workers start once the rest is set up.
    std::vector<Thread> threads_;
};

}  // namespace dezarple
