#pragma once
// A deliberately simple decoder, written from the format's rules one
// character at a time, against which the fast decoding path is compared. It
// keeps no blocks and no vectors, so that it shares no idea with the code
// it checks; it models the restore target's buffer of `capacity` bytes that
// hands a full buffer on only when a further byte arrives.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace dezarple::testing {

struct ReferenceRun {
    std::string_view input;
    bool read_fails_at_end = false;  // the source fails instead of ending
    std::size_t capacity = 256 * 1024;
    int failing_write = 0;           // this write (1 = the first) fails; 0: none
    // Go on past failed data lines: each reported at its end, an escape
    // without a meaning giving one byte, and status 1 at the end, undated.
    bool salvage = false;
};

struct ReferenceOutcome {
    int status = 0;
    std::string log;   // console text and buffer writes, in their order
    std::string kept;  // what the writes that succeeded took
};

ReferenceOutcome reference_restore(const ReferenceRun& run);

// How the log notes a buffer write and the console's two streams.
std::string write_note(std::size_t bytes);
std::string failed_write_note(std::size_t bytes);
inline constexpr char out_note[] = "[out]";
inline constexpr char err_note[] = "[err]";
inline constexpr char stamp_note[] = "[stamp]";
// What a failed write reports.
inline constexpr char write_failure_report[] = "OUT: the write failed\n";

}  // namespace dezarple::testing
