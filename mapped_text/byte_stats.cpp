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

// Counts `n` bytes into `tables`, which must hold them without overflow,
// and their runs into `stats`, carrying on the run it ends with. Runs of
// one byte are rare in most data, so the same pass tests sixteen bytes at a
// time for a byte equal to the one before it, and only those sixteen are
// walked one by one. A run is recorded when it ends, and the one in hand
// at the end too; every byte that occurs has a run of at least one, which
// the caller sees to.
void count(ByteCounter::Tables& tables, ByteStats& stats, const unsigned char* data, std::size_t n) {
    if (n == 0) return;
    stats.total += n;
    // The length of the run that ends just before the byte in hand.
    std::uint64_t in_run = stats.run;
    if (static_cast<int>(data[0]) == stats.last) {
        ++in_run;
    } else {
        if (stats.last >= 0) {
            auto& longest = stats.longest_run[static_cast<unsigned>(stats.last)];
            longest = std::max(longest, in_run);
        }
        in_run = 1;
    }
    ++tables[0][data[0]];
    const auto step = [&](std::size_t at) {
        if (data[at] == data[at - 1]) {
            ++in_run;
        } else {
            if (in_run > 1) stats.longest_run[data[at - 1]] = std::max(stats.longest_run[data[at - 1]], in_run);
            in_run = 1;
        }
    };
    std::size_t i = 1;
    for (; n - i >= 16; i += 16) {
        const std::uint64_t first = load_word(data + i);
        const std::uint64_t second = load_word(data + i + 8);
        const std::uint64_t equal =
            zero_bytes(first ^ load_word(data + i - 1)) | zero_bytes(second ^ load_word(data + i + 7));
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
            stats.longest_run[data[i - 1]] = std::max(stats.longest_run[data[i - 1]], in_run);
            in_run = 1;
        }
    }
    for (; i < n; ++i) {
        ++tables[0][data[i]];
        step(i);
    }
    stats.last = data[n - 1];
    stats.run = in_run;
    stats.longest_run[data[n - 1]] = std::max(stats.longest_run[data[n - 1]], in_run);
}

void fold_tables(ByteCounter::Tables& tables, ByteStats& stats) {
    for (std::size_t b = 0; b < 256; ++b) {
        stats.counts[b] += std::uint64_t{tables[0][b]} + tables[1][b] + tables[2][b] + tables[3][b];
    }
}

void every_run_counted(ByteStats& stats) {
    for (std::size_t b = 0; b < 256; ++b) {
        if (stats.counts[b] > 0 && stats.longest_run[b] == 0) stats.longest_run[b] = 1;
    }
}

// The most bytes counted into tables of 32 bits before they are folded.
constexpr std::size_t table_limit = std::size_t{1} << 30;

}  // namespace

void ByteStats::add(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), table_limit);
        ByteCounter::Tables tables{};
        count(tables, *this, bytes.data(), n);
        fold_tables(tables, *this);
        bytes = bytes.subspan(n);
    }
    every_run_counted(*this);
}

void ByteCounter::add(std::span<const unsigned char> bytes) {
    while (!bytes.empty()) {
        if (in_tables_ >= table_limit) fold();
        const std::size_t n = std::min(bytes.size(), table_limit);
        count(tables_, runs_, bytes.data(), n);
        in_tables_ += n;
        bytes = bytes.subspan(n);
    }
}

void ByteCounter::fold() {
    fold_tables(tables_, runs_);
    tables_ = {};
    in_tables_ = 0;
}

ByteStats ByteCounter::stats() const {
    ByteStats stats = runs_;
    Tables tables = tables_;
    fold_tables(tables, stats);
    every_run_counted(stats);
    return stats;
}

}  // namespace dezarple
