#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "decode/text_input.hpp"
#include "format/byte_map.hpp"
#include "format/check_word.hpp"
#include "format/line_buffer.hpp"
#include "format/output_buffer.hpp"
#include "format/simd_level.hpp"

namespace dezarple {

// What one data line gave: its bytes, then its verdict.
struct LineResult {
    std::size_t written = 0;  // bytes decoded, up to a bad escape
    bool bad_escape = false;  // an escape the format gives no meaning ended it
    CheckWord residual = 0;   // the CheckWord at the line's end; without a bad escape

    bool failed() const { return bad_escape || residual != 0; }
};

// Bytes a decoder may write at its output, past the bytes it reports too.
inline constexpr std::size_t line_write_room = 96;

// The line cut last, to tell a line that stands twice in a row: transport
// doubles a line, and a file with a record can then be mended by dropping
// the copy. Of a run of equal lines only the first copy is told, since
// dropping any of them gives the same bytes.
struct LineCopies {
    std::array<unsigned char, LineBuffer::capacity> chars{};
    std::size_t content = 0;
    bool line_feed = false;
    bool held = false;    // a line is held
    bool in_run = false;  // the line held is itself a copy of the one before

    // Whether a line looks the same as another: its length and its first
    // sixteen characters, the check field and the payload's start, with no
    // call and no more in a run of equal lines. A line told as a copy that
    // is none costs nothing: a copy is dropped only where the record's
    // CRC-32 then matches.
    static bool same(const unsigned char* a, std::size_t a_content, bool a_feed, const unsigned char* b,
                     std::size_t b_content, bool b_feed) {
        if (a_content != b_content || a_feed != b_feed) return false;
        if (a_content < 16) return std::memcmp(a, b, a_content) == 0;
        std::uint64_t a_head[2];
        std::uint64_t b_head[2];
        std::memcpy(a_head, a, 16);
        std::memcpy(b_head, b, 16);
        return a_head[0] == b_head[0] && a_head[1] == b_head[1];
    }
    // Whether `line` is the first copy of the line held; holds it then.
    bool copy_of_last(const unsigned char* line, std::size_t line_content, bool feed) {
        const bool copy = held && same(line, line_content, feed, chars.data(), content, line_feed);
        const bool first_copy = copy && !in_run;
        in_run = copy;
        if (!copy) hold(line, line_content, feed);
        return first_copy;
    }
    void hold(const unsigned char* line, std::size_t line_content, bool feed) {
        std::memcpy(chars.data(), line, line_content);
        content = line_content;
        line_feed = feed;
        held = true;
    }
};

// A line that passed and is the first copy of the one before it, in a
// stretch of decoded lines: its line, counted from 1, where its bytes
// start among the stretch's bytes and how many they are, the CRC-32 of the
// stretch's bytes before it and that of its own.
struct LineCopy {
    std::size_t line = 0;
    std::uint64_t offset = 0;
    std::size_t size = 0;
    std::uint32_t crc_before = 0;
    std::uint32_t crc = 0;
};
// Copies noted in one text at most: a file of many runs of equal lines (a
// disk image's zeros) holds memory to this.
inline constexpr std::size_t most_line_copies = 256;

// Decodes data lines by one map with the instructions of one level; every
// level gives the same results and bytes. Holds the map in the forms the
// vector code wants, so it is made once per file.
class LineDecoder {
public:
    // With the kernels of `level`, or of the best level below it that this
    // processor runs.
    LineDecoder(const ByteMap& map, SimdLevel level);

    // The level whose kernels decode.
    SimdLevel level() const { return level_; }
    // Whether the lines' readers look for lines that stand twice.
    bool looks_for_copies() const { return copies_; }
    void look_for_copies(bool look) { copies_ = look; }

    // Decodes one line: its check field, then the payload, characters 4 to
    // its content, into `out`, which has line_write_room bytes.
    LineResult decode_line(const LineSpan& line, unsigned char* out) const {
        return line_(*this, line.chars, line.content, out);
    }

    // Decodes a line as decode_line() does, except that an escape without
    // a meaning does not end it: with a character below 0x20 after it, the
    // pair names that character less 0x20, wrapping to entries 0xE0 and up;
    // last in its payload, it names entry E, as if it were no escape. Each
    // code still gives one byte, so a line damaged in one character mostly
    // keeps its count of bytes. Up to the first such escape the bytes are
    // decode_line()'s. Returns the bytes written, at most line_write_room.
    // Plain code: it is for the few lines that fail.
    std::size_t salvage_line(const LineSpan& line, unsigned char* out) const;

    struct BlockResult {
        std::size_t taken = 0;  // raw bytes of the lines decoded
        std::size_t lines = 0;  // lines decoded, a failed one included
        bool failed = false;    // the last line decoded failed its check or had a bad escape
        std::size_t nul_line = 0;  // the first line decoded that a 0x00 cut short, counted from 1; 0: none
        LineSpan failed_line;
        LineResult failure;
        // Looking for copies: the last line decoded passed and is the first
        // copy of the line before it, which ended the block; its bytes.
        bool copy = false;
        std::size_t copy_written = 0;
    };
    // Decodes whole lines where they lie in `unread`, each line's bytes put
    // into `out` before its check, until a line fails, or the next one does
    // not lie wholly in `unread`, or `out` cannot take line_write_room bytes
    // before it is full: that line is the caller's, by the line read.
    // With `copies`, which holds the line before the block, a line that
    // passes and is the first copy of the one before it ends the block too.
    BlockResult decode_lines(TextInput::Unread unread, OutputBuffer& out, LineCopies* copies = nullptr) const {
        return lines_(*this, unread, out, copies);
    }

private:
    using LineKernel = LineResult (*)(const LineDecoder&, const unsigned char*, std::size_t,
                                      unsigned char*);
    using BlockKernel = BlockResult (*)(const LineDecoder&, TextInput::Unread, OutputBuffer&, LineCopies*);

    friend struct Kernels;
    friend struct WasmKernels;

    ByteMap map_;
    // The map as sixteen 16-entry shuffles, each twice over for 32 lanes, so
    // that vector code looks up 32 entries at once (see the kernel).
    alignas(32) std::array<std::array<std::uint8_t, 32>, 16> shuffles_{};
    // Where the map differs from the identity, when that is in few entries
    // (text's maps hold few others): a compare and a blend for each costs
    // less than the sixteen shuffles.
    static constexpr std::size_t most_exceptions = 16;
    std::size_t exceptions_ = 0;  // past most_exceptions: too many to list
    std::array<std::uint8_t, most_exceptions> exception_entries_{};
    std::array<std::uint8_t, most_exceptions> exception_bytes_{};
    SimdLevel level_;
    bool copies_ = false;
    LineKernel line_;
    BlockKernel lines_;
};

}  // namespace dezarple
