#pragma once
// Makes allocations fail in a run in this process, where running out of
// memory cannot be staged exactly: the binary that links this replaces the
// global operator new. Allocations in any thread count.
#include <cstddef>

#include "fault_support.hpp"

namespace dezarple::testing {

// ThreadSanitizer's runtime brings operator new of its own, which cannot
// be replaced; there nothing is made to fail.
inline constexpr bool allocations_can_fail = !thread_sanitized;

struct FailingAllocations {
    enum class Mode {
        none,
        once,      // the at-th allocation fails, and no other
        run_out,   // the at-th allocation and every one after it fail
        at_least,  // every allocation of at bytes or more fails
    };
    Mode mode = Mode::none;
    std::size_t at = 1;
};

// Puts the failures in force for its lifetime; one at a time.
class ScopedFailingAllocations {
public:
    explicit ScopedFailingAllocations(const FailingAllocations& failing);
    ~ScopedFailingAllocations();
    ScopedFailingAllocations(const ScopedFailingAllocations&) = delete;
    ScopedFailingAllocations& operator=(const ScopedFailingAllocations&) = delete;

    std::size_t made() const;  // allocations asked for so far, failed ones included
    bool struck() const;       // one has failed
};

}  // namespace dezarple::testing
