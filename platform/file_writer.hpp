#pragma once
#include <span>
#include <string>
#include <string_view>

#include "platform/file_handle.hpp"
#include "platform/sys_result.hpp"
#include "platform/unique_fd.hpp"

namespace dezarple {

// Writes all of `bytes` to `fd`, retrying short and interrupted writes: the
// one write loop of both programs. A write that takes nothing fails with
// ENOSPC. Allocates nothing, so that a message that memory ran out can go
// out through it.
SysStatus write_all(FileHandle file, std::span<const unsigned char> bytes);
SysStatus write_all(FileHandle file, std::string_view bytes);

// Removes a half-written output; a failure leaves it, unreported.
void remove_output(const std::string& name);

// The same for one still open as `file`, which is closed: where the system
// can, it is removed through the handle, so that only the file written goes.
void remove_output(UniqueFd& file, const std::string& name);

}  // namespace dezarple
