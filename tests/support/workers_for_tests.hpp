#pragma once
// What dezarple built for tests alone (DEZARPLE_WORKERS_FOR_TESTS) adds to
// the program: the decoding shared as the test asks, on any machine, and a
// record of the threads the run asked to start. The shipped program reads
// neither variable.
#include <optional>

#include "decode/mapped_text_reader.hpp"
#include "thread_starts.hpp"

namespace dezarple::testing {

// "WORKERS STRETCH", e.g. "3 4096"; unset, the decoding is shared as the processors allow.
inline constexpr const char* workers_variable = "DEZARPLE_TEST_WORKERS";
// The descriptor the record is written to when the run ends: "decoding N writing M";
// on Windows, which hands a child no descriptor 3, the file.
inline constexpr const char* record_variable = "DEZARPLE_TEST_RECORD";

class WorkersForTests {
public:
    WorkersForTests();
    ~WorkersForTests();  // writes the record
    WorkersForTests(const WorkersForTests&) = delete;
    WorkersForTests& operator=(const WorkersForTests&) = delete;

    const std::optional<DecodeThreads>& threads() const { return threads_; }

private:
    std::optional<DecodeThreads> threads_;
#ifdef _WIN32
    const char* record_file_ = nullptr;
#else
    int record_fd_ = -1;
#endif
    ScopedThreadStarts starts_;
};

}  // namespace dezarple::testing
