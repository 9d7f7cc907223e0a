#pragma once
#include <cstddef>
#include <optional>
#include <span>

#include "format/byte_source.hpp"
#include "threads/task_thread.hpp"

namespace dezarple {

// Reads a source one block ahead of its caller, on a thread of its own
// where one can be started: copying a file out of the page cache then goes
// on while the lines of the block before are written.
class ReadAhead {
public:
    // The two halves of `memory` are read into in turn.
    ReadAhead(ByteSource& source, std::span<unsigned char> memory, bool ahead);
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next bytes of the source, empty at its end; they stay as they
    // are until the next call. Throws what the source throws.
    std::span<const unsigned char> next();

private:
    static void read_pending(void* self);

    ByteSource& source_;
    std::span<unsigned char> memory_;
    std::span<unsigned char> halves_[2];
    unsigned reading_ = 0;  // the half read into next
    std::size_t got_ = 0;   // by the read in flight
    bool in_flight_ = false;
    bool ended_ = false;
    // Last: it ends first, and waits for the read in flight, which has the
    // source and the memory until then.
    std::optional<TaskThread> thread_;
};

}  // namespace dezarple
