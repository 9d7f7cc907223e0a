#include "decode/range_jobs.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "format/file_record.hpp"
#include "format/format.hpp"

namespace dezarple {
namespace {

// A search for a line start that reads this far has found a long line.
constexpr std::uint64_t long_search = 4096;

}  // namespace

std::size_t StretchReader::Window::read(std::span<unsigned char> into) {
    if (stop) {
        if (at >= *stop) return 0;
        into = into.first(static_cast<std::size_t>(std::min<std::uint64_t>(into.size(), *stop - at)));
    }
    const std::size_t got = source->read_at(at, into);
    at += got;
    return got;
}

TextInput& StretchReader::read(ByteSource& source, std::uint64_t start, std::optional<std::uint64_t> stop) {
    stretch_.source = &source;
    stretch_.at = start;
    stretch_.stop = stop;
    input_.restart();
    return input_;
}

LineStarts::Found LineStarts::after(std::uint64_t offset, StopToken stop) {
    {
        const std::lock_guard lock(mutex_);
        // Inside the last long search's stretch the answer is the same.
        if (searched_ && offset >= searched_from_ && (!found_ || offset < *found_)) return {found_, std::nullopt, 0};
    }
    std::array<unsigned char, 4096> chunk;
    std::optional<std::uint64_t> found;
    std::uint64_t at = offset;
    for (;;) {
        if (stop.stop_requested()) return {};
        std::size_t got = 0;
        try {
            got = source_.read_at(at, chunk);
        } catch (const Failed& failed) {
            if (!is_read_failure(failed)) throw;
            return {std::nullopt, at, failed.failure.error_number};
        }
        if (got == 0) break;
        const auto* lf = static_cast<const unsigned char*>(std::memchr(chunk.data(), '\n', got));
        const std::size_t before = lf ? static_cast<std::size_t>(lf - chunk.data()) : got;
        if (std::memchr(chunk.data(), format::end_of_text, before)) break;
        if (lf) {
            found = at + before + 1;
            break;
        }
        at += got;
    }
    if (at - offset >= long_search) {
        const std::lock_guard lock(mutex_);
        searched_from_ = offset;
        found_ = found;
        searched_ = true;
    }
    return {found, std::nullopt, 0};
}

void RangeJob::decode_stretch(ByteSource& source, LineStarts& starts, StretchReader& reader,
                              const LineDecoder& decoder, std::uint64_t data_start, std::uint64_t index,
                              std::uint64_t size, StopToken stopping) {
    const std::uint64_t from = data_start + index * size;
    const LineStarts::Found start = index == 0 ? LineStarts::Found{data_start, std::nullopt, 0} : starts.after(from, stopping);
    if (start.failed_at) return end_without_lines(End::read_failed, start.error_number);
    if (!start.start) return end_without_lines(End::input_ended, 0);
    const LineStarts::Found end = starts.after(from + size, stopping);
    // A search given up found no stop: the lines would run to the input's end.
    if (stopping.stop_requested()) return end_without_lines(End::input_ended, 0);
    Stop stop;
    stop.at = end.start;
    if (end.failed_at) {
        // The stop was not found: a reader from the start would meet the
        // failure after the lines that start before it.
        stop.failed_at = end.failed_at;
        stop.error_number = end.error_number;
    }
    decode_lines(source, reader, decoder, *start.start, stop, data_start);
}

void RangeJob::decode_lines(ByteSource& source, StretchReader& reader, const LineDecoder& decoder,
                            std::uint64_t start, const Stop& stop, std::uint64_t data_start) {
    end_without_lines(End::input_ended, 0);
    start_ = start;
    stop_ = stop;
    try {
        if (decoder.looks_for_copies()) hold_line_before(source, data_start);
        TextInput& input = reader.read(source, start_, stop_.at);
        decode(input, decoder);
        end_of_text_ = input.end_of_text();
    } catch (const Failed& failed) {
        if (!is_read_failure(failed)) throw;
        end_ = End::read_failed;
        error_number_ = failed.failure.error_number;
    }
    // Here, on the worker, while the bytes are at hand; the sum before
    // each copy on the way.
    const std::span<const unsigned char> bytes = out_.gathered();
    std::uint32_t crc = 0;
    // The copies' offsets are in this job's buffer, here in memory.
    std::size_t at = 0;
    for (LineCopy& copy : copies_) {
        const auto offset = static_cast<std::size_t>(copy.offset);
        crc = crc32_of(crc, bytes.subspan(at, offset - at));
        copy.crc_before = crc;
        copy.crc = crc32_of(0, bytes.subspan(offset, copy.size));
        at = offset;
    }
    crc_ = crc32_of(crc, bytes.subspan(at));
}

// The line that ends where the job's lines start, as a reader from the
// data's start cuts it, for a first line that copies it. None where it is
// read in pieces (longer than a line), and before the data's first line.
void RangeJob::hold_line_before(ByteSource& source, std::uint64_t data_start) {
    last_line_ = {};
    if (start_ <= data_start) return;
    std::array<unsigned char, LineBuffer::capacity + 2> raw;
    const std::uint64_t from = start_ - std::min<std::uint64_t>(start_ - data_start, raw.size());
    const auto want = static_cast<std::size_t>(start_ - from);
    std::size_t got = 0;
    while (got < want) {
        const std::size_t n = source.read_at(from + got, std::span(raw).subspan(got, want - got));
        if (n == 0) return;
        got += n;
    }
    if (raw[got - 1] != '\n') return;
    std::size_t begin = got - 1;
    while (begin > 0 && raw[begin - 1] != '\n') --begin;
    if (begin == 0 && from != data_start) return;
    std::size_t characters = got - 1 - begin;
    if (characters > 0 && raw[begin + characters - 1] == '\r') {
        --characters;
    } else if (characters >= LineBuffer::capacity) {
        return;
    }
    if (characters >= LineBuffer::capacity) return;
    const auto* nul = static_cast<const unsigned char*>(std::memchr(raw.data() + begin, 0, characters));
    if (nul) {
        last_line_.hold(raw.data() + begin, static_cast<std::size_t>(nul - (raw.data() + begin)), false);
    } else {
        last_line_.hold(raw.data() + begin, characters, true);
    }
}

void RangeJob::note_copy(std::size_t written) {
    if (copies_.size() == most_line_copies) return;
    LineCopy copy;
    copy.line = lines_;
    copy.offset = out_.gathered().size() - written;
    copy.size = written;
    copies_.push_back(copy);
}

void RangeJob::end_without_lines(End end, int error_number) {
    end_ = end;
    error_number_ = error_number;
    thrown_ = nullptr;
    lines_ = 0;
    crc_ = 0;
    copies_.clear();
    nul_line_ = 0;
    end_of_text_ = {};
    clear();
}

void RangeJob::end_with_thrown() {
    end_without_lines(End::threw, 0);
    thrown_ = std::current_exception();
}

void RangeJob::decode(TextInput& input, const LineDecoder& decoder) {
    for (;;) {
        const std::uint64_t at = start_ + input.consumed();
        if (stop_.failed_at && at >= *stop_.failed_at) {
            end_ = End::read_failed;
            error_number_ = stop_.error_number;
            return;
        }
        if (!out_.space_for(line_write_room)) {
            end_ = End::buffer_full;
            resume_ = at;
            return;
        }
        TextInput::Unread unread = input.unread();
        if (stop_.failed_at && unread.size > *stop_.failed_at - at) {
            // Only the lines that start before it; the one that runs past it
            // is read as a line.
            unread.size = static_cast<std::size_t>(*stop_.failed_at - at);
            unread.last = false;
        }
        LineCopies* copies = decoder.looks_for_copies() ? &last_line_ : nullptr;
        const LineDecoder::BlockResult block = decoder.decode_lines(unread, out_, copies);
        input.take(block.taken);
        if (block.nul_line != 0 && nul_line_ == 0) nul_line_ = lines_ + block.nul_line;
        lines_ += block.lines;
        if (block.failed) return keep_failure(block.failed_line, block.failure, input);
        if (block.copy) {
            note_copy(block.copy_written);
            continue;
        }
        if (!out_.space_for(line_write_room)) continue;

        LineSpan line;
        if (!input.read_line(line)) {
            end_ = stop_.at && start_ + input.consumed() == *stop_.at ? End::reached_stop : End::input_ended;
            return;
        }
        ++lines_;
        if (line.nul && nul_line_ == 0) nul_line_ = lines_;
        const LineResult result = decoder.decode_line(line, out_.space_for(line_write_room));
        out_.added(result.written);
        const bool copy = copies && copies->copy_of_last(line.chars, line.content, line.line_feed);
        if (result.failed()) return keep_failure(line, result, input);
        if (copy) note_copy(result.written);
    }
}

void RangeJob::keep_failure(const LineSpan& line, const LineResult& result, const TextInput& input) {
    end_ = End::line_failed;
    resume_ = start_ + input.consumed();
    std::memcpy(failed_chars_.data(), line.chars, line.content);
    failed_line_ = {failed_chars_.data(), line.content, line.line_feed, line.nul};
    failure_ = result;
}

RangeJobs::RangeJobs(unsigned workers, std::size_t stretch, ByteSource& source, const LineDecoder& decoder,
                     std::uint64_t data_start)
    : source_(source), decoder_(decoder), data_start_(data_start), stretch_(stretch), starts_(source) {
    try {
        // Two jobs for each worker, so that one can start on the next
        // stretch while the other waits to be taken.
        slots_.reserve(2 * workers);
        for (unsigned i = 0; i < 2 * workers; ++i) slots_.push_back(std::make_unique<Slot>(*this, stretch));
        readers_.reserve(workers);
        for (unsigned i = 0; i < workers; ++i) readers_.push_back(std::make_unique<StretchReader>(decoder.level()));
    } catch (const std::bad_alloc&) {
        // The caller decodes on its own, with the memory back.
        slots_.clear();
        readers_.clear();
        return;
    }
    engine_.emplace(ThreadUse::decoding, workers);
    if (engine_->workers() == 0) return;
    for (std::uint64_t i = 0; i < slots_.size(); ++i) post(i);
}

RangeJobs::~RangeJobs() {
    if (!engine_ || engine_->workers() == 0) return;
    engine_->request_stop();
    for (auto& slot : slots_) {
        try {
            JobEngine::wait(*slot);
        } catch (...) {
            // A job's failure is kept in the job, never thrown.
        }
    }
}

void RangeJobs::post(std::uint64_t index) {
    Slot& slot = *slots_[index % slots_.size()];
    slot.index = index;
    engine_->post(slot);
}

void RangeJobs::Slot::run(unsigned worker) {
    const StopToken stop = owner.engine_->stop_token();
    if (stop.stop_requested()) return;
    try {
        job.decode_stretch(owner.source_, owner.starts_, *owner.readers_[worker], owner.decoder_, owner.data_start_,
                           index, owner.stretch_, stop);
    } catch (...) {
        // The caller meets it where this stretch's results would be.
        job.end_with_thrown();
    }
}

RangeJob& RangeJobs::wait_for(std::uint64_t index) {
    Slot& slot = *slots_[index % slots_.size()];
    JobEngine::wait(slot);
    return slot.job;
}

void RangeJobs::release(std::uint64_t index) { post(index + slots_.size()); }

}  // namespace dezarple
