// The reader's data lines, decoded on this thread or shared with workers.
#include "mapped_text/mapped_text_reader.hpp"

#include <array>
#include <exception>
#include <new>
#include <optional>

#include "mapped_text/failure.hpp"
#include "mapped_text/decode_kernel.hpp"
#include "mapped_text/range_jobs.hpp"

namespace dezarple {
namespace {

// Throws the failure of a line, its text shown as the LineBuffer holds it,
// unless a write of the lines before it has failed: that failure came first.
[[noreturn]] void fail(const LineSpan& span, const LineResult& result, LineBuffer& buffer, LineNumber line,
                       OutputBuffer& out) {
    out.settle();
    span.copy_to(buffer);
    if (result.bad_escape) throw Failed{line_failure(FailureKind::bad_escape_code, line, buffer.text())};
    throw Failed{parity_failure(result.residual, line, buffer.text())};
}

class Decoding {
public:
    Decoding(TextInput& input, const ByteMap& map, LineBuffer& buffer, LineNumber& line, OutputBuffer& out)
        : input_(input), decoder_(map, input.simd_level()), buffer_(buffer), line_(line), out_(out) {}

    const LineDecoder& decoder() const { return decoder_; }

    // The lines that lie whole in the block read, where they lie, then one
    // by the line read: it runs past the block, or fills the output buffer,
    // which is then handed on just as a byte at a time. False at the end.
    bool step() {
        const LineDecoder::BlockResult block = decoder_.decode_lines(input_.unread(), out_);
        input_.take(block.taken);
        line_ += static_cast<LineNumber>(block.lines);
        if (block.failed) fail(block.failed_line, block.failure, buffer_, line_, out_);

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
        if (result.failed()) fail(span, result, buffer_, line_, out_);
        return true;
    }

    // What in_stretches() needs beside the workers' jobs, made before they
    // start; false, with nothing kept, when there is not the memory.
    bool prepare_stretches(std::size_t stretch) {
        try {
            rest_.emplace(stretch, decoder_.level());
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    void forget_stretches() { rest_.reset(); }

    // The rest of the input a stretch at a time on the workers, read from
    // `source` where the line read has got to, each stretch's results taken
    // in the order of the input: what is handed on, thrown and counted
    // is what step() gives.
    void in_stretches(ByteSource& source, RangeJobs& jobs) {
        for (std::uint64_t index = 0;; ++index) {
            RangeJob& job = jobs.wait_for(index);
            // Put as one thread puts them, so that the output is written
            // in the same pieces and a failed write meets the same lines.
            out_.put(job.bytes());
            const bool more = take_results(source, job);
            jobs.release(index);
            if (!more) return;
        }
    }

private:
    // Counts a job's lines, whose bytes are put, and throws its failure;
    // false once the input has ended.
    bool take_results(ByteSource& source, const RangeJob& job) {
        const RangeJob* taken = &job;
        for (;;) {
            line_ += static_cast<LineNumber>(taken->lines());
            switch (taken->end()) {
            case RangeJob::End::reached_stop:
                return true;
            case RangeJob::End::input_ended:
                return false;
            case RangeJob::End::line_failed:
                fail(taken->failed_line(), taken->failure(), buffer_, line_, out_);
            case RangeJob::End::read_failed:
                throw Failed{read_failure(taken->error_number())};
            case RangeJob::End::threw:
                std::rethrow_exception(taken->thrown());
            case RangeJob::End::buffer_full:
                break;
            }
            // A stretch of more lines than a buffer holds (one very long
            // line) goes on here, a buffer at a time, its bytes copied.
            rest_->job.decode_lines(source, rest_->reader, decoder_, taken->resume(), taken->stop());
            out_.put(rest_->job.bytes());
            taken = &rest_->job;
        }
    }

    TextInput& input_;
    const LineDecoder decoder_;
    LineBuffer& buffer_;
    LineNumber& line_;
    OutputBuffer& out_;
    // Where a line's bytes go when the output buffer is nearly full.
    std::array<unsigned char, line_write_room> spare_;
    // For the lines of a stretch that fill more than one job's buffer.
    struct Rest {
        Rest(std::size_t stretch, SimdLevel level) : job(stretch), reader(level) {}
        RangeJob job;
        StretchReader reader;
    };
    std::optional<Rest> rest_;
};

}  // namespace

void MappedTextReader::decode_data_lines(OutputBuffer& out, DecodeThreads threads) {
    Decoding decoding(input_, map_, buffer_, line_, out);
    // An input of one block is done before threads would have started.
    ByteSource& source = input_.source();
    if (threads.workers > 0 && threads.stretch > 0 && source.random_access() && !input_.unread().last) {
        // Where the workers cannot be set up, for want of threads or of
        // memory, this thread decodes on its own.
        if (decoding.prepare_stretches(threads.stretch)) {
            RangeJobs jobs(threads.workers, threads.stretch, source, decoding.decoder(), input_.consumed());
            if (jobs.workers() > 0) {
                decoding.in_stretches(source, jobs);
                return;
            }
            decoding.forget_stretches();
        }
    }
    while (decoding.step()) {
    }
}

}  // namespace dezarple
