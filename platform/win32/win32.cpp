#include "platform/win32/win32.hpp"

#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cerrno>

#include "format/cp437.hpp"
#include "format/display.hpp"

namespace dezarple::win32 {
namespace {
std::atomic<bool> names_in_utf8{false};
}  // namespace

void set_utf8_names() { names_in_utf8.store(true, std::memory_order_relaxed); }

bool utf8_names() { return names_in_utf8.load(std::memory_order_relaxed); }

std::wstring wide_name(std::string_view name) {
    std::wstring wide;
    wide.reserve(name.size());
    const bool utf8 = utf8_names();
    for (std::size_t i = 0; i < name.size();) {
        const Utf8At character = utf8 ? utf8_at(name.substr(i)) : Utf8At{};
        if (character.length == 0) {
            wide += static_cast<wchar_t>(cp437_name_character(static_cast<unsigned char>(name[i])));
            ++i;
            continue;
        }
        if (character.code < 0x10000) {
            wide += static_cast<wchar_t>(character.code);
        } else {
            const char32_t above = character.code - 0x10000;
            wide += static_cast<wchar_t>(0xD800 + (above >> 10));
            wide += static_cast<wchar_t>(0xDC00 + (above & 0x3FF));
        }
        i += character.length;
    }
    return wide;
}

std::string narrow_name(std::wstring_view name) {
    std::string narrow;
    narrow.reserve(name.size());
    if (!utf8_names()) {
        for (const wchar_t c : name) narrow += static_cast<char>(cp437_name_byte(c));
        return narrow;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
        char32_t code = name[i];
        if (code >= 0xD800 && code <= 0xDFFF) {
            const bool paired = code < 0xDC00 && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF;
            if (!paired) {
                narrow += '?';
                continue;
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<char32_t>(name[++i]) - 0xDC00);
        }
        if (code < 0x80) {
            narrow += static_cast<char>(code);
        } else if (code < 0x800) {
            narrow += static_cast<char>(0xC0 | (code >> 6));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            narrow += static_cast<char>(0xE0 | (code >> 12));
            narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            narrow += static_cast<char>(0xF0 | (code >> 18));
            narrow += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return narrow;
}

// Several Windows errors share one number, so the mapping cannot be reversed. A file held open by
// another program, for instance, reads as EACCES, just like a missing permission.
int error_number_for(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_DELETE_PENDING:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        // A pipe whose reader has gone: Windows says ERROR_NO_DATA, Wine
        // ERROR_PIPE_NOT_CONNECTED.
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
        case ERROR_PIPE_NOT_CONNECTED:
            return EPIPE;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_NOT_SUPPORTED:
        case ERROR_INVALID_FUNCTION:
            return ENOSYS;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        default:
            return EIO;
    }
}

// The descriptor keeps the handle: closing it here or in a caller would leave the descriptor
// pointing at nothing.
HANDLE os_handle(FileHandle file) { return reinterpret_cast<HANDLE>(::_get_osfhandle(file)); }

SysResult<UniqueFd> adopt(HANDLE handle) {
    // On success, closing the descriptor closes the handle too, so the caller must not use
    // CloseHandle on it afterwards.
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return failed_with(EMFILE);
    }
    return UniqueFd(fd);
}

bool delete_on_close(HANDLE handle) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = TRUE;
    return ::SetFileInformationByHandle(handle, FileDispositionInfo, &disposition, sizeof disposition);
}

FileIdentity identity_in(const BY_HANDLE_FILE_INFORMATION& info) {
    return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::optional<FileIdentity> identity_by_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return identity_in(info);
}

namespace {
constexpr std::int64_t ticks_per_second = 10'000'000;
constexpr std::int64_t seconds_1601_to_1970 = 11'644'473'600;
}  // namespace

// The rounding comes before the shift to 1970. Half a second before 1970 is 116444735995000000
// ticks, which gives 11644473599 whole seconds and so -1, not 0. Division truncates towards zero,
// hence the correction for a negative tick count.
std::int64_t unix_seconds_of(const FILETIME& time) {
    const std::int64_t ticks =
        static_cast<std::int64_t>((std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime);
    // Down to the second before, also for a time before 1970.
    const std::int64_t seconds = ticks / ticks_per_second - (ticks % ticks_per_second < 0 ? 1 : 0);
    return seconds - seconds_1601_to_1970;
}

// Needs a time from 1601 on, that is at least -11644473600; an earlier one gives a negative
// product that wraps to a huge tick count.
FILETIME file_time_of(std::int64_t unix_seconds) {
    const auto ticks = static_cast<std::uint64_t>((unix_seconds + seconds_1601_to_1970) * ticks_per_second);
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace dezarple::win32
