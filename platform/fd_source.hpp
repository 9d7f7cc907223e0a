#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/byte_source.hpp"
#include "platform/file_handle.hpp"

namespace dezarple {

// Reads an open file descriptor, which must be at its start; does not own
// it. A regular file can also be read anywhere.
class FdSource final : public ByteSource {
public:
    explicit FdSource(FileHandle file);
    // For a file whose kind is known already: the system is not asked again.
    FdSource(FileHandle file, bool regular) : fd_(file), regular_(regular) {}
    std::size_t read(std::span<unsigned char> into) override;
    bool random_access() const override { return regular_; }
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into) override;

private:
    FileHandle fd_;
    bool regular_;
};

}  // namespace dezarple
