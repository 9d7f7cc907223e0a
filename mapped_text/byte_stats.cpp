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

}  // namespace

// Counts in four tables, so that a byte that repeats does not wait for its
// own count to be stored; 32 bits each, counted in pieces that cannot
// overflow them. Runs of one byte are rare in most data, so the same pass
// tests sixteen bytes at a time for a byte equal to the one before it, and
// only those sixteen are walked one by one. A run is recorded when it ends;
// every byte that occurs has a run of at least one, which is added at the
// end.
void ByteStats::add(std::span<const unsigned char> bytes) {
    if (bytes.empty()) return;
    const unsigned char* const data = bytes.data();
    const std::size_t n = bytes.size();
    total += n;
    // The length of the run that ends just before the byte in hand.
    std::uint64_t in_run = run;
    if (static_cast<int>(data[0]) == last) {
        ++in_run;
    } else {
        if (last >= 0) longest_run[static_cast<unsigned>(last)] = std::max(longest_run[static_cast<unsigned>(last)], in_run);
        in_run = 1;
    }
    ++counts[data[0]];
    const auto step = [&](std::size_t at) {
        if (data[at] == data[at - 1]) {
            ++in_run;
        } else {
            if (in_run > 1) longest_run[data[at - 1]] = std::max(longest_run[data[at - 1]], in_run);
            in_run = 1;
        }
    };
    std::size_t i = 1;
    constexpr std::size_t piece = std::size_t{1} << 30;
    while (n - i >= 16) {
        std::uint32_t tables[4][256] = {};
        const std::size_t piece_end = i + std::min(n - i, piece);
        for (; piece_end - i >= 16; i += 16) {
            const std::uint64_t first = load_word(data + i);
            const std::uint64_t second = load_word(data + i + 8);
            const std::uint64_t equal = zero_bytes(first ^ load_word(data + i - 1)) |
                                        zero_bytes(second ^ load_word(data + i + 7));
            std::uint64_t low = first;
            std::uint64_t high = second;
            for (int k = 0; k < 4; ++k) {
                ++tables[0][low & 0xFF];
                ++tables[1][(low >> 8) & 0xFF];
                ++tables[2][high & 0xFF];
                ++tables[3][(high >> 8) & 0xFF];
                low >>= 16;
                high >>= 16;
            }
            if (equal != 0) {
                for (std::size_t at = i; at < i + 16; ++at) step(at);
            } else if (in_run > 1) {
                // Each of the sixteen differs from the byte before it: the
                // run in hand ends, and the last of them starts one of 1.
                longest_run[data[i - 1]] = std::max(longest_run[data[i - 1]], in_run);
                in_run = 1;
            }
        }
        for (std::size_t b = 0; b < 256; ++b) {
            counts[b] += std::uint64_t{tables[0][b]} + tables[1][b] + tables[2][b] + tables[3][b];
        }
    }
    for (; i < n; ++i) {
        ++counts[data[i]];
        step(i);
    }

    last = data[n - 1];
    run = in_run;
    longest_run[data[n - 1]] = std::max(longest_run[data[n - 1]], in_run);
    for (std::size_t b = 0; b < 256; ++b) {
        if (counts[b] > 0 && longest_run[b] == 0) longest_run[b] = 1;
    }
}

}  // namespace dezarple
