#include "platform/fd_source.hpp"

#include <algorithm>

#include "platform/win32/win32.hpp"

namespace dezarple {
namespace {

// ReadFile takes at most a DWORD at a time.
constexpr std::size_t largest_read = 1u << 30;

bool is_disk_file(HANDLE handle) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    return ::GetFileInformationByHandle(handle, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The end of the file, or of a pipe whose writer has gone, reads as 0 bytes.
std::size_t read_through(HANDLE handle, std::span<unsigned char> into, OVERLAPPED* at) {
    DWORD got = 0;
    const auto size = static_cast<DWORD>(std::min(into.size(), largest_read));
    if (::ReadFile(handle, into.data(), size, &got, at)) return got;
    const DWORD error = ::GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    throw Failed{read_failure(win32::error_number_for(error))};
}

}  // namespace

FdSource::FdSource(FileHandle fd) : fd_(fd), regular_(is_disk_file(win32::os_handle(fd))) {}

std::size_t FdSource::read_at(std::uint64_t offset, std::span<unsigned char> into) {
    // The offset goes with each read, so that threads can read at once.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFF);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return read_through(win32::os_handle(fd_), into, &at);
}

std::size_t FdSource::read(std::span<unsigned char> into) { return read_through(win32::os_handle(fd_), into, nullptr); }

}  // namespace dezarple
