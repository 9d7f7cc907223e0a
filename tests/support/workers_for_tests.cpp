#include "workers_for_tests.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>

namespace dezarple::testing {
namespace {

[[maybe_unused]] int number_in(const char* text) {
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    return *text != '\0' && *end == '\0' && number >= 0 && number < 1024 ? static_cast<int>(number) : -1;
}

}  // namespace

// Nothing here allocates, and the record goes to a pipe, so that a run
// under a limit on its memory or its file size meets the limits the
// shipped program meets.
WorkersForTests::WorkersForTests() {
#ifdef _WIN32
    record_file_ = std::getenv(record_variable);
#else
    if (const char* record = std::getenv(record_variable)) record_fd_ = number_in(record);
#endif
    const char* asked = std::getenv(workers_variable);
    if (!asked) return;
    char* end = nullptr;
    const unsigned long workers = std::strtoul(asked, &end, 10);
    const unsigned long stretch = std::strtoul(end, &end, 10);
    if (*end == '\0' && workers <= 64) threads_ = DecodeThreads{static_cast<unsigned>(workers), stretch};
}

WorkersForTests::~WorkersForTests() {
#ifdef _WIN32
    if (record_file_ == nullptr) return;
    const ThreadStarts counts = starts_.counts();
    if (std::FILE* file = std::fopen(record_file_, "w")) {
        std::fprintf(file, "decoding %d writing %d\n", counts.decoding, counts.writing);
        std::fclose(file);
    }
#else
    if (record_fd_ < 0) return;
    const ThreadStarts counts = starts_.counts();
    char record[64];
    const int length = std::snprintf(record, sizeof record, "decoding %d writing %d\n", counts.decoding, counts.writing);
    if (length > 0 && ::write(record_fd_, record, static_cast<std::size_t>(length)) != length) {
        // The test that asked for the record finds it missing.
    }
#endif
}

}  // namespace dezarple::testing
