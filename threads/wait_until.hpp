#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace dezarple {

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A sleeping waiter looks at its value again at least this often. No wait
// counts on its wake-up alone: the C++ libraries' atomic waits, and the
// condition variables and futexes below them, have all been seen to lose
// one under load. A lost wake-up then costs this long, never the run.
inline constexpr std::chrono::milliseconds wait_recheck{2};

// Whether waits spin before they sleep. Off where the threads at work are
// as many as the processors (ThreadPlan::spin_for()): there a spin takes
// the processor from the very thread it waits for.
inline std::atomic<bool> waits_spin{true};

// Waiters sleep in one of a few slots, chosen by the address they wait on;
// a wake-up wakes every sleeper of its slot, each of which looks again.
struct alignas(64) WaitSlot {
    std::mutex mutex;
    std::condition_variable changed;
    // How many are asleep or about to be: a wake-up with none to wake
    // takes no lock.
    std::atomic<unsigned> sleepers{0};
};

inline WaitSlot& wait_slot(const void* address) {
    static WaitSlot slots[64];
    return slots[(reinterpret_cast<std::uintptr_t>(address) >> 6) % 64];
}

// Waits until `done` holds for `value`, and returns that value. Asks for a
// while before sleeping: most waits between threads that hand work to each
// other are shorter than waking a sleeping thread (bench/run.sh shows it).
// A change to `value` is followed by wake_one() or wake_all() on it.
template <typename T, typename Done>
T wait_until(const std::atomic<T>& value, Done done) {
    const int spins = waits_spin.load(std::memory_order_relaxed) ? 2000 : 1;
    for (int i = 0; i < spins; ++i) {
        const T now = value.load(std::memory_order_acquire);
        if (done(now)) return now;
        pause_briefly();
    }
    WaitSlot& slot = wait_slot(&value);
    std::unique_lock lock(slot.mutex);
    // Counted before the look, which pairs with the fence in wake_all():
    // either the waker sees a sleeper or the sleeper sees the change.
    slot.sleepers.fetch_add(1, std::memory_order_seq_cst);
    for (;;) {
        const T now = value.load(std::memory_order_seq_cst);
        if (done(now)) {
            slot.sleepers.fetch_sub(1, std::memory_order_relaxed);
            return now;
        }
        slot.changed.wait_for(lock, wait_recheck);
    }
}

// Wakes every thread in wait_until() on `value`.
template <typename T>
void wake_all(std::atomic<T>& value) {
    WaitSlot& slot = wait_slot(&value);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    if (slot.sleepers.load(std::memory_order_relaxed) == 0) return;
    // A sleeper holds the lock from its look at the value until it sleeps.
    { const std::lock_guard lock(slot.mutex); }
    slot.changed.notify_all();
}

// The same: a slot may hold sleepers on other values, so all are woken.
template <typename T>
void wake_one(std::atomic<T>& value) {
    wake_all(value);
}

}  // namespace dezarple
