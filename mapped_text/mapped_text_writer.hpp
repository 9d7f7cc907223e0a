#pragma once
#include <array>
#include <cstddef>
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
    MappedTextWriter(OutputBuffer& out, const CodeTable& table) : out_(out), table_(table) {}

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

    void add(unsigned byte);
    void close_line();
    void write_line(std::span<const unsigned char> payload);

    OutputBuffer& out_;
    const CodeTable& table_;
    // The line being filled: its characters and where each code starts.
    std::array<unsigned char, room> text_{};
    std::array<unsigned char, room> code_bytes_{};
    std::array<std::size_t, room> code_starts_{};
    std::size_t length_ = 0;
    std::size_t codes_ = 0;
};

// The title line every encoded file starts with, without its line feed.
inline constexpr char title_text[] = "Mapped text written by ZARPLE; DEZARPLE restores the file";

}  // namespace dezarple
