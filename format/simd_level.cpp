#include "format/simd_level.hpp"

#include <algorithm>

namespace dezarple {

CpuFeatures detected_cpu_features() {
    CpuFeatures features;
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    features.sse2 = __builtin_cpu_supports("sse2");
    features.popcnt = __builtin_cpu_supports("popcnt");
    features.avx2 = __builtin_cpu_supports("avx2");
    features.bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
#elif defined(DEZARPLE_SSE2_KERNELS)
    features.sse2 = true;
#endif
    return features;
}

SimdLevel best_simd_level() {
    static const SimdLevel best = choose_simd_level(detected_cpu_features());
    return best;
}

bool has_bmi() {
    static const bool bmi = detected_cpu_features().bmi;
    return bmi;
}

SimdLevel runnable_simd_level(SimdLevel wanted) { return std::min(wanted, best_simd_level()); }

}  // namespace dezarple
