#pragma once

// The SSE2 kernels are built for x86-64, and for WebAssembly's 128-bit
// vectors, into which emscripten turns SSE2's intrinsics one for one or
// nearly: there the instructions are fixed when the page is built.
#if defined(__x86_64__) || (defined(__EMSCRIPTEN__) && defined(__SSE2__))
#define DEZARPLE_SSE2_KERNELS 1
#endif

namespace dezarple {

// The vector instructions the scanning kernels may use. Every level gives
// the same results; only the speed differs.
enum class SimdLevel {
    portable,  // plain C++, for any processor
    sse2,      // every x86-64 processor; WebAssembly's 128-bit vectors
    avx2,      // with POPCNT, which the AVX2 kernels use beside it
};

// What a processor offers of the instructions the levels use.
struct CpuFeatures {
    bool sse2 = false;
    bool popcnt = false;
    bool avx2 = false;
    bool bmi = false;  // BMI1 and BMI2, which the AVX2 line filler uses too
};

// The fastest level that a processor with `features` runs.
constexpr SimdLevel choose_simd_level(const CpuFeatures& features) {
    if (features.sse2 && features.popcnt && features.avx2) return SimdLevel::avx2;
    if (features.sse2) return SimdLevel::sse2;
    return SimdLevel::portable;
}

// What this processor offers; nothing on a processor the vector kernels
// are not built for.
CpuFeatures detected_cpu_features();

// choose_simd_level() of this processor, asked once.
SimdLevel best_simd_level();

// Whether this processor has BMI1 and BMI2, asked once.
bool has_bmi();

// `wanted`, or the best level below it when this processor lacks it: the
// level that kernels made for `wanted` run.
SimdLevel runnable_simd_level(SimdLevel wanted);

}  // namespace dezarple
