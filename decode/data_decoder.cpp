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
#include <vector>

#include "decode/decode_kernel.hpp"
#include "decode/range_jobs.hpp"
#include "format/failure.hpp"
#include "format/file_record.hpp"
#include "format/format.hpp"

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

// A line's characters kept past the input's next use, with the reach its
// scans may read.
struct HeldLine {
    std::array<unsigned char, LineBuffer::capacity + line_scan_reach> chars{};
    std::size_t content = 0;
    bool line_feed = false;
    bool nul = false;

    void hold(const LineSpan& line) {
        std::memcpy(chars.data(), line.chars, line.content);
        content = line.content;
        line_feed = line.line_feed;
        nul = line.nul;
    }
    LineSpan span() const { return {chars.data(), content, line_feed, nul}; }
};

// A data line that failed and was not mended where it stands, with what it
// decoded to, not yet put nor summed.
struct PendingFailure {
    HeldLine line;
    LineResult result;
    std::array<unsigned char, line_write_room> bytes{};

    void hold(const LineSpan& span, const LineResult& failure, std::span<const unsigned char> decoded) {
        line.hold(span);
        result = failure;
        std::memcpy(bytes.data(), decoded.data(), decoded.size());
    }
    std::span<const unsigned char> decoded() const { return std::span(bytes).first(result.written); }
};

// Two lines that a mailer may have broken one line into, read as that one
// line: as they stand, without blanks and tabs at its end, and without
// those at the break too. Where one passes, its bytes go on.
bool join_lines(const LineSpan& first, const LineSpan& second, const LineDecoder& decoder, OutputBuffer& out,
                WholeFileSum& sum) {
    if (first.nul || second.nul || first.content + second.content > format::max_line_characters) return false;
    const auto blank = [](unsigned char c) { return c == ' ' || c == '\t'; };
    HeldLine joined;
    std::size_t head = first.content;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt == 2) {
            const std::size_t full = head;
            while (head > 0 && blank(first.chars[head - 1])) --head;
            if (head == full) return false;
        }
        std::memcpy(joined.chars.data(), first.chars, head);
        std::memcpy(joined.chars.data() + head, second.chars, second.content);
        joined.content = head + second.content;
        if (attempt >= 1) {
            const std::size_t full = joined.content;
            while (joined.content > 0 && blank(joined.chars[joined.content - 1])) --joined.content;
            if (attempt == 1 && joined.content == full) continue;
        }
        std::array<unsigned char, line_write_room> bytes;
        const LineResult result = decoder.decode_line(joined.span(), bytes.data());
        if (result.failed()) continue;
        const auto decoded = std::span<const unsigned char>(bytes).first(result.written);
        out.put(decoded);
        sum.add(decoded);
        return true;
    }
    return false;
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
    // `decoded` goes on from the CRC-32 of the bytes before the stretch,
    // which it then holds: no join, which costs more than a short
    // stretch's sum.
    bool continued = false;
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
    // Looking for copies: the lines that are the first copy of the one
    // before them, among the bytes put.
    std::span<const LineCopy> copies;
};

// Something that puts the decoded lines into an output a stretch at a time,
// in the order of the input; given the CRC-32 of all the bytes before the
// stretch, which it may sum on from.
template <typename P>
concept StretchProducer = requires(P producer, OutputBuffer& out, std::uint32_t crc) {
    { producer.next(out, crc) } -> std::same_as<DecodedStretch>;
};

// The stretches of this thread: the lines that lie whole in the block
// read, where they lie, then one by the line read: it runs past the block,
// or fills the output buffer, which is then handed on just as a byte at a
// time.
class LineByLine {
public:
    LineByLine(TextInput& input, const LineDecoder& decoder) : input_(input), decoder_(decoder) {}

    DecodedStretch next(OutputBuffer& out, std::uint32_t crc_before) {
        DecodedStretch stretch;
        // The copies' places are sums within the stretch.
        if (!copies()) {
            stretch.decoded.crc = crc_before;
            stretch.continued = true;
        }
        block_next_ = !block_next_;
        if (block_next_) {
            // The block's lines go where they are gathered, unflushed.
            const std::size_t before = out.gathered().size();
            const LineDecoder::BlockResult block = decoder_.decode_lines(input_.unread(), out, copies());
            input_.take(block.taken);
            std::span<const unsigned char> put = out.gathered().subspan(before);
            if (block.copy) {
                const std::size_t at = put.size() - block.copy_written;
                stretch.decoded.add(put.first(at));
                copy_ = {block.lines, at, block.copy_written, stretch.decoded.crc, crc32_of(0, put.subspan(at))};
                stretch.decoded.add(put.subspan(at));
                stretch.copies = {&copy_, 1};
                stretch.lines = block.lines;
                stretch.nul_line = block.nul_line;
                return stretch;
            }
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
        if (LineCopies* copies = this->copies(); copies && copies->copy_of_last(span.chars, span.content, span.line_feed) &&
                                                 !result.failed()) {
            copy_ = {1, 0, result.written, 0, crc32_of(0, {into ? into : spare_.data(), result.written})};
            stretch.copies = {&copy_, 1};
        }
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

    // The next line as it stands, not decoded: what a failed line may
    // have been broken from.
    bool take_line(LineSpan& line) {
        if (!input_.read_line(line)) return false;
        if (LineCopies* copies = this->copies()) copies->copy_of_last(line.chars, line.content, line.line_feed);
        return true;
    }

private:
    LineCopies* copies() { return decoder_.looks_for_copies() ? &last_line_ : nullptr; }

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
    LineCopies last_line_;
    LineCopy copy_;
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

    DecodedStretch next(OutputBuffer& out, std::uint32_t) {
        if (going_on_) {
            // A stretch of more lines than a buffer holds (one very long
            // line), or one whose lines go on past a failed one, goes on
            // here, a buffer at a time, its bytes copied.
            rest_.job.decode_lines(source_, rest_.reader, decoder_, taken_->resume(), taken_->stop(), jobs_.data_start());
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
        stretch.copies = job.copies();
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

// What the decoding of the data lines works on, whoever gives the stretches.
struct DataLines {
    const LineDecoder& decoder;
    OutputBuffer& out;
    LineBuffer& buffer;
    LineNumber& line;
    SalvagedLines* salvage;
    DataLinesEnd& end;
    // Where the data ends, with a record: the first line that fails once
    // these bytes are decoded is the first after the data.
    std::optional<std::uint64_t> end_at;
    std::optional<std::uint64_t>& resume_at;
    RepairedLines* repairs;
    // The copies met, each where it stands among all the bytes handed on.
    std::vector<LineCopy>& copies;

    void note_copies(const DecodedStretch& stretch, const WholeFileSum& before, LineNumber line_before) {
        for (const LineCopy& copy : stretch.copies) {
            if (copies.size() == most_line_copies) return;
            copies.push_back({static_cast<std::size_t>(line_before) + copy.line, before.size + copy.offset, copy.size,
                              crc32_joined(before.crc, copy.crc_before, copy.offset), copy.crc});
        }
    }

    bool past_data() const { return end_at && end.decoded.size >= *end_at; }

    // The line after the data: left in `buffer`, and where the lines after
    // it start in `resume_at`.
    void end_data_at(const LineSpan& failed, std::optional<std::uint64_t> after) {
        failed.copy_to(buffer);
        end.trailing_from = line;
        resume_at = after;
    }

    // A failed line, line `line`, that no repair mended: its bytes go on,
    // and it ends the decoding unless it is salvaged.
    void fail(const LineSpan& failed, const LineResult& result, std::span<const unsigned char> decoded) {
        out.put(decoded);
        end.decoded.add(decoded);
        if (!salvage) throw Failed{line_fault(failed, result, buffer, line)};
        salvage_line(failed, result, decoder, out, buffer, line, *salvage, end.decoded);
    }

    // Line `line` failed and its end held no blanks to remove: it is joined
    // to the line after it where that fails too, or holds no payload, and
    // the two pass as one. False where the data ended at a failed line.
    template <typename Producer>
    bool join_or_fail(Producer& producer, PendingFailure& failed) {
        for (;;) {
            LineSpan next;
            if (!producer.take_line(next)) {
                fail(failed.line.span(), failed.result, failed.decoded());
                return true;
            }
            if (next.nul && end.first_nul == 0) end.first_nul = line + 1;
            std::array<unsigned char, line_write_room> bytes;
            const LineResult result = decoder.decode_line(next, bytes.data());
            const bool second_fails = result.failed() || next.content <= format::payload_start;
            if (second_fails && join_lines(failed.line.span(), next, decoder, out, end.decoded)) {
                repairs->repaired(line, LineRepair::joined);
                ++line;
                return true;
            }
            // The next line is read already: it is held while the failed
            // one is told, which may throw.
            PendingFailure after;
            after.hold(next, result, std::span<const unsigned char>(bytes).first(result.written));
            fail(failed.line.span(), failed.result, failed.decoded());
            ++line;
            if (!result.failed()) {
                out.put(after.decoded());
                end.decoded.add(after.decoded());
                return true;
            }
            if (past_data()) {
                end_data_at(after.line.span(), std::nullopt);
                return false;
            }
            if (mend_line_end(after.line.span(), decoder, out, end.decoded)) {
                repairs->repaired(line, LineRepair::blanks_removed);
                return true;
            }
            failed = after;
        }
    }
};

// Where a failed line's repair needs the lines after it and the workers,
// which decoded them already, stop: this thread goes on by the line from
// `resume_at` in the source read at offsets, with `failed`.
struct HandOver {
    std::uint64_t resume_at = 0;
    PendingFailure failed;
};

// Takes the stretches of `producer` into `out`, counting their lines, and
// throws what ends them early, a failed line unless `salvage` is told of it
// instead; returns at the end of the input, or where the data ended at a
// failed line, or with a hand-over where the producer cannot give a line
// as it stands.
template <StretchProducer Producer>
std::optional<HandOver> decode_stretches(Producer& producer, DataLines& data) {
    for (;;) {
        DataLinesEnd& end = data.end;
        const DecodedStretch stretch = producer.next(data.out, end.decoded.crc);
        if (!stretch.copies.empty()) data.note_copies(stretch, end.decoded, data.line);
        if (stretch.continued) {
            end.decoded = {end.decoded.size + stretch.decoded.size, stretch.decoded.crc};
        } else {
            end.decoded.add(stretch.decoded);
        }
        if (stretch.nul_line != 0 && end.first_nul == 0) end.first_nul = data.line + static_cast<LineNumber>(stretch.nul_line);
        data.line += static_cast<LineNumber>(stretch.lines);
        switch (stretch.end) {
        case DecodedStretch::End::more:
            break;
        case DecodedStretch::End::input_ended:
            if (stretch.end_of_text.met) {
                end.end_of_text = data.line + (stretch.end_of_text.at_line_start ? 1 : 0);
                end.text_after_end = stretch.end_of_text.text_after;
            }
            return std::nullopt;
        case DecodedStretch::End::line_failed:
            if (data.past_data()) {
                data.end_data_at(stretch.failed_line, stretch.resume_at);
                return std::nullopt;
            }
            if (!data.repairs) {
                data.fail(stretch.failed_line, stretch.failure, stretch.failed_bytes);
                break;
            }
            if (mend_line_end(stretch.failed_line, data.decoder, data.out, end.decoded)) {
                data.repairs->repaired(data.line, LineRepair::blanks_removed);
                break;
            }
            {
                PendingFailure failed;
                failed.hold(stretch.failed_line, stretch.failure, stretch.failed_bytes);
                if constexpr (requires(LineSpan next) { producer.take_line(next); }) {
                    if (!data.join_or_fail(producer, failed)) return std::nullopt;
                } else {
                    return HandOver{stretch.resume_at.value_or(0), failed};
                }
            }
            break;
        case DecodedStretch::End::read_failed:
            throw Failed{read_failure(stretch.error_number)};
        case DecodedStretch::End::threw:
            std::rethrow_exception(stretch.thrown);
        }
    }
}

// Goes on with a line the workers handed over, then by the line.
void go_on_by_line(LineByLine& producer, DataLines& data, HandOver& handed) {
    if (!data.join_or_fail(producer, handed.failed)) return;
    decode_stretches(producer, data);
}

}  // namespace

void MappedTextReader::decode_data_lines(OutputBuffer& out, DecodeThreads threads, SalvagedLines* salvage) {
    LineDecoder decoder(map_, input_.simd_level());
    data_end_ = {};
    resume_at_.reset();
    const bool recorded = looking_ && title_record_.kind == TitleRecord::Kind::found;
    std::vector<LineCopy> copies;
    if (recorded && drop_copies_) {
        copies.reserve(most_line_copies);
        decoder.look_for_copies(true);
    }
    DataLines data{decoder, out, buffer_, line_, salvage, data_end_, std::nullopt, resume_at_,
                   looking_ ? repairs_ : nullptr, copies};
    if (recorded) data.end_at = title_record_.record.sum.size;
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
                std::optional<HandOver> handed;
                {
                    ByteSource& source = rest_of_input->source;
                    RangeJobs jobs(threads.workers, threads.stretch, source, decoder, rest_of_input->offset);
                    if (jobs.workers() > 0) {
                        WorkersStretches stretches(source, jobs, decoder, *rest);
                        handed = decode_stretches(stretches, data);
                        shared = true;
                    }
                }
                // Only once the workers, which read ahead of the lines, are
                // stopped may reading go on from elsewhere.
                if (handed) {
                    source_.go_on_at(source_.base() + handed->resume_at);
                    input_.restart();
                    LineByLine stretches(input_, decoder);
                    go_on_by_line(stretches, data, *handed);
                }
                if (shared) {
                    drop_copy(copies);
                    go_on_after_text();
                    return;
                }
            }
        }
    }
    LineByLine stretches(input_, decoder);
    decode_stretches(stretches, data);
    drop_copy(copies);
    go_on_after_text();
}

void MappedTextReader::drop_copy(std::span<const LineCopy> copies) {
    const WholeFileSum& recorded = title_record_.record.sum;
    const WholeFileSum all = data_end_.decoded;
    if (copies.empty() || all.size <= recorded.size) return;
    // The bytes A, the copy C, the rest B: the CRC-32 is linear, so B's own
    // follows from those of all and of A C, and A B's from A's and B's.
    for (const LineCopy& copy : copies) {
        if (copy.size != all.size - recorded.size) continue;
        const std::uint64_t rest = all.size - copy.offset - copy.size;
        const std::uint32_t with_copy = crc32_joined(copy.crc_before, copy.crc, copy.size);
        const std::uint32_t rest_crc = all.crc ^ crc32_joined(with_copy, 0, rest);
        if (crc32_joined(copy.crc_before, rest_crc, rest) != recorded.crc) continue;
        data_end_.dropped = {static_cast<LineNumber>(copy.line), copy.offset, copy.size};
        data_end_.decoded = recorded;
        if (repairs_) repairs_->repaired(static_cast<LineNumber>(copy.line), LineRepair::dropped);
        return;
    }
}

void MappedTextReader::go_on_after_text() {
    if (data_end_.trailing_from == 0) return;
    // The line after the data may be the next text's title.
    held_.clear();
    judged_.front = 0;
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
