#include "mapped_text/byte_stats.hpp"

#include <algorithm>
#include <cstring>

namespace dezarple {
namespace {

std::uint64_t load_word(const unsigned char* at) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    return word;
}

// 0x80 in each byte of `word` that is zero, nothing elsewhere.
std::uint64_t zero_bytes(std::uint64_t word) {
    constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((word & low7) + low7) | word | low7);
}

// Four tables, so that a byte that repeats does not wait for its own
// count to be stored; 32 bits each, so a block is counted in pieces that
// cannot overflow them.
void count_bytes(std::span<const unsigned char> bytes, std::array<std::uint64_t, 256>& counts) {
    constexpr std::size_t piece = std::size_t{1} << 30;
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), piece);
        std::uint32_t tables[4][256] = {};
        const unsigned char* at = bytes.data();
        const unsigned char* const end = at + n;
        for (; end - at >= 8; at += 8) {
            const std::uint64_t word = load_word(at);
            ++tables[0][word & 0xFF];
            ++tables[1][(word >> 8) & 0xFF];
            ++tables[2][(word >> 16) & 0xFF];
            ++tables[3][(word >> 24) & 0xFF];
            ++tables[0][(word >> 32) & 0xFF];
            ++tables[1][(word >> 40) & 0xFF];
            ++tables[2][(word >> 48) & 0xFF];
            ++tables[3][word >> 56];
        }
        for (; at < end; ++at) ++tables[0][*at];
        for (std::size_t b = 0; b < 256; ++b) {
            counts[b] += std::uint64_t{tables[0][b]} + tables[1][b] + tables[2][b] + tables[3][b];
        }
        bytes = bytes.subspan(n);
    }
}

}  // namespace

// Runs of one byte are rare in most data, so sixteen bytes at a time are
// tested for a byte equal to the one before it, and only those sixteen are
// walked one by one. A run is recorded when it ends; every byte that occurs
// has a run of at least one, which is added at the end.
void ByteStats::add(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return;
    count_bytes(bytes, counts);
    total += bytes.size();

    const unsigned char* const data = bytes.data();
    const std::size_t n = bytes.size();
    const auto record = [&](unsigned byte, std::uint64_t length) {
        longest_run[byte] = std::max(longest_run[byte], length);
    };
    // `run` is the length of the run that ends just before `i`.
    if (static_cast<int>(data[0]) == last) {
        ++run;
    } else {
        if (last >= 0) record(static_cast<unsigned>(last), run);
        run = 1;
    }
    std::size_t i = 1;
    const auto step = [&] {
        if (data[i] == data[i - 1]) {
            ++run;
        } else {
            if (run > 1) record(data[i - 1], run);
            run = 1;
        }
        ++i;
    };
    while (i + 16 <= n) {
        if ((zero_bytes(load_word(data + i) ^ load_word(data + i - 1)) |
             zero_bytes(load_word(data + i + 8) ^ load_word(data + i + 7))) != 0) {
            for (int k = 0; k < 16; ++k) step();
            continue;
        }
        // Each of the sixteen differs from the byte before it: the run in
        // hand ends, and the last of them starts one of length 1.
        if (run > 1) {
            record(data[i - 1], run);
            run = 1;
        }
        i += 16;
    }
    while (i < n) step();

    last = data[n - 1];
    record(data[n - 1], run);
    for (std::size_t b = 0; b < 256; ++b) {
        if (counts[b] > 0 && longest_run[b] == 0) longest_run[b] = 1;
    }
}

}  // namespace dezarple
