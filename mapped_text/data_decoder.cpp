#include "mapped_text/data_decoder.hpp"

#include <array>

#include "common/reports.hpp"
#include "mapped_text/decode_kernel.hpp"

namespace dezarple {
namespace {

// Reports a failed line, its text shown as the LineBuffer holds it, unless
// a write of the lines before it has failed: that failure came first.
[[noreturn]] void fail(const LineSpan& span, const LineResult& result, LineBuffer& buffer, LineNumber line,
                       OutputBuffer& out, Console& console) {
    out.settle();
    span.copy_to(buffer);
    if (result.bad_escape) fail_line(console, "Bad escape code", line, buffer.text());
    fail_parity(console, result.residual, line, buffer);
}

}  // namespace

void decode_data_lines(TextInput& input, const ByteMap& map, LineBuffer& buffer, LineNumber& line,
                       OutputBuffer& out, Console& console) {
    const LineDecoder decoder(map, active_simd_level());
    // Where a line's bytes go when the output buffer is nearly full.
    std::array<unsigned char, line_write_room> spare;
    for (;;) {
        // The lines that lie whole in the block read, where they lie.
        const LineDecoder::BlockResult block = decoder.decode_lines(input.unread(), out);
        input.take(block.taken);
        line += static_cast<LineNumber>(block.lines);
        if (block.failed) fail(block.failed_line, block.failure, buffer, line, out, console);

        // Then one by the line read: it runs past the block, or fills the
        // output buffer, which is then handed on just as a byte at a time.
        LineSpan span;
        if (!input.read_line(span)) return;
        ++line;
        unsigned char* into = out.space_for(line_write_room);
        const LineResult result = decoder.decode_line(span, into ? into : spare.data());
        if (into) {
            out.added(result.written);
        } else {
            out.put({spare.data(), result.written});
        }
        if (result.bad_escape || result.residual != 0) fail(span, result, buffer, line, out, console);
    }
}

}  // namespace dezarple
