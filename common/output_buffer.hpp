#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>

namespace dezarple {

// Where buffered bytes finally go: a file, or memory under tests.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes all of `bytes`; reports and throws RunFailure when it cannot.
    virtual void write(std::span<const unsigned char> bytes) = 0;
};

// Gathers bytes handed on one at a time and passes them to a sink in large
// writes, so that a byte costs no call. The sink is handed a full buffer
// only when a further byte arrives, whichever way the bytes are put.
class OutputBuffer {
public:
    static constexpr std::size_t default_capacity = 256 * 1024;

    explicit OutputBuffer(ByteSink& sink, std::size_t capacity = default_capacity)
        : sink_(sink), buffer_(new unsigned char[capacity]), capacity_(capacity) {}
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    void put(unsigned char byte) {
        if (used_ == capacity_) flush();
        buffer_[used_++] = byte;
    }

    // Puts the bytes one after another, as put() would.
    void put(std::span<const unsigned char> bytes) {
        for (;;) {
            const std::size_t n = std::min(bytes.size(), capacity_ - used_);
            if (n > 0) std::memcpy(buffer_.get() + used_, bytes.data(), n);
            used_ += n;
            bytes = bytes.subspan(n);
            if (bytes.empty()) return;
            flush();
        }
    }

    // A place to write up to `n` bytes in, when that many fit before the
    // buffer is full; else nullptr (then put() them). Commit with added().
    unsigned char* space_for(std::size_t n) {
        return capacity_ - used_ >= n ? buffer_.get() + used_ : nullptr;
    }
    void added(std::size_t n) { used_ += n; }

    // Hands everything gathered to the sink.
    void flush() {
        const std::size_t n = used_;
        used_ = 0;
        if (n > 0) sink_.write({buffer_.get(), n});
    }

private:
    ByteSink& sink_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::size_t capacity_;
    std::size_t used_ = 0;
};

}  // namespace dezarple
