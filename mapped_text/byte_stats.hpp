#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace dezarple {

// What the counting pass learns about the source: how often each byte
// occurs, its longest run, and the last byte, which decide the map.
struct ByteStats {
    std::array<std::uint64_t, 256> counts{};
    std::array<std::uint64_t, 256> longest_run{};
    std::uint64_t total = 0;
    int last = -1;          // the last byte so far, -1 before the first
    std::uint64_t run = 0;  // the length of the run that `last` ends

    void add(std::span<const unsigned char> bytes);

    friend bool operator==(const ByteStats&, const ByteStats&) = default;
};

}  // namespace dezarple
