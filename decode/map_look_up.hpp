#pragma once
// A block's map entries replaced by their bytes sixteen at a time, with a
// 16-lane table swizzle that gives 0 for an index of 16 or more, as
// WebAssembly's does. Written over the vector operations a type `Ops`
// gives, so that the page's kernel and the native tests run the same code:
//   Ops::V, load(const unsigned char*), store(unsigned char*, V),
//   splat(std::uint8_t), sub(V, V), bit_or(V, V), equal(V, V),
//   select(V if_set, V if_clear, V mask), swizzle(V table, V index).
#include <cstddef>
#include <cstdint>
#include <utility>

#include "format/byte_map.hpp"

namespace dezarple::map_look_up {

// Of the map's sixteen rows only the entry's own gives a value: entry - 16r
// is below 16 for row r alone.
template <class Ops>
typename Ops::V look_up_16(const unsigned char* rows, typename Ops::V entries) {
    const auto sixteen = Ops::splat(16);
    auto index = entries;
    auto bytes = Ops::swizzle(Ops::load(rows), index);
    for (int r = 1; r < 16; ++r) {
        index = Ops::sub(index, sixteen);
        bytes = Ops::bit_or(bytes, Ops::swizzle(Ops::load(rows + 16 * r), index));
    }
    return bytes;
}

// Where the map differs from the identity in `n` entries only: a compare
// and a select for each, against the entry as read.
template <class Ops, std::size_t n>
void look_up_near_identity(const std::uint8_t* entries, const std::uint8_t* values, const ByteMap& map,
                           unsigned char* bytes, std::size_t count) {
    if constexpr (n == 0) return;
    typename Ops::V entry[n > 0 ? n : 1], value[n > 0 ? n : 1];
    for (std::size_t j = 0; j < n; ++j) {
        entry[j] = Ops::splat(entries[j]);
        value[j] = Ops::splat(values[j]);
    }
    std::size_t at = 0;
    for (; at + 16 <= count; at += 16) {
        const auto v = Ops::load(bytes + at);
        auto mapped = v;
        for (std::size_t j = 0; j < n; ++j) mapped = Ops::select(value[j], mapped, Ops::equal(v, entry[j]));
        Ops::store(bytes + at, mapped);
    }
    for (; at < count; ++at) bytes[at] = map[bytes[at]];
}

template <class Ops, std::size_t... n>
void look_up_listed(std::size_t exceptions, std::index_sequence<n...>, const std::uint8_t* entries,
                    const std::uint8_t* values, const ByteMap& map, unsigned char* bytes, std::size_t count) {
    ((exceptions == n ? look_up_near_identity<Ops, n>(entries, values, map, bytes, count) : void()), ...);
}

// Replaces `count` entries by their bytes. `exceptions` counts the entries
// the map moves, listed in `entries` and `values` when they are at most
// `most`; past that, the rows look every entry up.
template <class Ops, std::size_t most>
void look_up(const ByteMap& map, std::size_t exceptions, const std::uint8_t* entries, const std::uint8_t* values,
             unsigned char* bytes, std::size_t count) {
    if (exceptions <= most) {
        look_up_listed<Ops>(exceptions, std::make_index_sequence<most + 1>(), entries, values, map, bytes, count);
        return;
    }
    const unsigned char* rows = map.entries.data();
    std::size_t at = 0;
    for (; at + 16 <= count; at += 16) Ops::store(bytes + at, look_up_16<Ops>(rows, Ops::load(bytes + at)));
    for (; at < count; ++at) bytes[at] = map[bytes[at]];
}

}  // namespace dezarple::map_look_up
