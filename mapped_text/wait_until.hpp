#pragma once
#include <atomic>

namespace dezarple {

// Waits until `done` holds for `value`, and returns that value. A plain
// wait: asking for a while before sleeping gained nothing measurable, for
// the workers or for writing behind.
template <typename T, typename Done>
T wait_until(const std::atomic<T>& value, Done done) {
    for (;;) {
        const T now = value.load(std::memory_order_acquire);
        if (done(now)) return now;
        value.wait(now, std::memory_order_acquire);
    }
}

}  // namespace dezarple
