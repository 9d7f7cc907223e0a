#include "mapped_text/range_jobs.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace dezarple {
namespace {

constexpr unsigned char end_of_text = 0x1A;

// Where the first line after `offset` starts: just after the first line
// feed at or past it. None when the input ends first.
std::optional<std::uint64_t> line_start_after(ByteSource& source, std::uint64_t offset) {
    std::array<unsigned char, 4096> chunk;
    for (;;) {
        const std::size_t got = source.read_at(offset, chunk);
        if (got == 0) return std::nullopt;
        const auto* lf = static_cast<const unsigned char*>(std::memchr(chunk.data(), '\n', got));
        const std::size_t before = lf ? static_cast<std::size_t>(lf - chunk.data()) : got;
        if (std::memchr(chunk.data(), end_of_text, before)) return std::nullopt;
        if (lf) return offset + before + 1;
        offset += got;
    }
}

bool failed(const LineResult& result) { return result.bad_escape || result.residual != 0; }

}  // namespace

std::size_t RangeJob::Stretch::read(std::span<unsigned char> into) {
    if (stop) {
        if (at >= *stop) return 0;
        into = into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), *stop - at)));
    }
    const std::size_t got = source->read_at(at, into);
    at += got;
    return got;
}

RangeJob::RangeJob(std::size_t capacity) : input_(stretch_), outs_{OutputBuffer(unused_, capacity), OutputBuffer(unused_, capacity)} {}

void RangeJob::set_stretch(std::uint64_t data_start, std::uint64_t index, std::uint64_t size) {
    data_start_ = data_start;
    index_ = index;
    size_ = size;
}

void RangeJob::set_lines(std::uint64_t start, std::optional<std::uint64_t> stop) {
    index_.reset();
    start_ = start;
    stop_ = stop;
}

void RangeJob::decode(ByteSource& source, const LineDecoder& decoder) {
    lines_ = 0;
    error_number_ = 0;
    try {
        if (index_) {
            const std::uint64_t from = data_start_ + *index_ * size_;
            const auto start = *index_ == 0 ? std::optional<std::uint64_t>(data_start_)
                                            : line_start_after(source, from);
            if (!start) {
                end_ = End::input_ended;
                return;
            }
            start_ = *start;
            stop_ = line_start_after(source, from + size_);
        }
        decode_lines(source, decoder);
    } catch (const ReadError& error) {
        end_ = End::read_failed;
        error_number_ = error.error_number;
    }
}

void RangeJob::decode_lines(ByteSource& source, const LineDecoder& decoder) {
    stretch_.source = &source;
    stretch_.at = start_;
    stretch_.stop = stop_;
    input_.restart();
    TextInput& input = input_;
    for (;;) {
        // The buffer is never handed on here: a full one ends the job.
        if (!out_->space_for(line_write_room)) {
            end_ = End::buffer_full;
            resume_ = start_ + input.consumed();
            return;
        }
        const LineDecoder::BlockResult block = decoder.decode_lines(input.unread(), *out_);
        input.take(block.taken);
        lines_ += block.lines;
        if (block.failed) return keep_failure(block.failed_line, block.failure);
        if (!out_->space_for(line_write_room)) continue;

        LineSpan line;
        if (!input.read_line(line)) {
            end_ = stop_ && start_ + input.consumed() == *stop_ ? End::reached_stop : End::input_ended;
            return;
        }
        ++lines_;
        const LineResult result = decoder.decode_line(line, out_->space_for(line_write_room));
        out_->added(result.written);
        if (failed(result)) return keep_failure(line, result);
    }
}

void RangeJob::keep_failure(const LineSpan& line, const LineResult& result) {
    end_ = End::line_failed;
    std::memcpy(failed_chars_.data(), line.chars, line.content);
    failed_line_ = {failed_chars_.data(), line.content, line.line_feed};
    failure_ = result;
}

void RangeJob::hand_on(OutputBuffer& out) {
    const auto bytes = out_->gathered();
    if (bytes.empty()) return;
    out.pass(bytes);
    out_->clear();
    // The bytes may still be being written; the other buffer is free, as
    // the write of its bytes ended before this one began.
    out_ = out_ == &outs_[0] ? &outs_[1] : &outs_[0];
}

RangeJobs::RangeJobs(unsigned workers, std::size_t capacity) {
    for (unsigned i = 0; i < workers; ++i) {
        try {
            threads_.push_back(std::make_unique<TaskThread>());
        } catch (const std::system_error&) {
            break;  // as many as there are
        }
        jobs_.push_back(std::make_unique<RangeJob>(capacity));
    }
    work_.resize(threads_.size());
}

void RangeJobs::start(ByteSource& source, const LineDecoder& decoder) {
    work_[next_] = {jobs_[next_].get(), &source, &decoder};
    threads_[next_]->start(run, &work_[next_]);
    next_ = (next_ + 1) % size();
    ++in_flight_;
}

void RangeJobs::run(void* work) {
    const auto& [job, source, decoder] = *static_cast<Work*>(work);
    job->decode(*source, *decoder);
}

}  // namespace dezarple
