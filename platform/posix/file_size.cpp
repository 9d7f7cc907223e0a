#include "platform/file_size.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "platform/posix/syscalls.hpp"

namespace dezarple {

SysResult<std::uint64_t> file_size(FileHandle file) {
    struct stat info {};
    if (sys::fstat(file, &info) != 0) return failed_with(errno);
    return static_cast<std::uint64_t>(info.st_size < 0 ? 0 : info.st_size);
}

}  // namespace dezarple
