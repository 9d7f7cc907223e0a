#include "platform/cpu_count.hpp"

#include <windows.h>

#include <bit>
#include <thread>

namespace dezarple {

unsigned usable_cpus() {
    // The affinity mask, not the machine's count: a run confined to one
    // processor gains nothing from threads.
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system)) {
        const int count = std::popcount(static_cast<unsigned long long>(process));
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned known = std::thread::hardware_concurrency();
    return known > 0 ? known : 1;
}

}  // namespace dezarple
