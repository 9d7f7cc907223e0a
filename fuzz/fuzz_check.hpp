#pragma once
// What a fuzz target does when an invariant breaks: say which one and abort,
// so that libFuzzer keeps the input and the corpus replay fails.
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace dezarple::fuzzing {

inline void require(bool holds, std::string_view invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(invariant.size()), invariant.data());
    std::abort();
}

}  // namespace dezarple::fuzzing
