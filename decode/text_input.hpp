#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "decode/line_scan.hpp"
#include "format/byte_source.hpp"
#include "format/line_buffer.hpp"
#include "format/simd_level.hpp"

namespace dezarple {

// A line as the bounded line read gives it, seen where it lies: its content
// characters (up to its line end or first 0x00), and whether its text ends
// in a line feed. The characters stay valid until the input is next used,
// and `line_scan_reach` bytes from `chars` may be read.
struct LineSpan {
    const unsigned char* chars = nullptr;
    std::size_t content = 0;
    bool line_feed = false;
    bool nul = false;  // a 0x00 cut the line's text short

    // The line as the LineBuffer holds it, for a report.
    void copy_to(LineBuffer& line) const;
};

// How the bounded line read cuts the first line of raw input bytes, in which
// a CR before an LF is still present: at most 80 characters, up to and
// including a line feed, the CR dropped. `window` is max_line_window bytes,
// or fewer when they are all that is left of the input; `marks` are its scan.
struct LineCut {
    std::size_t content;  // characters up to the line end or first 0x00
    bool line_feed;       // the text ends in a line feed (no 0x00 came first)
    std::size_t taken;    // raw bytes the line uses up
    bool nul;             // a 0x00 cut the text short
};

inline LineCut cut_line(const unsigned char* at, std::size_t window, LineMarks marks) {
    constexpr std::size_t capacity = LineBuffer::capacity;
    LineCut cut{0, marks.line_feed < window, 0, false};
    std::size_t characters;  // before the line feed, a dropped CR left out
    if (cut.line_feed && marks.line_feed < capacity) {
        cut.taken = marks.line_feed + 1;
        characters = marks.line_feed;
        if (characters > 0 && at[characters - 1] == '\r') --characters;
    } else if (cut.line_feed && marks.line_feed == capacity && at[capacity - 1] == '\r') {
        // 79 characters, then a CR LF that counts as the 80th.
        cut.taken = capacity + 1;
        characters = capacity - 1;
    } else {
        cut.taken = characters = window < capacity ? window : capacity;
        cut.line_feed = false;
    }
    if (marks.nul < characters) {
        cut.content = marks.nul;
        cut.line_feed = false;
        cut.nul = true;
    } else {
        cut.content = characters;
    }
    return cut;
}

// The input as a text-mode stream shows it: a CR directly before an LF is
// dropped (also across block edges), a lone CR is kept, and the byte 0x1A
// ends the input. Reads its source in large blocks.
class TextInput {
public:
    static constexpr std::size_t block_size = 64 * 1024;

    // Lines are cut with the scan of `level`, or of the best level below
    // it that this processor runs.
    TextInput(ByteSource& source, SimdLevel level);

    // The level whose scan cuts the lines.
    SimdLevel simd_level() const { return level_; }

    // Next character without taking it, or -1 at the end of the input.
    int peek() {
        if (pos_ == end_ && !refill()) return -1;
        if (buffer_[pos_] == '\r' && pos_ + 1 < end_ && buffer_[pos_ + 1] == '\n') ++pos_;
        return buffer_[pos_];
    }
    // How a 0x1A ended the input, if one did: whether it stood first in
    // its line, and whether anything but white space (blanks, tabs, line
    // ends, more 0x1A) came after it in the block read. A text-mode reader
    // stops there; a writer of mapped text never puts one in.
    struct EndOfText {
        bool met = false;
        bool at_line_start = false;
        bool text_after = false;
    };
    const EndOfText& end_of_text() const { return end_of_text_; }

    // Takes the character that peek() showed.
    void advance() { ++pos_; }

    // The bounded line read: at most 80 characters, up to and including a
    // line feed. False, with `line` untouched, when no character is left.
    bool read_line(LineBuffer& line);

    // The same line read without copying the line where it lies whole in
    // the block read. False, with `line` untouched, when no character is left.
    bool read_line(LineSpan& line);

    // The raw bytes left in the block read (any 0x1A already cut off), for
    // a reader that takes lines where they lie: with cut_line(), each line
    // from a window of max_line_window bytes, or of all that is left when
    // `last` is set (no block follows). Empty only at the end of the input.
    // `line_scan_reach` bytes from any line's start may be read.
    struct Unread {
        const unsigned char* bytes;
        std::size_t size;
        bool last;
    };
    Unread unread() {
        if (pos_ == end_) refill();
        return {buffer_.get() + pos_, end_ - pos_, at_end_};
    }
    // Takes `n` bytes of unread(): the bytes of whole lines cut from it.
    void take(std::size_t n) { pos_ += n; }

    // Starts again from nothing, for a source that has started again.
    void restart() {
        pos_ = end_ = 0;
        held_cr_ = at_end_ = false;
        kept_ = 0;
        end_of_text_ = {};
        after_line_feed_ = true;
    }

    // Where the text not yet taken lies in a source that can be read at
    // offsets, for readers of their own to go on from there; none when the
    // source cannot be, or no block follows the one read.
    struct Rest {
        ByteSource& source;
        std::uint64_t offset;
    };
    std::optional<Rest> rest_at_offsets() {
        if (!source_.random_access() || unread().last) return std::nullopt;
        return Rest{source_, consumed()};
    }
    // Raw bytes of the source taken so far: where the next line starts.
    std::uint64_t consumed() const { return kept_ - (end_ - pos_) - (held_cr_ ? 1 : 0); }

private:
    bool refill();
    // A line that runs past the block read, gathered a character at a time.
    void gather_line(LineSpan& line);

    ByteSource& source_;
    SimdLevel level_;
    LineScan scan_;
    // One block, a CR held over from the last one, and room for the scans'
    // reach past the block's end.
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool held_cr_ = false;  // a CR that ended the last block, fate unknown
    bool at_end_ = false;   // the source is exhausted or 0x1A was seen
    std::uint64_t kept_ = 0;  // bytes read from the source, none from a 0x1A on
    EndOfText end_of_text_;
    bool after_line_feed_ = true;  // the last block read ended in a line feed
    std::array<unsigned char, LineBuffer::capacity + line_scan_reach> gathered_{};
};

}  // namespace dezarple
