#pragma once
#include <array>
#include <cstdint>

namespace dezarple {

// Entry c is the byte that code character c stands for; entry 0 is the
// escape character itself.
struct ByteMap {
    std::array<std::uint8_t, 256> entries{};

    std::uint8_t operator[](unsigned index) const { return entries[index]; }
    std::uint8_t& operator[](unsigned index) { return entries[index]; }
    std::uint8_t escape() const { return entries[0]; }
};

}  // namespace dezarple
