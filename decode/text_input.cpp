#include "decode/text_input.hpp"

#include <algorithm>
#include <cstring>

#include "format/for_overwrite.hpp"
#include "format/format.hpp"

#if defined(__wasm_simd128__)
#include <wasm_simd128.h>
#endif

namespace dezarple {
namespace {

// The first 0x1A of a block. WebAssembly's C library looks a word at a
// time, its vectors sixteen bytes; the C library's own finds the byte.
const void* find_end_of_text(const unsigned char* bytes, std::size_t length) {
    std::size_t at = 0;
#if defined(__wasm_simd128__)
    const v128_t end = wasm_u8x16_splat(format::end_of_text);
    for (; at + 64 <= length; at += 64) {
        const v128_t found = wasm_v128_or(
            wasm_v128_or(wasm_i8x16_eq(wasm_v128_load(bytes + at), end), wasm_i8x16_eq(wasm_v128_load(bytes + at + 16), end)),
            wasm_v128_or(wasm_i8x16_eq(wasm_v128_load(bytes + at + 32), end), wasm_i8x16_eq(wasm_v128_load(bytes + at + 48), end)));
        if (wasm_v128_any_true(found)) break;
    }
#endif
    return std::memchr(bytes + at, format::end_of_text, length - at);
}

}  // namespace

void LineSpan::copy_to(LineBuffer& line) const {
    std::memcpy(line.bytes.data(), chars, content);
    line.length = content;
    if (line_feed) line.bytes[line.length++] = '\n';
    line.bytes[line.length] = 0;
}

// The block holds the raw bytes up to any 0x1A. A CR in it that directly
// precedes an LF is skipped where it is met instead of being removed, so the
// block is never moved; a CR that ends a block is held over to the next one,
// where its LF would be.
TextInput::TextInput(ByteSource& source, SimdLevel level)
    : source_(source),
      level_(runnable_simd_level(level)),
      scan_(line_scan_for(level_)),
      // Left unwritten, so that a reader made in advance and never used
      // costs no resident memory; refill() sets what the scans reach.
      buffer_(make_unique_for_overwrite<unsigned char[]>(block_size + 1 + line_scan_reach)) {}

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
        kept_ += got;
        if (const void* eot = find_end_of_text(buffer_.get(), length)) {
            const auto cut = static_cast<std::size_t>(static_cast<const unsigned char*>(eot) - buffer_.get());
            end_of_text_.met = true;
            end_of_text_.at_line_start = cut == 0 ? after_line_feed_ : buffer_[cut - 1] == '\n';
            end_of_text_.text_after = std::any_of(buffer_.get() + cut, buffer_.get() + length, [](unsigned char c) {
                return c != format::end_of_text && c != ' ' && c != '\t' && c != '\r' && c != '\n';
            });
            kept_ -= length - cut;
            length = cut;
            at_end_ = true;
        }
        if (length > 0) after_line_feed_ = buffer_[length - 1] == '\n';
        if (!at_end_ && length > 0 && buffer_[length - 1] == '\r') {
            --length;
            held_cr_ = true;
        }
        // The scans read past the bytes they look at; never bytes unset.
        std::memset(buffer_.get() + length, 0, line_scan_reach);
        pos_ = 0;
        end_ = length;
        if (length > 0) return true;
    }
    pos_ = end_ = 0;
    return false;
}

void TextInput::gather_line(LineSpan& line) {
    std::size_t taken = 0;
    bool line_feed = false;
    while (taken < LineBuffer::capacity) {
        const int c = peek();
        if (c < 0) break;
        advance();
        gathered_[taken++] = static_cast<unsigned char>(c);
        if (c == '\n') {
            line_feed = true;
            break;
        }
    }
    line.chars = gathered_.data();
    if (const void* nul = std::memchr(gathered_.data(), 0, taken)) {
        line.content = static_cast<std::size_t>(static_cast<const unsigned char*>(nul) - gathered_.data());
        line.line_feed = false;
        line.nul = true;
    } else {
        line.content = taken - (line_feed ? 1 : 0);
        line.line_feed = line_feed;
        line.nul = false;
    }
}

bool TextInput::read_line(LineSpan& line) {
    if (pos_ == end_ && !refill()) return false;
    const std::size_t available = end_ - pos_;
    // The character after a whole line shows whether a CR before it is
    // dropped; a line that may run on into the next block is gathered.
    if (available < max_line_window && !at_end_) {
        gather_line(line);
        return true;
    }
    const unsigned char* const at = buffer_.get() + pos_;
    const std::size_t window = std::min(available, max_line_window);
    const LineCut cut = cut_line(at, window, scan_(at, window));
    pos_ += cut.taken;
    line = {at, cut.content, cut.line_feed, cut.nul};
    return true;
}

bool TextInput::read_line(LineBuffer& line) {
    LineSpan span;
    if (!read_line(span)) return false;
    span.copy_to(line);
    return true;
}

}  // namespace dezarple
