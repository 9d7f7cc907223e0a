#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "mapped_text/failure.hpp"
#include "mapped_text/output_buffer.hpp"
#include "mapped_text/code_table.hpp"
#include "mapped_text/encode_settings.hpp"
#include "mapped_text/format.hpp"

namespace dezarple {

// Writes a mapped-text file line by line: the header, then data lines of at
// most 79 characters, each with its check field, as the bytes arrive. No line
// ends in a blank and no escape pair is split; LF ends every line.
class MappedTextWriter {
public:
    MappedTextWriter(OutputBuffer& out, const CodeTable& table);

    // The title, stamp and map lines. Throws std::invalid_argument for a
    // stored name or stamp fields that would not read back as given.
    void write_header(const EncodeSettings& settings);

    // Bytes that differ from those the code table was chosen for (a byte
    // without a code, or a line that cannot end in a non-blank) throw
    // Failed with FailureKind::source_changed; what was written before
    // stays written.
    void put(std::span<const unsigned char> bytes);

    // Writes the last data line. Throws as put() does.
    void finish();

private:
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

    // Writes every line of `bytes` whose end is known: where a code no
    // longer fits, or at the end of the source when `last` is true.
    // Returns how many bytes those lines took.
    std::size_t write_lines(const unsigned char* bytes, std::size_t size, bool last);

    OutputBuffer& out_;
    const CodeTable& table_;
    // Per byte: the number of its code characters in bits 0 to 15
    // (no_code_length for a byte without a code), their sum in bits 16 to
    // 31, the line length from which it no longer fits in bits 32 to 39 (0
    // for a byte without a code), in bit 40 whether the code ends in a
    // blank, and the characters themselves in bits 48 to 63.
    std::array<std::uint64_t, 256> entry_{};
    std::array<unsigned char, pending_capacity> pending_{};
    std::size_t pending_size_ = 0;
};

// The title line every encoded file starts with, without its line feed.
inline constexpr char title_text[] = "Mapped text written by ZARPLE; DEZARPLE restores the file";

}  // namespace dezarple
