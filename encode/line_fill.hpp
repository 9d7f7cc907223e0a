#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "encode/byte_set_lookup.hpp"
#include "encode/code_table.hpp"

namespace dezarple {

// Fills data lines with AVX2. A stretch of the source is first turned into
// the first and second characters of its codes, with a bit for each code of
// two characters: where the map codes most bytes as themselves (the 7-bit
// case), by copying it and writing the few other codes over it; for any
// other map, by looking every byte up in the map's two columns with sixteen
// shuffles each. Each line then takes its codes up to where the count of
// two-character codes says it ends, eight codes at a time (sixteen where
// looked up) spread out with their second characters between, and its
// check field is the sum of both characters' bytes. Made only where the processor has AVX2, POPCNT and
// BMI2; elsewhere the writer adds code lengths one by one.
class LineFill {
public:
    // The bytes from the start of a line that must be in its chunk.
    static constexpr std::size_t reads = 96;
    // The characters from the start of its text that fill() may write.
    static constexpr std::size_t writes = 96;
    static constexpr std::size_t chunk_bytes = 2048;

    // How a chunk's codes are found: `chosen` copies where the codes are
    // printable ASCII and looks up otherwise; the tests ask for either.
    enum class Prepare { chosen, copy, look_up };

    // `entries` are the writer's entries for the table's codes: the length
    // in bits 0 to 15, the sum of the characters in bits 16 to 31, the
    // characters in bits 48 to 63.
    LineFill(const CodeTable& table, const std::array<std::uint64_t, 256>& entries,
             Prepare prepare = Prepare::chosen);

    // Up to chunk_bytes of the source in the form lines are filled from:
    // the first character of each byte's code and the second (0 for codes
    // of one), and a bit for each byte whose code has two characters, and
    // for each without a code.
    struct Chunk {
        const unsigned char* start = nullptr;
        std::size_t size = 0;
        // Copied: the characters in `first` and `second`; looked up: in
        // `pairs`, each code's first and second character side by side,
        // as sixteen codes are spread at once.
        bool paired = false;
        alignas(32) std::array<unsigned char, chunk_bytes> first;
        alignas(32) std::array<unsigned char, chunk_bytes> second;
        alignas(32) std::array<unsigned char, 2 * chunk_bytes> pairs;
        std::array<std::uint64_t, chunk_bytes / 64 + 2> two;
        std::array<std::uint64_t, chunk_bytes / 64 + 2> none;
    };
    void prepare(Chunk& chunk, const unsigned char* bytes, std::size_t size) const;

    // The greedy line of at most `room` characters from byte `at` of the
    // chunk, `reads` or more before its end, its codes written from `text`
    // on. `taken` 0 where a byte without a code is among them or is the one
    // after them: the writer then fills the line its own way, which finds
    // the fault.
    struct Filled {
        std::size_t taken = 0;
        std::size_t length = 0;
        unsigned sum = 0;
    };
    Filled fill(const Chunk& chunk, std::size_t at, unsigned char* text) const;

    using Lookup = ByteSetLookup;
    // A column of 256 characters as sixteen shuffle tables: row h holds,
    // for each low nibble, the character of high nibble h exclusive-or'd
    // with that of h - 1 (rows 0 and 8 hold their own), twice over for the
    // two lanes. A byte then picks up rows 0 to its high nibble (8 to it
    // above 0x7F), which leaves its own.
    using Column = std::array<std::array<unsigned char, 32>, 16>;

private:
    // Whether the copy pays for the table: where its codes are printable
    // ASCII.
    static bool copies(const CodeTable& table);

    const std::array<std::uint64_t, 256>& entries_;
    bool copy_;
    Column first_{};   // the codes' first characters, 0 for a byte without one
    Column second_{};  // their second characters, 0 for a code of one
    Lookup other_;  // codes other than the byte itself, and bytes without one
    Lookup two_;    // codes of two characters
    Lookup none_;   // bytes without a code
};

}  // namespace dezarple
