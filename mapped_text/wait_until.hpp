#pragma once
#include <atomic>
#include <cstdint>

// The C++ library's atomic wait for Windows (mingw-w64) can miss a wake-up
// that comes between its look at the value and its sleep. There the waits
// sleep on a condition variable instead, under a lock the wake-up takes too.
#if defined(_WIN32)
#define DEZARPLE_WAIT_ON_CONDITION 1
#include <condition_variable>
#include <mutex>
#endif

namespace dezarple {

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

#if DEZARPLE_WAIT_ON_CONDITION
// Waiters sleep in one of a few slots, chosen by the address they wait on;
// a wake-up wakes every waiter of its slot, each of which looks again.
struct WaitSlot {
    std::mutex mutex;
    std::condition_variable changed;
};

inline WaitSlot& wait_slot(const void* address) {
    static WaitSlot slots[16];
    return slots[(reinterpret_cast<std::uintptr_t>(address) >> 4) % 16];
}
#endif

// Waits until `done` holds for `value`, and returns that value. Asks for a
// while before sleeping: most waits between threads that hand work to each
// other are shorter than waking a sleeping thread (bench/run.sh shows it).
// A change to `value` is followed by wake_one() or wake_all() on it.
template <typename T, typename Done>
T wait_until(const std::atomic<T>& value, Done done) {
    for (int i = 0; i < 2000; ++i) {
        const T now = value.load(std::memory_order_acquire);
        if (done(now)) return now;
        pause_briefly();
    }
#if DEZARPLE_WAIT_ON_CONDITION
    WaitSlot& slot = wait_slot(&value);
    std::unique_lock lock(slot.mutex);
    for (;;) {
        const T now = value.load(std::memory_order_acquire);
        if (done(now)) return now;
        slot.changed.wait(lock);
    }
#else
    for (;;) {
        const T now = value.load(std::memory_order_acquire);
        if (done(now)) return now;
        value.wait(now, std::memory_order_acquire);
    }
#endif
}

// Wakes every, or one, thread in wait_until() on `value`.
template <typename T>
void wake_all(std::atomic<T>& value) {
#if DEZARPLE_WAIT_ON_CONDITION
    WaitSlot& slot = wait_slot(&value);
    // A waiter that has looked at the value holds the lock until it sleeps.
    { const std::lock_guard lock(slot.mutex); }
    slot.changed.notify_all();
#else
    value.notify_all();
#endif
}

template <typename T>
void wake_one(std::atomic<T>& value) {
#if DEZARPLE_WAIT_ON_CONDITION
    wake_all(value);
#else
    value.notify_one();
#endif
}

}  // namespace dezarple
