#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "format/failure.hpp"
#include "format/output_buffer.hpp"
#include "restore/packed_stamp.hpp"

namespace dezarple {

// Where a run puts the restored file: the file system for the program,
// memory for tests, benchmarks and fuzzers. Each step throws Failed for its
// own failure, and reports nothing.
class RestoreTarget {
public:
    virtual ~RestoreTarget() = default;
    // Called once the header has passed. The buffer lives until close().
    virtual OutputBuffer& create(const std::string& name) = 0;
    // Waits until the bytes the buffer has handed on are written, throwing
    // a failure to write them: it came before anything met since.
    virtual void wait_written() {}
    // Before create(): the bytes are written on the caller's thread, with
    // no thread behind it.
    virtual void write_in_line() {}
    // Writes out what is buffered and closes.
    virtual void close() = 0;
    // A run that fails after create(): keep what was decoded, as far as it
    // can be kept. Never throws: a failure to keep it is returned.
    virtual std::optional<Failure> abandon() = 0;
    // Dates the closed file.
    virtual void apply_stamp(PackedStamp stamp) = 0;
    // Whether take_out() can let go of bytes handed on already.
    virtual bool can_take_out() const { return false; }
    // Before close(): lets go of `count` bytes from `offset` among those
    // handed on, as if they had never come (a line found doubled). Throws
    // a failure to write.
    virtual void take_out(std::uint64_t /*offset*/, std::uint64_t /*count*/) {}
};

}  // namespace dezarple
