#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dezarple {

// One bit for each byte of a block, set where the byte is in a set of byte
// values: where its code has two characters, or none. Lines are then
// measured by counting bits, 64 bytes at a time, in place of adding the
// lengths of their codes one by one. Made with AVX2 only: elsewhere the
// lengths are added.
class CodeMarks {
public:
    using ByteSet = std::array<bool, 256>;

    // Marks for blocks of up to `capacity` bytes.
    CodeMarks(const ByteSet& two, const ByteSet& none, std::size_t capacity);

    // Marks the bytes; 64 bytes past `size` may be read.
    void mark(const unsigned char* bytes, std::size_t size);

    // How many codes from byte `at` fit in `room` characters, 75 bytes
    // or more on from it being in the block, as the writer fills a line:
    // and their characters. A byte without a code among them, or the
    // one after them, makes a misfit.
    struct Fit {
        std::size_t codes = 0;
        std::size_t characters = 0;
        bool misfit = false;
    };
    Fit fit(std::size_t at, std::size_t room) const;

    // The 64 marks from byte `at` on (none past the block).
    std::uint64_t two_from(std::size_t at) const { return window(two_, at); }
    std::uint64_t none_from(std::size_t at) const { return window(none_, at); }

    // For each value of the low nibble, the bits of the high nibbles 0 to 7
    // and 8 to 15 whose byte is in the set, in the form the vector lookup
    // takes them.
    struct Lookup {
        std::array<unsigned char, 32> low_high{};
        std::array<unsigned char, 32> high_high{};
    };

private:
    static std::uint64_t window(const std::vector<std::uint64_t>& words, std::size_t at) {
        const std::size_t word = at / 64;
        const unsigned shift = static_cast<unsigned>(at % 64);
        if (shift == 0) return words[word];
        return words[word] >> shift | words[word + 1] << (64 - shift);
    }

    Lookup two_lookup_;
    Lookup none_lookup_;
    std::vector<std::uint64_t> two_;
    std::vector<std::uint64_t> none_;
};

}  // namespace dezarple
