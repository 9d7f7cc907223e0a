#pragma once

namespace dezarple {

// The descriptors of standard output and the error stream.
inline constexpr int standard_output_fd = 1;
inline constexpr int standard_error_fd = 2;

// A file past the size limit is then a write error that is reported, not a
// signal that ends the process.
void ignore_file_size_signal();

// A reader of standard output that leaves early (| head) then gives a failed
// write, which is reported, not a signal that ends the process.
void ignore_broken_pipe_signal();

}  // namespace dezarple
