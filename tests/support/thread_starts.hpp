#pragma once
// The threads a run in this process asks to start, counted, and some of them
// refused, through the seam in threads/thread_start.hpp.
#include <atomic>

#include "threads/thread_start.hpp"

namespace dezarple::testing {

struct ThreadStarts {
    int decoding = 0;  // starts asked for, refused ones included
    int writing = 0;
    int refused = 0;
};

// The starts for each use refused from the n-th on (1-based; 0: none), as
// a system without threads to spare refuses them.
struct ThreadRefusals {
    int decoding_from = 0;
    int writing_from = 0;
};

// Puts the counting, and the refusals, in force for its lifetime; one at a time.
class ScopedThreadStarts {
public:
    explicit ScopedThreadStarts(ThreadRefusals refusals = {});
    ~ScopedThreadStarts();
    ScopedThreadStarts(const ScopedThreadStarts&) = delete;
    ScopedThreadStarts& operator=(const ScopedThreadStarts&) = delete;

    ThreadStarts counts() const;

private:
    ScopedThreadStartCheck check_;
};

}  // namespace dezarple::testing
