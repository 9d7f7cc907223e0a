#pragma once
#include <cstddef>
#include <span>
#include <string_view>

namespace dezarple {

// A raw byte stream that the text-mode reader pulls blocks from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to `into.size()` bytes; returns how many, 0 at the end.
    // Throws ReadError on a failed read (never reported as the end).
    virtual std::size_t read(std::span<unsigned char> into) = 0;
};

struct ReadError {
    int error_number;
};

// Reads an open file descriptor; does not own it.
class FdSource final : public ByteSource {
public:
    explicit FdSource(int fd) : fd_(fd) {}
    std::size_t read(std::span<unsigned char> into) override;

private:
    int fd_;
};

// Hands out bytes held in memory, at most `chunk` at a time so that tests
// can stage any block boundary.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes, std::size_t chunk = static_cast<std::size_t>(-1))
        : bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}
    std::size_t read(std::span<unsigned char> into) override;

private:
    std::string_view bytes_;
    std::size_t chunk_;
};

}  // namespace dezarple
