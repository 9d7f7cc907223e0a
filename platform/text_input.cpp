/*
 * A refill loads a block, cuts it at 0x1A, squeezes out each CR before an LF and leaves the result
 * as the range from pos_ to end_. Peeking and line reads take from that range and refill it once
 * it is empty. A CR that ends a block is carried in held_cr_ to the front of the next one, where
 * the byte after it can be seen.
 */
#include "platform/text_input.hpp"

#include <algorithm>
#include <cstring>

namespace dezarple {
namespace {

constexpr unsigned char end_of_text = 0x1A;

// Drops each CR that directly precedes an LF; returns the new length.
std::size_t drop_cr_before_lf(unsigned char* data, std::size_t length) {
    auto* cr = static_cast<unsigned char*>(std::memchr(data, '\r', length));
    if (cr == nullptr) return length;
    unsigned char* out = cr;
    const unsigned char* in = cr;
    const unsigned char* const end = data + length;
    // Each pass moves one segment down over the gaps left so far, so source and target can
    // overlap. For "a\r\nb" the segment "\r\nb" is copied from its LF on, and the length becomes
    // 3.
    while (in < end) {
        const auto* next = static_cast<const unsigned char*>(std::memchr(in + 1, '\r', end - in - 1));
        if (next == nullptr) next = end;
        // [in, next) starts with a CR and holds no other.
        const bool before_lf = in + 1 < end && in[1] == '\n';
        const unsigned char* from = before_lf ? in + 1 : in;
        std::memmove(out, from, next - from);
        out += next - from;
        in = next;
    }
    return out - data;
}

}  // namespace

// The extra byte leaves room for a held CR in front of a full block.
TextInput::TextInput(ByteSource& source)
    : source_(source), buffer_(new unsigned char[block_size + 1]) {}

bool TextInput::refill() {
    while (!at_end_) {
        std::size_t length = 0;
        if (held_cr_) {
            buffer_[length++] = '\r';
            held_cr_ = false;
        }
        const std::size_t got = source_.read({buffer_.get() + length, block_size});
        if (got == 0) at_end_ = true;
        length += got;
        if (const void* eot = std::memchr(buffer_.get(), end_of_text, length)) {
            length = static_cast<const unsigned char*>(eot) - buffer_.get();
            at_end_ = true;
        }
        length = drop_cr_before_lf(buffer_.get(), length);
        // At the end of the input nothing can follow a last CR, so it is delivered instead of
        // held.
        if (!at_end_ && length > 0 && buffer_[length - 1] == '\r') {
            --length;
            held_cr_ = true;
        }
        pos_ = 0;
        end_ = length;
        // A block holding just one CR leaves nothing to deliver yet, which is not the end: the
        // loop reads on.
        if (length > 0) return true;
    }
    pos_ = end_ = 0;
    return false;
}

bool TextInput::read_line(LineBuffer& line) {
    if (pos_ == end_ && !refill()) return false;
    std::size_t taken = 0;
    while (taken < LineBuffer::capacity) {
        if (pos_ == end_ && !refill()) break;
        const std::size_t room = std::min(LineBuffer::capacity - taken, end_ - pos_);
        const unsigned char* from = buffer_.get() + pos_;
        const auto* lf = static_cast<const unsigned char*>(std::memchr(from, '\n', room));
        const std::size_t n = lf ? static_cast<std::size_t>(lf - from) + 1 : room;
        std::memcpy(line.bytes.data() + taken, from, n);
        taken += n;
        pos_ += n;
        if (lf) break;
    }
    // A full line puts this zero at index `capacity`, so `bytes` needs one element more than that.
    line.bytes[taken] = 0;
    const void* nul = std::memchr(line.bytes.data(), 0, taken);
    // A zero byte in the input shortens the line, though everything up to the line feed has been
    // consumed. Length 0 can therefore come with a true result.
    line.length = nul ? static_cast<const unsigned char*>(nul) - line.bytes.data() : taken;
    return true;
}

}  // namespace dezarple
