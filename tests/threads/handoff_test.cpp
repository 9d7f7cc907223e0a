// The waits between threads under a watchdog: a hang here fails the run
// with a message instead of sitting until CI's time runs out.
//
// DEZARPLE_HANDOFFS sets how many hand-offs each case makes; CI runs a
// short count, and a developer hunting a rare hang runs, say,
//   DEZARPLE_HANDOFFS=20000000 build/release/tests/thread_tests
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "threads/task_thread.hpp"
#include "threads/wait_until.hpp"

namespace dezarple {
namespace {

std::uint64_t handoffs() {
    const char* text = std::getenv("DEZARPLE_HANDOFFS");
    if (text == nullptr || *text == '\0') return 100'000;
    return std::strtoull(text, nullptr, 10);
}

// Ends the process if the scope is not left within `limit`.
class Watchdog {
public:
    Watchdog(std::string what, std::chrono::seconds limit)
        : what_(std::move(what)), thread_([this, limit] { watch(limit); }) {}
    ~Watchdog() {
        {
            const std::lock_guard lock(mutex_);
            finished_ = true;
        }
        finished_changed_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        if (finished_changed_.wait_for(lock, limit, [this] { return finished_; })) return;
        std::fprintf(stderr, "watchdog: %s still waiting after %lld s: a wait slept through its wake-up\n",
                     what_.c_str(), static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::abort();
    }

    std::string what_;
    std::mutex mutex_;
    std::condition_variable finished_changed_;
    bool finished_ = false;
    std::thread thread_;
};

// Starts and joins short threads until told to stop, as the programs do
// beside their hand-offs (a reading thread, the writers, the workers).
class ThreadChurn {
public:
    ThreadChurn()
        : thread_([this] {
              while (!stop_.load(std::memory_order_relaxed)) {
                  std::thread([] {}).join();
              }
          }) {}
    ~ThreadChurn() {
        stop_.store(true, std::memory_order_relaxed);
        thread_.join();
    }
    ThreadChurn(const ThreadChurn&) = delete;
    ThreadChurn& operator=(const ThreadChurn&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

constexpr auto limit = std::chrono::seconds(300);

TEST(Waits, SeeAChangeThatNoWakeUpFollows) {
    const Watchdog watchdog("a change made without a wake-up", limit);
    std::atomic<int> value{0};
    std::thread changer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));  // past the spin, into the sleep
        value.store(1, std::memory_order_release);
    });
    EXPECT_EQ(wait_until(value, [](int now) { return now == 1; }), 1);
    changer.join();
}

// Two threads hand a count back and forth, each waiting for the other's
// step, with one word for each direction.
TEST(Waits, ManyHandOffsBetweenTwoThreadsWhileOthersStartAndJoin) {
    const std::uint64_t count = handoffs();
    const Watchdog watchdog("a ping-pong of " + std::to_string(count) + " hand-offs", limit);
    const ThreadChurn churn;
    std::atomic<std::uint64_t> ping{0};
    std::atomic<std::uint64_t> pong{0};
    std::thread other([&] {
        for (std::uint64_t i = 1; i <= count; ++i) {
            wait_until(ping, [i](std::uint64_t now) { return now == i; });
            pong.store(i, std::memory_order_release);
            wake_one(pong);
        }
    });
    for (std::uint64_t i = 1; i <= count; ++i) {
        ping.store(i, std::memory_order_release);
        wake_one(ping);
        wait_until(pong, [i](std::uint64_t now) { return now == i; });
    }
    other.join();
    EXPECT_EQ(pong.load(), count);
}

// Several waiters share one word and its slot, as a round's workers do.
TEST(Waits, EveryWaiterOfAWordWakes) {
    const std::uint64_t rounds = handoffs() / 16;
    const Watchdog watchdog("rounds of waiters on one word", limit);
    const ThreadChurn churn;
    constexpr int waiters = 4;
    std::atomic<std::uint64_t> round{0};
    std::atomic<std::uint64_t> arrived{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < waiters; ++w) {
        threads.emplace_back([&] {
            for (std::uint64_t r = 1; r <= rounds; ++r) {
                wait_until(round, [r](std::uint64_t now) { return now >= r; });
                if (arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == r * waiters) wake_all(arrived);
            }
        });
    }
    for (std::uint64_t r = 1; r <= rounds; ++r) {
        round.store(r, std::memory_order_release);
        wake_all(round);
        wait_until(arrived, [r](std::uint64_t now) { return now == r * waiters; });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(arrived.load(), rounds * waiters);
}

void add_one(void* context) { ++*static_cast<std::uint64_t*>(context); }

// The one-task thread that writes behind and reads ahead, handed tasks
// one after another, and made and ended again and again.
TEST(Waits, ManyTasksThroughATaskThread) {
    const std::uint64_t count = handoffs();
    const Watchdog watchdog("a task thread given " + std::to_string(count) + " tasks", limit);
    const ThreadChurn churn;
    std::uint64_t total = 0;
    std::uint64_t expected = 0;
    for (std::uint64_t made = 0; expected < count; ++made) {
        TaskThread thread(ThreadUse::writing);
        const std::uint64_t tasks = made % 2 == 0 ? 1000 : 1;  // long lives and short ones
        for (std::uint64_t t = 0; t < tasks && expected < count; ++t, ++expected) {
            thread.start(add_one, &total);
            if (t % 3 == 0) thread.wait();  // sometimes waited for, sometimes handed the next at once
        }
        thread.wait();
        ASSERT_EQ(total, expected);
    }
}

}  // namespace
}  // namespace dezarple
