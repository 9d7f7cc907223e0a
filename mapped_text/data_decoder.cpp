#include "mapped_text/data_decoder.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "common/reports.hpp"
#include "mapped_text/decode_kernel.hpp"
#include "mapped_text/range_jobs.hpp"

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

bool failed(const LineResult& result) { return result.bad_escape || result.residual != 0; }

// A job's buffer: a stretch's lines, the one that runs past its end, and
// the room the decoder asks for.
std::size_t stretch_output_for(std::size_t stretch) {
    return stretch + 2 * LineBuffer::capacity + 2 * line_write_room;
}

class Decoding {
public:
    Decoding(TextInput& input, const ByteMap& map, LineBuffer& buffer, LineNumber& line, OutputBuffer& out,
             Console& console)
        : input_(input),
          decoder_(map, active_simd_level()),
          buffer_(buffer),
          line_(line),
          out_(out),
          console_(console) {}

    // The lines that lie whole in the block read, where they lie, then one
    // by the line read: it runs past the block, or fills the output buffer,
    // which is then handed on just as a byte at a time. False at the end.
    bool step() {
        const LineDecoder::BlockResult block = decoder_.decode_lines(input_.unread(), out_);
        input_.take(block.taken);
        line_ += static_cast<LineNumber>(block.lines);
        if (block.failed) fail(block.failed_line, block.failure, buffer_, line_, out_, console_);

        LineSpan span;
        if (!input_.read_line(span)) return false;
        ++line_;
        unsigned char* into = out_.space_for(line_write_room);
        const LineResult result = decoder_.decode_line(span, into ? into : spare_.data());
        if (into) {
            out_.added(result.written);
        } else {
            out_.put({spare_.data(), result.written});
        }
        if (failed(result)) fail(span, result, buffer_, line_, out_, console_);
        return true;
    }

    // The rest of the input a stretch at a time on the workers, read from
    // `source` where the line read has got to, each stretch's results taken
    // in the order of the input: what is handed on, reported and counted
    // is what step() gives.
    void in_stretches(ByteSource& source, RangeJobs& jobs, std::size_t stretch) {
        const std::uint64_t data_start = input_.consumed();
        stretch_ = stretch;
        bool ended = false;
        std::uint64_t index = 0;  // of the next stretch to start
        const auto collect = [&](RangeJob& job) {
            const auto next = take_results(source, job);
            ended = !next;
            // After a line longer than a stretch, the stretches that lie
            // wholly inside it have no lines: start at the one it ends in.
            if (next) index = std::max(index, (*next - 1 - data_start) / stretch);
            return !ended;
        };
        for (;;) {
            RangeJob& job = jobs.next(collect);
            if (ended) break;
            job.set_stretch(data_start, index++, stretch);
            jobs.start(source, decoder_);
        }
        jobs.drain(collect);
    }

private:
    // Hands on and counts a job's lines and reports its failure. Returns
    // where the next line starts, or nothing once the input has ended.
    std::optional<std::uint64_t> take_results(ByteSource& source, RangeJob& job) {
        RangeJob* taken = &job;
        for (;;) {
            taken->hand_on(out_);
            line_ += static_cast<LineNumber>(taken->lines());
            switch (taken->end()) {
            case RangeJob::End::reached_stop:
                return taken->stop();
            case RangeJob::End::input_ended:
                return std::nullopt;
            case RangeJob::End::line_failed:
                fail(taken->failed_line(), taken->failure(), buffer_, line_, out_, console_);
            case RangeJob::End::read_failed:
                throw ReadError{taken->error_number()};
            case RangeJob::End::buffer_full:
                break;
            }
            // A stretch of more lines than a buffer holds (one very long
            // line) goes on here, a buffer at a time.
            if (!rest_) rest_.emplace(stretch_output_for(stretch_));
            rest_->set_lines(taken->resume(), taken->stop());
            rest_->decode(source, decoder_);
            taken = &*rest_;
        }
    }

    TextInput& input_;
    const LineDecoder decoder_;
    LineBuffer& buffer_;
    LineNumber& line_;
    OutputBuffer& out_;
    Console& console_;
    // Where a line's bytes go when the output buffer is nearly full.
    std::array<unsigned char, line_write_room> spare_;
    std::size_t stretch_ = 0;
    std::optional<RangeJob> rest_;
};

}  // namespace

void decode_data_lines(TextInput& input, const ByteMap& map, LineBuffer& buffer, LineNumber& line,
                       OutputBuffer& out, Console& console, DecodeThreads threads) {
    Decoding decoding(input, map, buffer, line, out, console);
    // An input of one block is done before threads would have started.
    ByteSource& source = input.source();
    if (threads.workers > 0 && threads.stretch > 0 && source.random_access() && !input.unread().last) {
        RangeJobs jobs(threads.workers, stretch_output_for(threads.stretch));
        // The jobs' buffers may still be being written; they go only after.
        struct Waiting {
            OutputBuffer& out;
            ~Waiting() { out.wait(); }
        } const waiting{out};
        if (jobs.size() > 0) {
            decoding.in_stretches(source, jobs, threads.stretch);
            return;
        }
    }
    while (decoding.step()) {
    }
}

}  // namespace dezarple
