#pragma once
#include <cstddef>
#include <memory>

#include "common/line_buffer.hpp"
#include "platform/byte_source.hpp"

namespace dezarple {

// The input as a text-mode stream shows it: a CR directly before an LF is
// dropped (also across block edges), a lone CR is kept, and the byte 0x1A
// ends the input. Reads its source in large blocks.
class TextInput {
public:
    static constexpr std::size_t block_size = 64 * 1024;

    explicit TextInput(ByteSource& source);

    // Next character without taking it, or -1 at the end of the input.
    int peek() {
        if (pos_ == end_ && !refill()) return -1;
        return buffer_[pos_];
    }
    // Takes the character that peek() showed.
    void advance() { ++pos_; }

    // The bounded line read: at most 80 characters, up to and including a
    // line feed. False, with `line` untouched, when no character is left.
    bool read_line(LineBuffer& line);

private:
    bool refill();

    ByteSource& source_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool held_cr_ = false;  // a CR that ended the last block, fate unknown
    bool at_end_ = false;   // the source is exhausted or 0x1A was seen
};

}  // namespace dezarple
