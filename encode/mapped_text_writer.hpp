#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "encode/byte_stats.hpp"
#include "encode/code_table.hpp"
#include "encode/encode_settings.hpp"
#include "encode/line_fill.hpp"
#include "format/failure.hpp"
#include "format/file_record.hpp"
#include "format/format.hpp"
#include "format/output_buffer.hpp"
#include "format/simd_level.hpp"

namespace dezarple {

class ParallelLines;

// How the data lines may be shared out: with workers, the source is taken
// in blocks of `block` bytes, whose lines are cut into pieces of at most
// `piece` characters written on the workers at once, to the same bytes.
struct WriterThreads {
    static constexpr std::size_t default_block = 128 * 1024;
    static constexpr std::size_t default_piece = 4 * 1024;
    unsigned workers = 0;  // threads besides the caller's; 0: write in line
    std::size_t block = default_block;
    std::size_t piece = default_piece;
    // Lines are filled, and where they end found, with the vector
    // instructions of this level.
    SimdLevel level = best_simd_level();
    // Memory for the three blocks, when it holds them; else they are made.
    std::span<unsigned char> memory{};
};

// Writes a mapped-text file line by line: the header, then data lines of at
// most 79 characters, each with its check field, as the bytes arrive. No line
// ends in a blank and no escape pair is split; LF ends every line.
class MappedTextWriter {
public:
    // Where no worker can be started, it writes in line, as with none.
    MappedTextWriter(OutputBuffer& out, const CodeTable& table, const WriterThreads& threads = {});
    ~MappedTextWriter();
    MappedTextWriter(const MappedTextWriter&) = delete;
    MappedTextWriter& operator=(const MappedTextWriter&) = delete;

    // The workers that were started.
    unsigned workers() const;
    // The size and CRC-32 of the bytes written so far, summed as they are
    // written (on the workers, where there are any): the second pass's
    // proof that it met the first pass's bytes.
    const WholeFileSum& written() const;

    // With workers, where the next bytes may be read in place of put():
    // added() then takes the first `n` of them, as put() would. Else empty.
    std::span<unsigned char> space();
    void added(std::size_t n);

    // The title, stamp and map lines. Throws std::invalid_argument for a
    // stored name or stamp fields that would not read back as given. With
    // `whole`, the size and CRC-32 of the bytes to come, the title carries
    // the record (format/file_record.hpp); without, it is zarple 1.0's.
    void write_header(const EncodeSettings& settings, const WholeFileSum* whole = nullptr);

    // Bytes that differ from those the code table was chosen for (a byte
    // without a code, or a line that cannot end in a non-blank) throw
    // Failed with FailureKind::source_changed; what was written before
    // stays written.
    void put(std::span<const unsigned char> bytes);

    // Writes the last data line. Throws as put() does.
    void finish();

private:
    friend class ParallelLines;

    static constexpr std::size_t room = format::max_line_characters - format::payload_start;
    // The most bytes a data line can take, and what is kept of the source
    // between calls: the bytes of a line not yet ended, and more to end it.
    static constexpr std::size_t pending_capacity = 256;
    static_assert(pending_capacity >= 2 * (room + 1));
    // Codes of at most two characters: this many fit on any line.
    static constexpr std::size_t sure_codes = room / 2;
    // What a byte without a code counts as: one of them makes the sure
    // codes longer than they can be, and it fits no line.
    static constexpr std::size_t no_code_length = room + 1;
    // The bit of an entry_ set where the code ends in a blank.
    static constexpr std::uint64_t ends_in_blank = std::uint64_t{1} << 40;

    // Writes every line of `bytes` whose end is known: where a code no
    // longer fits, or at the end of the source when `last` is true.
    // Returns how many bytes those lines took.
    std::size_t write_lines(OutputBuffer& out, const unsigned char* bytes, std::size_t size, bool last) const;

    // Where the line that starts at `bytes` ends, as write_lines() would
    // end it, without writing it.
    struct LineEnd {
        enum class Kind { ended, open, misfit } kind;  // open: more bytes are needed
        std::size_t taken = 0;       // the bytes of the line
        std::size_t characters = 0;  // what it writes, its check field and line feed included
    };
    LineEnd line_end(const unsigned char* bytes, std::size_t size, bool last) const;
    // The line of `length` characters whose codes fit from `bytes` up to
    // `taken`, ended on a character other than a blank: its last codes
    // that end in one move to the next line, up to one that can take its
    // line-end form, which it then does.
    LineEnd ended(const unsigned char* bytes, std::size_t taken, std::size_t length) const;

    // Codes go on a line at its length so far modulo this, so that a line
    // that outgrows its room, and fails, writes only within the line's
    // space; lengths that fit are less.
    static constexpr std::size_t place_mask = 127;
    static_assert(room <= place_mask);
    // Room for the check field, codes placed up to place_mask, and the line
    // feed.
    static constexpr std::size_t line_space = format::check_field_digits + place_mask + 2 + 1;
    static_assert(line_space >= format::check_field_digits + LineFill::writes);

    OutputBuffer& out_;
    const CodeTable& table_;
    // Per byte: the number of its code characters in bits 0 to 15
    // (no_code_length for a byte without a code), their sum in bits 16 to
    // 31, the line length from which it no longer fits in bits 32 to 39 (0
    // for a byte without a code), in bit 40 whether the code ends in a
    // blank, and the characters themselves in bits 48 to 63.
    std::array<std::uint64_t, 256> entry_{};
    // Lines filled with vector instructions, where the level has them.
    std::optional<LineFill> fill_;
    std::array<unsigned char, pending_capacity> pending_{};
    std::size_t pending_size_ = 0;
    std::unique_ptr<ParallelLines> parallel_;
    WholeFileSum written_;  // without workers
};

// The title line of a file without a record (zarple 1.0's), without its
// line feed.
inline constexpr char title_text[] = "Mapped text written by ZARPLE; DEZARPLE restores the file";

}  // namespace dezarple
