#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "decode/decode_kernel.hpp"
#include "decode/text_input.hpp"
#include "format/byte_source.hpp"
#include "format/line_buffer.hpp"
#include "format/output_buffer.hpp"
#include "threads/job_engine.hpp"
#include "threads/thread.hpp"

namespace dezarple {

// Reads lines from one place in a source to another, the source read at
// offsets: one for each thread that decodes stretches.
class StretchReader {
public:
    // Lines are cut with the scan of `level`.
    explicit StretchReader(SimdLevel level) : input_(stretch_, level) {}
    // The text input over `source` from `start` to `stop` (no stop: to the end).
    TextInput& read(ByteSource& source, std::uint64_t start, std::optional<std::uint64_t> stop);

private:
    struct Window final : ByteSource {
        std::size_t read(std::span<unsigned char> into) override;
        ByteSource* source = nullptr;
        std::uint64_t at = 0;
        std::optional<std::uint64_t> stop;
    };
    Window stretch_;
    TextInput input_;
};

// Where lines start, found by looking for line feeds; shared by the threads
// so that a long stretch without one is searched about once, not once for
// each stretch inside it.
class LineStarts {
public:
    explicit LineStarts(ByteSource& source) : source_(source) {}

    struct Found {
        std::optional<std::uint64_t> start;  // none when the input ends first, or a read failed
        // A read of the search that failed, and where.
        std::optional<std::uint64_t> failed_at;
        int error_number = 0;
    };
    // Just after the first line feed at or past `offset`. Once `stop` is
    // requested it gives up, with nothing found and nothing kept: a long
    // search may otherwise run to the end of the input.
    Found after(std::uint64_t offset, StopToken stop = {});

private:
    ByteSource& source_;
    std::mutex mutex_;
    // The last long search: from `searched_from`, the answer was `found`.
    std::uint64_t searched_from_ = 0;
    std::optional<std::uint64_t> found_;
    bool searched_ = false;
};

// The data lines that start in one stretch of the input, read and decoded
// on their own into the job's own buffer. Every line feed ends a line, so
// the lines of a stretch are known without the lines before it: they run
// from just after the first line feed at or past its start to just after
// the first one at or past the next stretch's start.
class RangeJob {
public:
    enum class End {
        reached_stop,  // every line up to the stop was decoded
        input_ended,   // the input ended first (a 0x1A, or the end of the source)
        buffer_full,   // the job's buffer is full; the lines go on from resume()
        line_failed,   // a line failed its check or had a bad escape; it is the last one counted,
                       // and the lines after it go on from resume()
        read_failed,   // a read failed; error_number() says why
        threw,         // the decoding threw what thrown() holds, for the caller to throw again
    };

    // A job for stretches of `stretch` bytes: room for their lines, the
    // one that runs past the end, and what the decoder asks for.
    explicit RangeJob(std::size_t stretch)
        : out_(unused_, stretch + 2 * LineBuffer::capacity + 2 * line_write_room) {
        copies_.reserve(most_line_copies);
    }

    // Stretch `index`, of those `size` bytes long from `data_start` (where
    // a line starts).
    void decode_stretch(ByteSource& source, LineStarts& starts, StretchReader& reader, const LineDecoder& decoder,
                        std::uint64_t data_start, std::uint64_t index, std::uint64_t size,
                        StopToken stopping = {});
    // Where the lines of a job end: at `stop`, a line start (none: at the
    // input's end); or, when the search for the stop failed, with that
    // read error once the lines that start before `failed_at` are done.
    struct Stop {
        std::optional<std::uint64_t> at;
        std::optional<std::uint64_t> failed_at;
        int error_number = 0;
    };
    // The lines from `start`, a line start, to `stop`; the data lines
    // start at `data_start`.
    void decode_lines(ByteSource& source, StretchReader& reader, const LineDecoder& decoder, std::uint64_t start,
                      const Stop& stop, std::uint64_t data_start);

    End end() const { return end_; }
    std::size_t lines() const { return lines_; }
    std::uint64_t resume() const { return resume_; }
    const Stop& stop() const { return stop_; }
    const LineSpan& failed_line() const { return failed_line_; }
    const LineResult& failure() const { return failure_; }
    int error_number() const { return error_number_; }
    const std::exception_ptr& thrown() const { return thrown_; }
    // The CRC-32 of bytes(), taken where they were decoded.
    std::uint32_t crc() const { return crc_; }
    // Where the decoder looks for copies: the lines that are the first
    // copy of the line before them (that line may be the stretch's before).
    std::span<const LineCopy> copies() const { return copies_; }
    // The first of lines() that a 0x00 cut short, counted from 1; 0: none.
    std::size_t nul_line() const { return nul_line_; }
    // How a 0x1A ended the lines, when one did (End::input_ended).
    const TextInput::EndOfText& end_of_text() const { return end_of_text_; }

    // Ends the job with what its decoding threw (inside a catch handler).
    void end_with_thrown();

    // The decoded bytes, and forgetting them once they are handed on.
    std::span<const unsigned char> bytes() const { return out_.gathered(); }
    void clear() { out_.clear(); }

private:
    // The buffer is never flushed: a full one ends the job.
    class Unused final : public ByteSink {
    public:
        void write(std::span<const unsigned char>) override {}
    };

    void decode(TextInput& input, const LineDecoder& decoder);
    void hold_line_before(ByteSource& source, std::uint64_t data_start);
    void note_copy(std::size_t written);
    void end_without_lines(End end, int error_number);
    void keep_failure(const LineSpan& line, const LineResult& result, const TextInput& input);

    std::uint64_t start_ = 0;
    Stop stop_;
    End end_ = End::input_ended;
    std::size_t lines_ = 0;
    std::uint64_t resume_ = 0;
    std::array<unsigned char, LineBuffer::capacity + line_scan_reach> failed_chars_{};
    LineSpan failed_line_;
    LineResult failure_;
    int error_number_ = 0;
    std::exception_ptr thrown_;
    std::uint32_t crc_ = 0;
    LineCopies last_line_;
    std::vector<LineCopy> copies_;
    std::size_t nul_line_ = 0;
    TextInput::EndOfText end_of_text_;
    Unused unused_;
    OutputBuffer out_;
};

// Workers of the job engine that decode the stretches of an input in turn,
// each into one of a ring of jobs, while the caller takes the jobs' results
// in the order of the input. A job is decoded again only once released.
// What a worker's decoding throws ends its job (End::threw).
class RangeJobs {
public:
    // Starts as many workers as can be started, up to `workers`, decoding
    // stretches of `stretch` bytes from `data_start` in `source`. None when
    // not even one can, or when there is not the memory for what they use,
    // all of which is made here. Throws nothing.
    RangeJobs(unsigned workers, std::size_t stretch, ByteSource& source, const LineDecoder& decoder,
              std::uint64_t data_start);
    ~RangeJobs();  // stops the workers
    RangeJobs(const RangeJobs&) = delete;
    RangeJobs& operator=(const RangeJobs&) = delete;

    unsigned workers() const { return engine_ ? engine_->workers() : 0; }
    std::uint64_t data_start() const { return data_start_; }

    // Waits for the job of stretch `index`, the next in order.
    RangeJob& wait_for(std::uint64_t index);
    // The job of stretch `index` may be decoded again, for a later stretch.
    void release(std::uint64_t index);

private:
    struct Slot final : Job {
        Slot(RangeJobs& jobs, std::size_t stretch) : owner(jobs), job(stretch) {}
        void run(unsigned worker) override;
        RangeJobs& owner;
        RangeJob job;
        std::uint64_t index = 0;  // the stretch it decodes
    };

    void post(std::uint64_t index);

    ByteSource& source_;
    const LineDecoder& decoder_;
    std::uint64_t data_start_;
    std::size_t stretch_;
    LineStarts starts_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::vector<std::unique_ptr<StretchReader>> readers_;  // one for each worker
    // Last, so that the workers stop before what they use goes.
    std::optional<JobEngine> engine_;
};

}  // namespace dezarple
