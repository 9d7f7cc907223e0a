#pragma once
#include <span>
#include <string>

namespace dezarple {

// Writes all of `bytes` to `fd`, retrying short and interrupted writes.
// Returns 0, or the error number of the failure.
int write_fully(int fd, std::span<const unsigned char> bytes);

// Returns 0, or the error number of a failed close.
int close_written(int fd);

// Removes a half-written output; a failure leaves it, unreported.
void remove_output(const std::string& name);

}  // namespace dezarple
