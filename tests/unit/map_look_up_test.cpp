// The page's look-up of map entries, run on a plain model of WebAssembly's
// 16-lane vectors: its swizzle gives 0 for an index of 16 or more.
#include "decode/map_look_up.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace dezarple {
namespace {

struct Lanes {
    using V = std::array<std::uint8_t, 16>;
    template <class F>
    static V each(F f) {
        V v{};
        for (std::size_t i = 0; i < 16; ++i) v[i] = static_cast<std::uint8_t>(f(i));
        return v;
    }
    static V load(const unsigned char* from) {
        V v;
        std::memcpy(v.data(), from, 16);
        return v;
    }
    static void store(unsigned char* to, V v) { std::memcpy(to, v.data(), 16); }
    static V splat(std::uint8_t byte) { return each([&](std::size_t) { return byte; }); }
    static V sub(V a, V b) { return each([&](std::size_t i) { return a[i] - b[i]; }); }
    static V bit_or(V a, V b) { return each([&](std::size_t i) { return a[i] | b[i]; }); }
    static V equal(V a, V b) { return each([&](std::size_t i) { return a[i] == b[i] ? 0xFF : 0; }); }
    static V select(V if_set, V if_clear, V mask) {
        return each([&](std::size_t i) { return (if_set[i] & mask[i]) | (if_clear[i] & ~mask[i]); });
    }
    static V swizzle(V table, V index) { return each([&](std::size_t i) { return index[i] < 16 ? table[index[i]] : 0; }); }
};

constexpr std::size_t most = 16;

// The entries a map moves, as LineDecoder lists them.
struct Exceptions {
    std::size_t count = 0;
    std::array<std::uint8_t, most> entries{}, values{};
};

Exceptions exceptions_of(const ByteMap& map) {
    Exceptions e;
    for (unsigned entry = 0; entry < 256; ++entry) {
        if (map[entry] == entry) continue;
        if (e.count < most) {
            e.entries[e.count] = static_cast<std::uint8_t>(entry);
            e.values[e.count] = map[entry];
        }
        ++e.count;
    }
    return e;
}

// Every map's look-up gives map[entry] for every entry, in whole vectors
// and in the tail: a permuted map (looked up by its rows), maps that move
// a few entries (by compares), the first and last entries among them, and
// one just past the number that are listed.
TEST(MapLookUp, GivesEachEntrysByte) {
    std::mt19937 random(7);
    std::vector<std::pair<std::string, ByteMap>> maps;
    ByteMap identity;
    std::iota(identity.entries.begin(), identity.entries.end(), std::uint8_t{0});
    maps.emplace_back("identity", identity);
    ByteMap permuted = identity;
    std::shuffle(permuted.entries.begin(), permuted.entries.end(), random);
    maps.emplace_back("permuted", permuted);
    for (const std::size_t moved : {std::size_t{1}, std::size_t{5}, most, most + 1}) {
        ByteMap map = identity;
        std::vector<unsigned> entries(256);
        std::iota(entries.begin(), entries.end(), 0u);
        std::shuffle(entries.begin() + 1, entries.end() - 1, random);
        // Entry 0 and entry 255 move first, then others at random.
        std::swap(entries[1], entries[255]);
        for (std::size_t k = 0; k < moved; ++k) map[entries[k]] = static_cast<std::uint8_t>(map[entries[k]] ^ (0x40u | k));
        maps.emplace_back(std::to_string(moved) + " moved", map);
    }
    std::vector<unsigned char> all(256 * 3 + 7);
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<unsigned char>(random());
    for (std::size_t i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    for (const auto& [label, map] : maps) {
        SCOPED_TRACE(label);
        const Exceptions e = exceptions_of(map);
        for (const std::size_t count : {all.size(), std::size_t{16}, std::size_t{5}, std::size_t{0}}) {
            std::vector<unsigned char> bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count));
            map_look_up::look_up<Lanes, most>(map, e.count, e.entries.data(), e.values.data(), bytes.data(), count);
            for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(bytes[i], map[all[i]]) << "entry " << unsigned{all[i]};
        }
    }
}

}  // namespace
}  // namespace dezarple
