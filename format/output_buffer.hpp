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
    // Takes all of `bytes`; throws Failed when it cannot.
    virtual void write(std::span<const unsigned char> bytes) = 0;
    // Takes the first `size` bytes of `buffer`, the OutputBuffer's, and
    // returns the buffer it is to fill next, as large: by default `buffer`
    // itself, its bytes written. A sink may keep `buffer` to write later
    // and give back one of its own, as long as the OutputBuffer lasts.
    // Throws as write() does.
    virtual unsigned char* take(unsigned char* buffer, std::size_t size) {
        write({buffer, size});
        return buffer;
    }
};

// Gathers bytes handed on one at a time and passes them to a sink in large
// writes, so that a byte costs no call. The sink is handed a full buffer
// only when a further byte arrives, whichever way the bytes are put.
class OutputBuffer {
public:
    static constexpr std::size_t default_capacity = 128 * 1024;

    // The buffer is made here, so that handing bytes on never allocates.
    explicit OutputBuffer(ByteSink& sink, std::size_t capacity = default_capacity)
        : sink_(sink), own_(new unsigned char[capacity]), buffer_(own_.get()), capacity_(capacity) {}
    // Over the caller's memory, which must outlast it.
    OutputBuffer(ByteSink& sink, std::span<unsigned char> memory)
        : sink_(sink), buffer_(memory.data()), capacity_(memory.size()) {}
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
            if (n > 0) std::memcpy(buffer_ + used_, bytes.data(), n);
            used_ += n;
            bytes = bytes.subspan(n);
            if (bytes.empty()) return;
            flush();
        }
    }

    // A place to write up to `n` bytes in, when that many fit before the
    // buffer is full; else nullptr (then put() them). Commit with added().
    unsigned char* space_for(std::size_t n) { return capacity_ - used_ >= n ? buffer_ + used_ : nullptr; }
    void added(std::size_t n) { used_ += n; }
    // Takes back the last `n` bytes put, which must still be gathered.
    void retract(std::size_t n) { used_ -= n; }
    std::size_t capacity() const { return capacity_; }

    // Hands everything gathered to the sink, or throws its failure.
    void flush() {
        const std::size_t n = used_;
        used_ = 0;
        if (n == 0) return;
        buffer_ = sink_.take(buffer_, n);
    }

    // What is gathered, and forgetting it, for a buffer that is never flushed.
    std::span<const unsigned char> gathered() const { return {buffer_, used_}; }
    void clear() { used_ = 0; }

private:
    ByteSink& sink_;
    std::unique_ptr<unsigned char[]> own_;
    unsigned char* buffer_;  // its own, or one the sink gave back
    std::size_t capacity_;
    std::size_t used_ = 0;
};

}  // namespace dezarple
