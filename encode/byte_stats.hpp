#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace dezarple {

// What the counting pass learns about the source: how often each byte
// occurs, its longest run, and the last byte, which decide the map; and
// the CRC-32 of its bytes, for the title's record.
struct ByteStats {
    std::array<std::uint64_t, 256> counts{};
    std::array<std::uint64_t, 256> longest_run{};
    std::uint64_t total = 0;
    int last = -1;          // the last byte so far, -1 before the first
    std::uint64_t run = 0;  // the length of the run that `last` ends
    std::uint32_t crc = 0;  // of the `total` bytes, in order

    void add(std::span<const unsigned char> bytes);

    friend bool operator==(const ByteStats&, const ByteStats&) = default;
};

// ByteStats made over many add() calls of a few thousand bytes each,
// which would spend as long setting up their counts as counting: the
// counts are kept in the form the counting takes them until asked for.
// Its bytes may come from anywhere, so it keeps no CRC: each piece's is
// taken apart (count_piece()).
class ByteCounter {
public:
    void add(std::span<const unsigned char> bytes);
    // The next bytes start a run of their own, whatever came before.
    void break_run() {
        runs_.last = -1;
        runs_.run = 0;
    }
    int last() const { return runs_.last; }
    std::uint64_t run() const { return runs_.run; }
    ByteStats stats() const;

    // Counts in eight tables, so that a byte that repeats does not wait for
    // its own count to be stored.
    using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

private:
    void fold();

    Tables tables_{};
    std::uint64_t in_tables_ = 0;  // bytes counted in the tables, which must not overflow
    ByteStats runs_;               // the runs, and the counts folded so far
};

}  // namespace dezarple
