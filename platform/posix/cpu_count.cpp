#include "platform/cpu_count.hpp"

#include <sched.h>

#include <thread>

namespace dezarple {

unsigned usable_cpus() {
    // The affinity mask, not the machine's count: a run confined to one
    // processor gains nothing from threads.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned known = std::thread::hardware_concurrency();
    return known > 0 ? known : 1;
}

}  // namespace dezarple
