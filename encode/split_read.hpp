#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "format/byte_source.hpp"
#include "threads/task_thread.hpp"

namespace dezarple {

// Reads a source that can be read anywhere in two halves at once, the
// second on a thread of its own where one can be started: copying a large
// file out of the page cache takes one thread longer than the work on it.
class SplitRead {
public:
    explicit SplitRead(ByteSource& source);

    // The bytes from `offset` on into `into`, fewer only where the source
    // ends. Throws what the source throws, the first half's failure first,
    // once neither half is being read any more.
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into);

private:
    static std::size_t read_fully(ByteSource& source, std::uint64_t offset, std::span<unsigned char> into);
    static void read_second(void* self);

    ByteSource& source_;
    std::optional<TaskThread> thread_;
    std::uint64_t second_at_ = 0;
    std::span<unsigned char> second_;
    std::size_t second_got_ = 0;
};

}  // namespace dezarple
