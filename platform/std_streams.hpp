#pragma once
#include "platform/file_handle.hpp"

namespace dezarple {

// Which of the standard streams were closed when the program started.
struct MissingStreams {
    bool input = false;
    bool output = false;
    bool error = false;
};

// Puts /dev/null in the place of each closed standard stream, so that no
// file the program opens itself can take descriptor 0, 1 or 2 and be
// written or read as if it were one. Returns which were closed.
MissingStreams occupy_closed_standard_streams();

// Whether `file` is a terminal.
bool is_terminal(FileHandle file);

// Seconds on a clock that only goes forward.
double monotonic_seconds();

// Ends the process as a write to a pipe without a reader does by default,
// quietly; returns only if the signal is blocked, ignored or caught.
void end_by_broken_pipe();

}  // namespace dezarple
