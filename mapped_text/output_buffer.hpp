#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <utility>

namespace dezarple {

// Where buffered bytes finally go: a file, or memory under tests.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes all of `bytes`; throws Failed when it cannot. A sink that
    // writes behind may still be reading `bytes` on return, and throw a
    // failure to write them at its next write() or settle().
    virtual void write(std::span<const unsigned char> bytes) = 0;
    // Whether `bytes` must stay untouched until the next write() or settle().
    virtual bool writes_behind() const { return false; }
    // Waits for the bytes handed on; throws a failure to write them.
    virtual void settle() {}
};

// Gathers bytes handed on one at a time and passes them to a sink in large
// writes, so that a byte costs no call. The sink is handed a full buffer
// only when a further byte arrives, whichever way the bytes are put. For a
// sink that writes behind, two buffers take turns.
class OutputBuffer {
public:
    static constexpr std::size_t default_capacity = 128 * 1024;

    // Both buffers are made here, so that handing bytes on never allocates.
    explicit OutputBuffer(ByteSink& sink, std::size_t capacity = default_capacity)
        : sink_(sink),
          buffer_(new unsigned char[capacity]),
          other_(sink.writes_behind() ? new unsigned char[capacity] : nullptr),
          capacity_(capacity) {}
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

    // Hands everything gathered to the sink, which may still be writing it.
    void flush() {
        const std::size_t n = used_;
        used_ = 0;
        if (n == 0) return;
        sink_.write({buffer_.get(), n});
        if (other_) std::swap(buffer_, other_);
    }

    // What is gathered, and forgetting it, for a buffer that is never flushed.
    std::span<const unsigned char> gathered() const { return {buffer_.get(), used_}; }
    void clear() { used_ = 0; }

    // Waits until what was handed on is written, not what is gathered.
    void settle() { sink_.settle(); }

    // Everything gathered written, or its failure thrown.
    void finish() {
        flush();
        settle();
    }

private:
    ByteSink& sink_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::unique_ptr<unsigned char[]> other_;  // the one being written behind
    std::size_t capacity_;
    std::size_t used_ = 0;
};

}  // namespace dezarple
