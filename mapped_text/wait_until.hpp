#pragma once
#include <atomic>

namespace dezarple {

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until `done` holds for `value`, and returns that value. Asks for a
// while before sleeping: most waits between threads that hand work to each
// other are shorter than waking a sleeping thread (bench/run.sh shows it).
template <typename T, typename Done>
T wait_until(const std::atomic<T>& value, Done done) {
    for (int i = 0; i < 2000; ++i) {
        const T now = value.load(std::memory_order_acquire);
        if (done(now)) return now;
        pause_briefly();
    }
    for (;;) {
        const T now = value.load(std::memory_order_acquire);
        if (done(now)) return now;
        value.wait(now, std::memory_order_acquire);
    }
}

}  // namespace dezarple
