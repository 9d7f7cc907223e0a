#pragma once

namespace dezarple {

// The vector instructions the scanning kernels may use. Every level gives
// the same results; only the speed differs.
enum class SimdLevel {
    portable,  // plain C++, for any processor
    sse2,      // every x86-64 processor
    avx2,      // chosen when the processor has it (and POPCNT, which comes with it)
};

// The best level this processor runs.
SimdLevel best_simd_level();

// The level that kernels chosen from now on use: the best one, unless
// limited by limit_simd_level().
SimdLevel active_simd_level();

// Lets tests and benchmarks run the slower paths: later choices use at most
// `level` (never more than the processor has). Returns the previous limit.
SimdLevel limit_simd_level(SimdLevel level);

}  // namespace dezarple
