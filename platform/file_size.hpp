#pragma once
#include <cstdint>

#include "platform/file_handle.hpp"
#include "platform/sys_result.hpp"

namespace dezarple {

// The size of the open file now, in bytes.
SysResult<std::uint64_t> file_size(FileHandle file);

}  // namespace dezarple
