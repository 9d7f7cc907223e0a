#pragma once
// What UniqueFd (unique_fd.cpp) takes from each system's own file.
#include "platform/file_handle.hpp"
#include "platform/sys_result.hpp"

namespace dezarple {

// Closes the open descriptor `file`; a failure may mean data were lost.
SysStatus close_descriptor(FileHandle file);

}  // namespace dezarple
