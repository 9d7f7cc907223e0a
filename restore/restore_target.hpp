#pragma once
#include <string>

#include "common/output_buffer.hpp"
#include "restore/date_stamp.hpp"

namespace dezarple {

// Where a run puts the restored file: the file system for the program,
// memory for tests, benchmarks and fuzzers. Each step reports its own
// failure and throws RunFailure.
class RestoreTarget {
public:
    virtual ~RestoreTarget() = default;
    // Called once the header has passed. The buffer lives until close().
    virtual OutputBuffer& create(const std::string& name) = 0;
    // Writes out what is buffered and closes.
    virtual void close() = 0;
    // A run that fails after create(): keep what was decoded, as far as it
    // can be kept. Reports a further failure but never throws.
    virtual void abandon() = 0;
    // Dates the closed file; returns the run's exit status.
    virtual int apply_stamp(PackedStamp stamp) = 0;
};

}  // namespace dezarple
