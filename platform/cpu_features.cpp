/*
 * Finds the processor's best vector level once and keeps beside it a limit that can change at run
 * time; the level in use is the lower of the two.
 */
#include "platform/cpu_features.hpp"

#include <algorithm>
#include <atomic>

namespace dezarple {
namespace {

SimdLevel detect() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt")) return SimdLevel::avx2;
    return SimdLevel::sse2;
#else
    return SimdLevel::portable;
#endif
}

// Starts at the highest level, which limits nothing.
std::atomic<SimdLevel> limit{SimdLevel::avx2};

}  // namespace

SimdLevel best_simd_level() {
    static const SimdLevel best = detect();
    return best;
}

SimdLevel active_simd_level() { return std::min(best_simd_level(), limit.load()); }

SimdLevel limit_simd_level(SimdLevel level) { return limit.exchange(level); }

}  // namespace dezarple
