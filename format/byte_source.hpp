#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/failure.hpp"

namespace dezarple {

// A raw byte stream that the text-mode reader pulls blocks from.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Fills up to `into.size()` bytes; returns how many, 0 at the end.
    // A failed read (never taken for the end) throws Failed with a
    // read_failure().
    virtual std::size_t read(std::span<unsigned char> into) = 0;

    // Whether read_at() may be used: the bytes can be read anywhere, and
    // from several threads at once.
    virtual bool random_access() const { return false; }
    // Fills up to `into.size()` bytes from `offset` bytes after where the
    // source began; 0 at or past its end. Throws as read() does. Leaves
    // where read() goes on alone.
    virtual std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into);
};

// Whether `failed` is the failure of a read, as a ByteSource throws it.
inline bool is_read_failure(const Failed& failed) { return failed.failure.kind == FailureKind::input_read_failed; }

// Hands out bytes held in memory, at most `chunk` at a time so that tests
// can stage any block boundary.
class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view bytes, std::size_t chunk = static_cast<std::size_t>(-1))
        : all_(bytes), bytes_(bytes), chunk_(chunk == 0 ? 1 : chunk) {}
    std::size_t read(std::span<unsigned char> into) override;
    bool random_access() const override { return true; }
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into) override;

private:
    std::string_view all_;
    std::string_view bytes_;
    std::size_t chunk_;
};

}  // namespace dezarple
