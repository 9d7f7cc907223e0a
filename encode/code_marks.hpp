#pragma once
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "encode/byte_set_lookup.hpp"

namespace dezarple {

// One bit for each byte of a block, set where the byte is in a set of byte
// values: where its code has two characters, or none. Lines are then
// measured by counting bits, eight codes at a time, in place of adding the
// lengths of their codes one by one. Made with AVX2 only: elsewhere the
// lengths are added.
class CodeMarks {
public:
    using ByteSet = std::array<bool, 256>;

    // Marks for blocks of up to `capacity` bytes.
    CodeMarks(const ByteSet& two, const ByteSet& none, std::size_t capacity);

    // Marks `size` bytes from byte `from` (a multiple of 64) of `bytes`;
    // 64 bytes past them may be read. Marks past them are left as they
    // were: what reads them looks no further than a line and the byte
    // after it.
    void mark(const unsigned char* bytes, std::size_t from, std::size_t size);

    // How many codes from byte `at` fit in `room` characters (less than
    // 112), 75 bytes or more on from it being in the block, as the writer
    // fills a line: and their characters. A byte without a code among
    // them, or the one after them, makes a misfit.
    struct Fit {
        std::size_t codes = 0;
        std::size_t characters = 0;
        bool misfit = false;
    };
    Fit fit(std::size_t at, std::size_t room) const;

    using Lookup = ByteSetLookup;

    // For eight codes, given by the bits of those with two characters, and
    // the characters left on a line (less than 16): how many of them fit.
    // The line filler ends its lines by it too.
    static const std::array<std::array<unsigned char, 16>, 256> eight_fit;

private:
    static constexpr std::uint64_t low_bits(std::size_t n) {
        return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1;
    }
    // The 57 marks from byte `at` on, read as one word from wherever they
    // start: the marks are only made where words are little-endian.
    static std::uint64_t bits_from(const std::vector<std::uint64_t>& words, std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, reinterpret_cast<const unsigned char*>(words.data()) + at / 8, sizeof word);
        return word >> (at % 8);
    }

    Lookup two_lookup_;
    Lookup none_lookup_;
    std::vector<std::uint64_t> two_;
    std::vector<std::uint64_t> none_;
};

// The codes of a line take one character each, and one more for each of
// them that has two. Eight codes take 8 to 16 characters, so the group of
// eight in which the room runs out is found by counting marks for the few
// groups it can be, all at once, and the codes of that group that still
// fit are looked up. Inline, as the line ends are found one after another
// and each waits for the one before.
[[gnu::always_inline]] inline CodeMarks::Fit CodeMarks::fit(std::size_t at, std::size_t room) const {
    constexpr std::size_t near = 56;  // the marks read in one go
    const std::uint64_t low = bits_from(two_, at) & low_bits(near);
    const std::uint64_t high = bits_from(two_, at + near);
    // The characters of the first 8k codes.
    const auto characters = [&](std::size_t k) {
        const std::size_t n = 8 * k;
        const int twos = n <= near ? __builtin_popcountll(low & low_bits(n))
                                   : __builtin_popcountll(low) + __builtin_popcountll(high & low_bits(n - near));
        return n + static_cast<std::size_t>(twos);
    };
    // Groups up to room / 16 fit whatever they hold; none past room / 8.
    std::size_t groups = room / 16;
    for (std::size_t k = room / 16 + 1; k <= room / 8; ++k) groups += characters(k) <= room ? 1 : 0;
    const std::size_t before = characters(groups);
    const std::size_t shift = 8 * groups;
    const auto bits = static_cast<unsigned>((shift < near ? low >> shift : high >> (shift - near)) & 0xFF);
    const unsigned more = eight_fit[bits][room - before];
    const std::size_t n = 8 * groups + more;
    const std::size_t length = before + more + static_cast<std::size_t>(__builtin_popcount(bits & ((1u << more) - 1)));
    const std::size_t tested = n + 1;
    const std::uint64_t none_low = bits_from(none_, at) & low_bits(std::min(tested, near));
    const std::uint64_t none_high = tested > near ? bits_from(none_, at + near) & low_bits(tested - near) : 0;
    return {n, length, (none_low | none_high) != 0};
}

}  // namespace dezarple
