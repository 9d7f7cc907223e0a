#pragma once
#include <array>
#include <cstdint>
#include <span>

#include "format/format.hpp"

namespace dezarple {

// The longest run of one byte coded in pairs that can lie on one line
// before a code: 37 pairs take 74 of the 75 code characters, and leave room
// only for a code of one character after them.
inline constexpr std::uint64_t full_line_run = (format::max_line_characters - format::payload_start) / 2;

// What the counting pass learns about the source: how often each byte
// occurs, its longest run, the bytes that follow its runs of exactly
// full_line_run, and the last byte, which decide the map; and the CRC-32
// of its bytes, for the title's record.
struct ByteStats {
    using ByteBits = std::array<std::uint64_t, 4>;

    std::array<std::uint64_t, 256> counts{};
    std::array<std::uint64_t, 256> longest_run{};
    std::array<ByteBits, 256> after_full_run{};  // a run in hand has no byte after it yet
    std::uint64_t total = 0;
    int last = -1;          // the last byte so far, -1 before the first
    std::uint64_t run = 0;  // the length of the run that `last` ends
    std::uint32_t crc = 0;  // of the `total` bytes, in order

    void add(std::span<const unsigned char> bytes);
    // The next bytes start a run of their own, whatever came before: the
    // run in hand has ended, and what follows it is seen to elsewhere.
    void break_run() {
        last = -1;
        run = 0;
    }

    // A run of `length` bytes `byte` that ended with `next` after it.
    void run_ended(unsigned byte, std::uint64_t length, unsigned next) {
        if (length > longest_run[byte]) longest_run[byte] = length;
        if (length == full_line_run) after_full_run[byte][next / 64] |= std::uint64_t{1} << (next % 64);
    }
    bool follows_full_run(unsigned byte, unsigned next) const {
        return (after_full_run[byte][next / 64] >> (next % 64) & 1) != 0;
    }

    friend bool operator==(const ByteStats&, const ByteStats&) = default;
};

}  // namespace dezarple
