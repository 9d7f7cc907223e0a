#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "common/line_buffer.hpp"
#include "common/output_buffer.hpp"
#include "mapped_text/decode_kernel.hpp"
#include "platform/byte_source.hpp"
#include "platform/task_thread.hpp"
#include "platform/text_input.hpp"

namespace dezarple {

// The data lines that start in one stretch of the input, read and decoded
// on their own, into the job's own buffer. Every line feed ends a line, so
// the lines of a stretch are known without the lines before it: they run
// from just after the first line feed at or past its start to just after
// the first one at or past the next stretch's start.
class RangeJob {
public:
    enum class End {
        reached_stop,  // every line up to the stop was decoded
        input_ended,   // the input ended first (a 0x1A, or the end of the source)
        buffer_full,   // the job's buffer is full; the lines go on from resume()
        line_failed,   // a line failed its check or had a bad escape; it is the last one counted
        read_failed,   // a read failed; error_number() says why
    };

    explicit RangeJob(std::size_t capacity);

    // The stretch `index` of those `size` bytes long from `data_start`
    // (where a line starts): its bounds are found by decode().
    void set_stretch(std::uint64_t data_start, std::uint64_t index, std::uint64_t size);
    // The lines from `start` to `stop`, both line starts (no stop: to the end).
    void set_lines(std::uint64_t start, std::optional<std::uint64_t> stop);

    // Runs on a worker.
    void decode(ByteSource& source, const LineDecoder& decoder);

    // What decode() found, once it is done.
    End end() const { return end_; }
    std::size_t lines() const { return lines_; }
    std::uint64_t resume() const { return resume_; }
    std::optional<std::uint64_t> stop() const { return stop_; }
    const LineSpan& failed_line() const { return failed_line_; }
    const LineResult& failure() const { return failure_; }
    int error_number() const { return error_number_; }

    // Hands the decoded bytes on to `out`, which may write them where they
    // lie: the next decode fills the job's other buffer.
    void hand_on(OutputBuffer& out);

private:
    // A buffer that is never flushed: a full one ends the job.
    class Unused final : public ByteSink {
    public:
        void write(std::span<const unsigned char>) override {}
    };

    // The source from `at` to `stop`, read as a stream.
    struct Stretch final : ByteSource {
        std::size_t read(std::span<unsigned char> into) override;
        ByteSource* source = nullptr;
        std::uint64_t at = 0;
        std::optional<std::uint64_t> stop;
    };

    void decode_lines(ByteSource& source, const LineDecoder& decoder);
    void keep_failure(const LineSpan& line, const LineResult& result);

    std::uint64_t data_start_ = 0;
    std::optional<std::uint64_t> index_;  // set for a stretch whose bounds are still to find
    std::uint64_t size_ = 0;
    std::uint64_t start_ = 0;
    std::optional<std::uint64_t> stop_;

    End end_ = End::input_ended;
    std::size_t lines_ = 0;
    std::uint64_t resume_ = 0;
    std::array<unsigned char, LineBuffer::capacity + line_scan_reach> failed_chars_{};
    LineSpan failed_line_;
    LineResult failure_;
    int error_number_ = 0;

    Stretch stretch_;
    TextInput input_;
    Unused unused_;
    std::array<OutputBuffer, 2> outs_;
    OutputBuffer* out_ = &outs_[0];
};

// Worker threads, each with its job, taken in turn so that results come
// back in the order of the input.
class RangeJobs {
public:
    // As many workers as can be started, up to `workers` (none when not
    // even one can), each job's buffer holding `capacity` bytes.
    RangeJobs(unsigned workers, std::size_t capacity);
    unsigned size() const { return static_cast<unsigned>(threads_.size()); }

    // The job to set next; if it is still in flight, it is collected
    // first, by `collect`.
    template <typename Collect>
    RangeJob& next(Collect&& collect) {
        if (in_flight_ == size()) collect_oldest(collect);
        return *jobs_[next_];
    }
    // Starts the job next() gave.
    void start(ByteSource& source, const LineDecoder& decoder);
    // Collects every job in flight, oldest first, while `collect` says to
    // go on; the rest are waited for and dropped.
    template <typename Collect>
    void drain(Collect&& collect) {
        while (in_flight_ > 0) {
            if (!collect_oldest(collect)) break;
        }
        for (auto& thread : threads_) thread->wait();
        in_flight_ = 0;
    }

private:
    template <typename Collect>
    bool collect_oldest(Collect& collect) {
        const std::size_t oldest = (next_ + size() - in_flight_) % size();
        threads_[oldest]->wait();
        --in_flight_;
        return collect(*jobs_[oldest]);
    }

    struct Work {
        RangeJob* job;
        ByteSource* source;
        const LineDecoder* decoder;
    };
    static void run(void* work);

    std::vector<std::unique_ptr<RangeJob>> jobs_;
    std::vector<Work> work_;
    std::size_t next_ = 0;
    std::size_t in_flight_ = 0;
    // Last, so that the threads stop before their jobs go.
    std::vector<std::unique_ptr<TaskThread>> threads_;
};

}  // namespace dezarple
