#pragma once
// What a fuzz target does when an invariant breaks: say which one and abort,
// so that libFuzzer keeps the input and the corpus replay fails.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace dezarple::fuzzing {

inline void require(bool holds, std::string_view invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %.*s\n", static_cast<int>(invariant.size()), invariant.data());
    std::abort();
}

// What a text-mode stream gives for `raw`, worked out the plain way: the
// input ends at 0x1A, and a CR directly before an LF goes.
inline std::string text_mode(std::string_view raw) {
    raw = raw.substr(0, raw.find('\x1a'));
    std::string text;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        text += raw[i];
    }
    return text;
}

}  // namespace dezarple::fuzzing
