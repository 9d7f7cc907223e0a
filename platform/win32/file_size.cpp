/*
 * Reports an open file's size, or EBADF for an invalid handle and the system's error when the
 * query fails.
 */
#include "platform/file_size.hpp"

#include <cerrno>

#include "platform/win32/win32.hpp"

namespace dezarple {

SysResult<std::uint64_t> file_size(FileHandle file) {
    const HANDLE handle = win32::os_handle(file);
    if (handle == INVALID_HANDLE_VALUE) return failed_with(EBADF);
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle, &size)) return win32::last_error();
    // A negative size would turn into a huge unsigned one.
    return static_cast<std::uint64_t>(size.QuadPart < 0 ? 0 : size.QuadPart);
}

}  // namespace dezarple
