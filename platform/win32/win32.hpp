#pragma once
// For the Windows implementation only: what its files share.
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/file_handle.hpp"
#include "platform/file_identity.hpp"
#include "platform/sys_result.hpp"
#include "platform/unique_fd.hpp"

namespace dezarple::win32 {

// The program's names are code page 437 bytes, or UTF-8 once this is set
// (use_utf8_names()).
void set_utf8_names();
bool utf8_names();

// A name of the program's as Windows spells it. In UTF-8 a byte that is no
// part of a UTF-8 character stands for what it does in code page 437.
std::wstring wide_name(std::string_view name);
// A name from Windows as the program's bytes; a character the code page
// lacks, or an unpaired surrogate, becomes '?', which no name holds, so
// that the name fails to open rather than lead elsewhere.
std::string narrow_name(std::wstring_view name);

// The error number that stands for a Windows error, so that reports read
// as they do on other systems.
int error_number_for(DWORD error);
inline SysError last_error() { return failed_with(error_number_for(::GetLastError())); }

// The handle under a descriptor of the C runtime; INVALID_HANDLE_VALUE for none.
HANDLE os_handle(FileHandle file);

// A descriptor, binary, that owns `handle`; the handle is closed when none
// can be made.
SysResult<UniqueFd> adopt(HANDLE handle);

// Owns a handle nothing is written through, and closes it unchecked.
class Handle {
public:
    explicit Handle(HANDLE handle) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    // Gives the handle up without closing it, as to adopt().
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

private:
    HANDLE handle_;
};

// Once `handle` is closed, removes the name its file holds then (a reparse
// point opened as itself goes, not what it leads to); a file's other hard
// links keep it.
bool delete_on_close(HANDLE handle);

// Volume serial number and file id: msvcrt's fstat gives neither.
FileIdentity identity_in(const BY_HANDLE_FILE_INFORMATION& info);
std::optional<FileIdentity> identity_by_handle(HANDLE handle);

// 100 ns ticks since 1601 and seconds since 1970, both ways.
std::int64_t unix_seconds_of(const FILETIME& time);
FILETIME file_time_of(std::int64_t unix_seconds);

}  // namespace dezarple::win32
