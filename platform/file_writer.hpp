#pragma once
#include <span>
#include <string>
#include <string_view>

#include "platform/sys_result.hpp"

namespace dezarple {

// Writes all of `bytes` to `fd`, retrying short and interrupted writes: the
// one write loop of both programs. A write that takes nothing fails with
// ENOSPC. Allocates nothing, so that a message that memory ran out can go
// out through it.
SysStatus write_all(int fd, std::span<const unsigned char> bytes);
SysStatus write_all(int fd, std::string_view bytes);

// Removes a half-written output; a failure leaves it, unreported.
void remove_output(const std::string& name);

}  // namespace dezarple
