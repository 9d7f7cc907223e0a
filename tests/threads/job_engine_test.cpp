// The one engine every thread runs on, on its own: order, failures, stops,
// no workers, and workers the system refuses.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "threads/job_engine.hpp"
#include "threads/task_thread.hpp"
#include "threads/thread_start.hpp"

namespace dezarple {
namespace {

// Records the order it ran in, and its own result.
struct Numbered final : Job {
    void run(unsigned worker) override {
        ran_by = worker;
        ran_on = std::this_thread::get_id();
        if (index == fail_at) throw std::runtime_error("job " + std::to_string(index));
        order = sequence->fetch_add(1);
        result = index * index;
    }
    std::uint64_t index = 0;
    std::uint64_t fail_at = UINT64_MAX;
    std::atomic<std::uint64_t>* sequence = nullptr;
    std::uint64_t order = 0;
    std::uint64_t result = 0;
    std::thread::id ran_on;
    unsigned ran_by = 0;
};

// More jobs than the queue holds, so that handing over waits for room.
constexpr std::uint64_t job_count = 3 * JobEngine::queue_capacity + 5;

std::vector<Numbered> numbered(std::atomic<std::uint64_t>& sequence, std::uint64_t fail_at = UINT64_MAX) {
    std::vector<Numbered> jobs(job_count);
    for (std::uint64_t i = 0; i < job_count; ++i) {
        jobs[i].index = i;
        jobs[i].fail_at = fail_at;
        jobs[i].sequence = &sequence;
    }
    return jobs;
}

TEST(JobEngine, EveryJobRunsOnceAndIsTakenBackInOrder) {
    for (const unsigned workers : {0u, 1u, 2u, 7u}) {
        for (const bool at_once : {false, true}) {
            SCOPED_TRACE(::testing::Message() << workers << " workers, " << (at_once ? "all at once" : "a window at a time"));
            JobEngine engine(ThreadUse::counting, workers);
            EXPECT_EQ(engine.workers(), workers);
            std::atomic<std::uint64_t> sequence{0};
            std::vector<Numbered> jobs = numbered(sequence);
            std::uint64_t taken = 0;
            if (at_once) {
                // More than the queue holds in one hand-over.
                engine.post_each(job_count, [&](std::size_t i) -> Job& { return jobs[i]; });
            } else {
                // Handed over as the caller takes results back.
                for (std::uint64_t i = 0; i < job_count; ++i) {
                    engine.post(jobs[i]);
                    if (i >= 10) {
                        JobEngine::wait(jobs[taken]);
                        EXPECT_EQ(jobs[taken].result, taken * taken);
                        ++taken;
                    }
                }
            }
            for (; taken < job_count; ++taken) {
                JobEngine::wait(jobs[taken]);
                EXPECT_EQ(jobs[taken].result, taken * taken);
            }
            EXPECT_EQ(sequence.load(), job_count);
            // One worker, or the caller, runs them as they were handed over.
            if (workers <= 1) {
                for (std::uint64_t i = 0; i < job_count; ++i) ASSERT_EQ(jobs[i].order, i);
            }
            if (workers == 0) {
                for (const Numbered& job : jobs) ASSERT_EQ(job.ran_on, std::this_thread::get_id());
            }
            for (const Numbered& job : jobs) ASSERT_LT(job.ran_by, std::max(workers, 1u));
        }
    }
}

// A failure reaches the caller at the job that failed, once, and no other.
TEST(JobEngine, AFailureInAnyJobReachesTheCallerAtThatJob) {
    for (const unsigned workers : {0u, 3u}) {
        for (const std::uint64_t fail_at : {std::uint64_t{0}, job_count / 2, job_count - 1}) {
            SCOPED_TRACE(::testing::Message() << workers << " workers, failing at " << fail_at);
            JobEngine engine(ThreadUse::counting, workers);
            std::atomic<std::uint64_t> sequence{0};
            std::vector<Numbered> jobs = numbered(sequence, fail_at);
            for (Numbered& job : jobs) engine.post(job);
            for (std::uint64_t i = 0; i < job_count; ++i) {
                if (i == fail_at) {
                    EXPECT_THROW(JobEngine::wait(jobs[i]), std::runtime_error);
                    EXPECT_NO_THROW(JobEngine::wait(jobs[i]));  // thrown once
                } else {
                    EXPECT_NO_THROW(JobEngine::wait(jobs[i]));
                    EXPECT_EQ(jobs[i].result, i * i);
                }
            }
            // Handed over again, it runs afresh.
            jobs[fail_at].fail_at = UINT64_MAX;
            engine.post(jobs[fail_at]);
            EXPECT_NO_THROW(JobEngine::wait(jobs[fail_at]));
            EXPECT_EQ(jobs[fail_at].result, fail_at * fail_at);
        }
    }
}

// A job that would run until stopped gives up once a stop is asked for.
struct UntilStopped final : Job {
    explicit UntilStopped(const JobEngine& engine) : stop(engine.stop_token()) {}
    void run(unsigned) override {
        started.store(true);
        while (!stop.stop_requested()) std::this_thread::yield();
    }
    std::stop_token stop;
    std::atomic<bool> started{false};
};

TEST(JobEngine, AStopEndsAJobThatWatchesForIt) {
    JobEngine engine(ThreadUse::counting, 1);
    ASSERT_EQ(engine.workers(), 1u);
    UntilStopped job(engine);
    engine.post(job);
    while (!job.started.load()) std::this_thread::yield();
    EXPECT_FALSE(JobEngine::done(job));
    engine.request_stop();
    JobEngine::wait(job);
    EXPECT_TRUE(JobEngine::done(job));
}

// Holds its worker until let go.
struct Gate final : Job {
    void run(unsigned) override {
        started.store(true);
        while (!open.load()) std::this_thread::yield();
    }
    std::atomic<bool> started{false};
    std::atomic<bool> open{false};
};

// The owner takes what the workers have not, in order, as the worker after
// theirs; with nothing left to take, it says so. Failures are kept for the
// wait either way.
TEST(JobEngine, TheOwnerHelpsWithJobsNotYetTaken) {
    JobEngine engine(ThreadUse::counting, 1);
    ASSERT_EQ(engine.workers(), 1u);
    Gate gate;
    engine.post(gate);
    while (!gate.started.load()) std::this_thread::yield();
    std::atomic<std::uint64_t> sequence{0};
    std::vector<Numbered> jobs(8);
    for (std::uint64_t i = 0; i < jobs.size(); ++i) {
        jobs[i].index = i;
        jobs[i].fail_at = 3;
        jobs[i].sequence = &sequence;
    }
    for (Numbered& job : jobs) engine.post(job);
    for (std::uint64_t i = 0; i < jobs.size(); ++i) {
        ASSERT_TRUE(engine.help());
        EXPECT_TRUE(JobEngine::done(jobs[i]));
        EXPECT_EQ(jobs[i].ran_by, 1u);
        EXPECT_EQ(jobs[i].ran_on, std::this_thread::get_id());
    }
    EXPECT_FALSE(engine.help());
    EXPECT_FALSE(JobEngine::done(gate));
    gate.open.store(true);
    JobEngine::wait(gate);
    for (std::uint64_t i = 0; i < jobs.size(); ++i) {
        const std::exception_ptr thrown = JobEngine::finished(jobs[i]);
        EXPECT_EQ(thrown != nullptr, i == 3) << i;
        if (i != 3) {
            EXPECT_EQ(jobs[i].order, i < 3 ? i : i - 1);
        }
    }
    // With no worker every job has run as it was handed over.
    JobEngine alone(ThreadUse::counting, 0);
    alone.post(jobs[0]);
    EXPECT_TRUE(JobEngine::done(jobs[0]));
    EXPECT_FALSE(alone.help());
}

std::atomic<int> starts_allowed{0};

void refuse_past_allowed(ThreadUse) {
    if (starts_allowed.fetch_sub(1) <= 0) throw std::system_error(EAGAIN, std::generic_category());
}

// Workers the system refuses leave the ones it started, down to none, and
// every job still runs.
TEST(JobEngine, WorkersThatCannotStartLeaveTheWorkToTheRest) {
    for (const int allowed : {0, 1, 2}) {
        SCOPED_TRACE(::testing::Message() << allowed << " starts allowed");
        starts_allowed = allowed;
        const ScopedThreadStartCheck check(refuse_past_allowed);
        JobEngine engine(ThreadUse::counting, 4);
        EXPECT_EQ(engine.workers(), static_cast<unsigned>(allowed));
        std::atomic<std::uint64_t> sequence{0};
        std::vector<Numbered> jobs = numbered(sequence);
        for (Numbered& job : jobs) engine.post(job);
        for (std::uint64_t i = 0; i < job_count; ++i) {
            JobEngine::wait(jobs[i]);
            ASSERT_EQ(jobs[i].result, i * i);
        }
    }
    starts_allowed = 0;
    const ScopedThreadStartCheck check(refuse_past_allowed);
    EXPECT_THROW(TaskThread thread(ThreadUse::writing), std::system_error);
}

}  // namespace
}  // namespace dezarple
