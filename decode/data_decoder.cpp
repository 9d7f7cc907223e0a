// The reader's data lines, decoded on this thread or shared with workers.
#include "decode/mapped_text_reader.hpp"

#include <array>
#include <concepts>
#include <cstring>
#include <cstdint>
#include <exception>
#include <new>
#include <optional>
#include <span>

#include "decode/decode_kernel.hpp"
#include "decode/range_jobs.hpp"
#include "format/failure.hpp"
#include "format/file_record.hpp"

namespace dezarple {
namespace {

// The failure of a line, its text shown as the LineBuffer holds it.
Failure line_fault(const LineSpan& span, const LineResult& result, LineBuffer& buffer, LineNumber line) {
    span.copy_to(buffer);
    if (result.bad_escape) return line_failure(FailureKind::bad_escape_code, line, buffer.text());
    return parity_failure(result.residual, line, buffer.text());
}

// Goes on past a failed line, whose bytes up to a bad escape are in `out`:
// the rest of what it decodes to follows them, and then it is told.
void salvage_line(const LineSpan& span, const LineResult& result, const LineDecoder& decoder, OutputBuffer& out,
                  LineBuffer& buffer, LineNumber line, SalvagedLines& salvage, WholeFileSum& sum) {
    if (result.bad_escape) {
        std::array<unsigned char, line_write_room> bytes;
        const std::size_t all = decoder.salvage_line(span, bytes.data());
        const auto rest = std::span<const unsigned char>(bytes).subspan(result.written, all - result.written);
        out.put(rest);
        sum.add(rest);
    }
    salvage.failed(line_fault(span, result, buffer, line));
}

// A failed line read without the blanks and tabs at its end, which no
// writer of mapped text puts there: where it then passes, its bytes go on.
bool mend_line_end(const LineSpan& line, const LineDecoder& decoder, OutputBuffer& out, WholeFileSum& sum) {
    LineSpan mended = line;
    while (mended.content > 0 && (mended.chars[mended.content - 1] == ' ' || mended.chars[mended.content - 1] == '\t')) {
        --mended.content;
    }
    if (mended.content == line.content) return false;
    std::array<unsigned char, line_write_room> bytes;
    const LineResult result = decoder.decode_line(mended, bytes.data());
    if (result.failed()) return false;
    const auto decoded = std::span<const unsigned char>(bytes).first(result.written);
    out.put(decoded);
    sum.add(decoded);
    return true;
}

// One stretch of decoded lines, as a producer gives them: their bytes are
// in the output already, in the order of the input.
struct DecodedStretch {
    enum class End {
        more,         // more stretches follow
        input_ended,  // the input ended (a 0x1A, or the end of the source)
        line_failed,  // the last line counted failed its check or had a bad escape
        read_failed,  // a read failed; error_number says why
        threw,        // a worker's decoding threw `thrown`
    };
    End end = End::more;
    std::size_t lines = 0;
    WholeFileSum decoded;      // of the bytes put
    std::size_t nul_line = 0;  // the first of `lines` that a 0x00 cut short, from 1; 0: none
    TextInput::EndOfText end_of_text;  // with End::input_ended
    LineSpan failed_line;  // where the producer holds it until its next stretch
    LineResult failure;
    // What the failed line decoded to, not yet put nor summed, where the
    // producer holds it until its next stretch.
    std::span<const unsigned char> failed_bytes;
    // Where the lines after the failed one start, in a source read at
    // offsets; none: where the text input stands.
    std::optional<std::uint64_t> resume_at;
    int error_number = 0;
    std::exception_ptr thrown;
};

// Something that puts the decoded lines into an output a stretch at a time,
// in the order of the input.
template <typename P>
concept StretchProducer = requires(P producer, OutputBuffer& out) {
    { producer.next(out) } -> std::same_as<DecodedStretch>;
};

// The stretches of this thread: the lines that lie whole in the block
// read, where they lie, then one by the line read: it runs past the block,
// or fills the output buffer, which is then handed on just as a byte at a
// time.
class LineByLine {
public:
    LineByLine(TextInput& input, const LineDecoder& decoder) : input_(input), decoder_(decoder) {}

    DecodedStretch next(OutputBuffer& out) {
        DecodedStretch stretch;
        block_next_ = !block_next_;
        if (block_next_) {
            // The block's lines go where they are gathered, unflushed.
            const std::size_t before = out.gathered().size();
            const LineDecoder::BlockResult block = decoder_.decode_lines(input_.unread(), out);
            input_.take(block.taken);
            std::span<const unsigned char> put = out.gathered().subspan(before);
            if (block.failed) {
                // Nothing is flushed inside a block: the failed line's
                // bytes are taken back until they are known to be data.
                const std::size_t written = block.failure.written;
                put = put.first(put.size() - written);
                std::memcpy(spare_.data(), put.data() + put.size(), written);
                out.retract(written);
                stretch.failed_bytes = {spare_.data(), written};
            }
            stretch.decoded.add(put);
            stretch.lines = block.lines;
            stretch.nul_line = block.nul_line;
            if (block.failed) failed(stretch, block.failed_line, block.failure);
            return stretch;
        }
        LineSpan span;
        if (!input_.read_line(span)) {
            stretch.end = DecodedStretch::End::input_ended;
            stretch.end_of_text = input_.end_of_text();
            return stretch;
        }
        stretch.lines = 1;
        if (span.nul) stretch.nul_line = 1;
        unsigned char* into = out.space_for(line_write_room);
        const LineResult result = decoder_.decode_line(span, into ? into : spare_.data());
        if (result.failed()) {
            if (into) std::memcpy(spare_.data(), into, result.written);
            stretch.failed_bytes = {spare_.data(), result.written};
            failed(stretch, span, result);
            return stretch;
        }
        stretch.decoded.add({into ? into : spare_.data(), result.written});
        if (into) {
            out.added(result.written);
        } else {
            out.put({spare_.data(), result.written});
        }
        return stretch;
    }

private:
    static void failed(DecodedStretch& stretch, const LineSpan& line, const LineResult& result) {
        stretch.end = DecodedStretch::End::line_failed;
        stretch.failed_line = line;
        stretch.failure = result;
    }

    TextInput& input_;
    const LineDecoder& decoder_;
    bool block_next_ = false;  // flipped first: a block comes first
    // Where a line's bytes go when the output buffer is nearly full.
    std::array<unsigned char, line_write_room> spare_;
};

// For the lines of a stretch that fill more than one job's buffer, made
// before the workers start.
struct RestOfStretch {
    RestOfStretch(std::size_t stretch, SimdLevel level) : job(stretch), reader(level) {}
    RangeJob job;
    StretchReader reader;
};

// The stretches of the workers' jobs, taken in the order of the input, and
// put as one thread puts them, so that the output is written in the same
// pieces and a failed write meets the same lines.
class WorkersStretches {
public:
    WorkersStretches(ByteSource& source, RangeJobs& jobs, const LineDecoder& decoder, RestOfStretch& rest)
        : source_(source), jobs_(jobs), decoder_(decoder), rest_(rest) {}

    DecodedStretch next(OutputBuffer& out) {
        if (going_on_) {
            // A stretch of more lines than a buffer holds (one very long
            // line), or one whose lines go on past a failed one, goes on
            // here, a buffer at a time, its bytes copied.
            rest_.job.decode_lines(source_, rest_.reader, decoder_, taken_->resume(), taken_->stop());
            taken_ = &rest_.job;
        } else {
            // The job before is done with once the next one is asked for.
            if (held_) jobs_.release(index_++);
            taken_ = &jobs_.wait_for(index_);
            held_ = true;
        }
        return results(*taken_, out);
    }

private:
    DecodedStretch results(const RangeJob& job, OutputBuffer& out) {
        DecodedStretch stretch;
        stretch.lines = job.lines();
        if (job.end() == RangeJob::End::line_failed) {
            // The failed line's bytes are held back until they are known to
            // be data; the sum of those before it is taken again here.
            const std::span<const unsigned char> bytes = job.bytes();
            const std::size_t before = bytes.size() - job.failure().written;
            out.put(bytes.first(before));
            stretch.decoded.add(bytes.first(before));
            stretch.failed_bytes = bytes.subspan(before);
            stretch.resume_at = job.resume();
        } else {
            out.put(job.bytes());
            stretch.decoded = {job.bytes().size(), job.crc()};
        }
        stretch.nul_line = job.nul_line();
        stretch.end_of_text = job.end_of_text();
        going_on_ = false;
        switch (job.end()) {
        case RangeJob::End::reached_stop:
            break;
        case RangeJob::End::buffer_full:
            going_on_ = true;
            break;
        case RangeJob::End::input_ended:
            stretch.end = DecodedStretch::End::input_ended;
            break;
        case RangeJob::End::line_failed:
            // Only a salvaging decoding asks for the lines after it.
            going_on_ = true;
            stretch.end = DecodedStretch::End::line_failed;
            stretch.failed_line = job.failed_line();
            stretch.failure = job.failure();
            break;
        case RangeJob::End::read_failed:
            stretch.end = DecodedStretch::End::read_failed;
            stretch.error_number = job.error_number();
            break;
        case RangeJob::End::threw:
            stretch.end = DecodedStretch::End::threw;
            stretch.thrown = job.thrown();
            break;
        }
        return stretch;
    }

    ByteSource& source_;
    RangeJobs& jobs_;
    const LineDecoder& decoder_;
    RestOfStretch& rest_;
    std::uint64_t index_ = 0;
    bool held_ = false;      // the job of stretch index_ is taken and not yet released
    bool going_on_ = false;  // the last job's lines go on past its buffer
    const RangeJob* taken_ = nullptr;
};

// Takes the stretches of `producer` into `out`, counting their lines, and
// throws what ends them early, a failed line unless `salvage` is told of it
// instead; returns at the end of the input.
// Where the data ends at `end_at` bytes, the first line that fails once
// they are decoded is the first after the data: it is left in `buffer`,
// and where the lines after it start in `resume_at`.
template <StretchProducer Producer>
void decode_stretches(Producer& producer, const LineDecoder& decoder, OutputBuffer& out, LineBuffer& buffer,
                      LineNumber& line, SalvagedLines* salvage, DataLinesEnd& end,
                      std::optional<std::uint64_t> end_at, std::optional<std::uint64_t>& resume_at,
                      RepairedLines* repairs) {
    for (;;) {
        const DecodedStretch stretch = producer.next(out);
        end.decoded.add(stretch.decoded);
        if (stretch.nul_line != 0 && end.first_nul == 0) end.first_nul = line + static_cast<LineNumber>(stretch.nul_line);
        line += static_cast<LineNumber>(stretch.lines);
        switch (stretch.end) {
        case DecodedStretch::End::more:
            break;
        case DecodedStretch::End::input_ended:
            if (stretch.end_of_text.met) {
                end.end_of_text = line + (stretch.end_of_text.at_line_start ? 1 : 0);
                end.text_after_end = stretch.end_of_text.text_after;
            }
            return;
        case DecodedStretch::End::line_failed:
            if (end_at && end.decoded.size >= *end_at) {
                stretch.failed_line.copy_to(buffer);
                end.trailing_from = line;
                resume_at = stretch.resume_at;
                return;
            }
            if (repairs && mend_line_end(stretch.failed_line, decoder, out, end.decoded)) {
                repairs->repaired(line);
                break;
            }
            out.put(stretch.failed_bytes);
            end.decoded.add(stretch.failed_bytes);
            if (!salvage) throw Failed{line_fault(stretch.failed_line, stretch.failure, buffer, line)};
            salvage_line(stretch.failed_line, stretch.failure, decoder, out, buffer, line, *salvage, end.decoded);
            break;
        case DecodedStretch::End::read_failed:
            throw Failed{read_failure(stretch.error_number)};
        case DecodedStretch::End::threw:
            std::rethrow_exception(stretch.thrown);
        }
    }
}

}  // namespace

void MappedTextReader::decode_data_lines(OutputBuffer& out, DecodeThreads threads, SalvagedLines* salvage) {
    const LineDecoder decoder(map_, input_.simd_level());
    data_end_ = {};
    resume_at_.reset();
    std::optional<std::uint64_t> end_at;
    if (looking_ && title_record_.kind == TitleRecord::Kind::found) end_at = title_record_.record.sum.size;
    // An input of one block is done before threads would have started.
    if (threads.workers > 0 && threads.stretch > 0) {
        if (const std::optional<TextInput::Rest> rest_of_input = input_.rest_at_offsets()) {
            // Where the workers cannot be set up, for want of threads or of
            // memory, this thread decodes on its own.
            std::optional<RestOfStretch> rest;
            try {
                rest.emplace(threads.stretch, decoder.level());
            } catch (const std::bad_alloc&) {
                // Nothing kept: the memory is this thread's.
            }
            if (rest) {
                bool shared = false;
                {
                    ByteSource& source = rest_of_input->source;
                    RangeJobs jobs(threads.workers, threads.stretch, source, decoder, rest_of_input->offset);
                    if (jobs.workers() > 0) {
                        WorkersStretches stretches(source, jobs, decoder, *rest);
                        decode_stretches(stretches, decoder, out, buffer_, line_, salvage, data_end_, end_at,
                                         resume_at_, looking_ ? repairs_ : nullptr);
                        shared = true;
                    }
                }
                // Only once the workers, which read ahead of the lines, are
                // stopped may reading go on from elsewhere.
                if (shared) {
                    go_on_after_text();
                    return;
                }
            }
        }
    }
    LineByLine stretches(input_, decoder);
    decode_stretches(stretches, decoder, out, buffer_, line_, salvage, data_end_, end_at, resume_at_,
                     looking_ ? repairs_ : nullptr);
    go_on_after_text();
}

void MappedTextReader::go_on_after_text() {
    if (data_end_.trailing_from == 0) return;
    // The line after the data may be the next text's title.
    held_.clear();
    HeldLine& first = held_.emplace_back();
    first.text = buffer_;
    first.number = data_end_.trailing_from;
    first.record = read_title_record(buffer_.text());
    if (resume_at_) {
        source_.go_on_at(source_.base() + *resume_at_);
        input_.restart();
    }
}

std::size_t MappedTextReader::Resumable::read(std::span<unsigned char> into) {
    if (!by_offsets_) return source_.read(into);
    const std::size_t got = source_.read_at(base_ + at_, into);
    at_ += got;
    return got;
}

}  // namespace dezarple
