#include "encode/byte_stats.hpp"

#include <algorithm>
#include <cstring>

#include "format/file_record.hpp"

namespace dezarple {
namespace {

// Counts in eight tables, so that a byte that repeats does not wait for its
// own count to be stored.
using CountTables = std::array<std::array<std::uint32_t, 256>, 8>;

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
// time for a byte equal to the one before it, and only where one is are the
// stretches of such bytes followed. A run is recorded when it ends, with the
// byte after it, and the one in hand at the end as a longest run only;
// every byte that occurs has a run of at least one, which the caller sees
// to.
void count(CountTables& tables, ByteStats& stats, const unsigned char* data, std::size_t n) {
    if (n == 0) return;
    stats.total += n;
    // The length of the run that ends just before the byte in hand.
    std::uint64_t in_run = stats.run;
    if (static_cast<int>(data[0]) == stats.last) {
        ++in_run;
    } else {
        if (stats.last >= 0) stats.run_ended(static_cast<unsigned>(stats.last), in_run, data[0]);
        in_run = 1;
    }
    ++tables[0][data[0]];
    const auto step = [&](std::size_t at) {
        if (data[at] == data[at - 1]) {
            ++in_run;
        } else {
            if (in_run > 1) stats.run_ended(data[at - 1], in_run, data[at]);
            in_run = 1;
        }
    };
    std::size_t i = 1;
    for (; n - i >= 16; i += 16) {
        const std::uint64_t first = load_word(data + i);
        const std::uint64_t second = load_word(data + i + 8);
        const std::uint64_t equal_low = zero_bytes(first ^ load_word(data + i - 1));
        const std::uint64_t equal_high = zero_bytes(second ^ load_word(data + i + 7));
        std::uint64_t low = first;
        std::uint64_t high = second;
        for (std::size_t k = 0; k < 4; k += 2) {
            ++tables[k][low & 0xFF];
            ++tables[k + 1][(low >> 8) & 0xFF];
            ++tables[k + 4][high & 0xFF];
            ++tables[k + 5][(high >> 8) & 0xFF];
            ++tables[k][(low >> 16) & 0xFF];
            ++tables[k + 1][(low >> 24) & 0xFF];
            ++tables[k + 4][(high >> 16) & 0xFF];
            ++tables[k + 5][(high >> 24) & 0xFF];
            low >>= 32;
            high >>= 32;
        }
        if ((equal_low | equal_high) == 0) {
            // Each of the sixteen differs from the byte before it: the
            // run in hand ends, and the last of them starts one of 1.
            if (in_run > 1) stats.run_ended(data[i - 1], in_run, data[i]);
            in_run = 1;
            continue;
        }
        // Bit k set where byte k of the sixteen equals the one before it:
        // each stretch of set bits carries a run on, and a clear bit ends
        // the run in hand.
        constexpr std::uint64_t gather = 0x0102040810204080ull;
        auto repeats = static_cast<std::uint32_t>(((equal_low >> 7) * gather) >> 56 |
                                                  (((equal_high >> 7) * gather) >> 56) << 8);
        std::size_t k = 0;
        while (repeats != 0) {
            const auto next = static_cast<std::size_t>(__builtin_ctz(repeats));
            if (next > k) {
                if (in_run > 1) stats.run_ended(data[i + k - 1], in_run, data[i + k]);
                in_run = 1;
            }
            const auto more = static_cast<std::size_t>(__builtin_ctz(~(repeats >> next)));
            in_run += more;
            k = next + more;
            repeats &= k >= 32 ? 0 : ~((std::uint32_t{1} << k) - 1);
        }
        if (k < 16) {
            if (in_run > 1) stats.run_ended(data[i + k - 1], in_run, data[i + k]);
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

void fold_tables(CountTables& tables, ByteStats& stats) {
    for (std::size_t b = 0; b < 256; ++b) {
        std::uint64_t sum = 0;
        for (const auto& table : tables) sum += table[b];
        stats.counts[b] += sum;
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
    crc = crc32_of(crc, bytes);
    while (!bytes.empty()) {
        const std::size_t n = std::min(bytes.size(), table_limit);
        CountTables tables{};
        count(tables, *this, bytes.data(), n);
        fold_tables(tables, *this);
        bytes = bytes.subspan(n);
    }
    every_run_counted(*this);
}

}  // namespace dezarple
