#include "platform/source_file.hpp"

#include <cerrno>
#include <string>

#include "platform/win32/win32.hpp"

namespace dezarple {
namespace {

// What shows a change to a file's data that keeps its size: the times of
// the last write and of the last change of any kind, in nanoseconds.
struct Changes {
    std::int64_t size = 0;
    std::int64_t modified_ns = 0;
    std::int64_t changed_ns = 0;
};

// Takes two queries, as the basic information has the times but not the size. If either fails
// there is no result at all, so a half-filled one is never compared.
SysResult<Changes> changes_of(HANDLE handle) {
    FILE_BASIC_INFO basic{};
    if (!::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) return win32::last_error();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle, &size)) return win32::last_error();
    return Changes{size.QuadPart, basic.LastWriteTime.QuadPart * 100, basic.ChangeTime.QuadPart * 100};
}

}  // namespace

// Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW refuses a directory. All three kinds of sharing
// are granted, so a file that another program is writing can still be opened, and it may change
// while it is read.
SysResult<UniqueFd> open_source(const std::string& path) {
    // A directory opens too, so that it is reported as one.
    const HANDLE handle = ::CreateFileW(win32::wide_name(path).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return win32::last_error();
    return win32::adopt(handle);
}

SysResult<SourceInfo> source_info(FileHandle fd, ReadFrom from) {
    const HANDLE handle = win32::os_handle(fd);
    if (handle == INVALID_HANDLE_VALUE) return failed_with(EBADF);
    SourceInfo result;
    // A pipe or the console: read once, with no identity of a file.
    if (::GetFileType(handle) != FILE_TYPE_DISK) return result;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return win32::last_error();
    result.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    result.regular = !result.directory;
    result.modified = static_cast<std::time_t>(win32::unix_seconds_of(info.ftLastWriteTime));
    result.identity = win32::identity_in(info);
    if (result.regular) {
        const SysResult<Changes> changes = changes_of(handle);
        if (!changes) return changes.error();
        result.size = changes->size;
        result.modified_ns = changes->modified_ns;
        result.changed_ns = changes->changed_ns;
        if (from == ReadFrom::where_it_stands) {
            LARGE_INTEGER position{};
            if (!::SetFilePointerEx(handle, LARGE_INTEGER{}, &position, FILE_CURRENT)) return win32::last_error();
            result.start = position.QuadPart;
        }
    }
    return result;
}

SysResult<bool> source_unchanged(FileHandle fd, const SourceInfo& before) {
    const HANDLE handle = win32::os_handle(fd);
    if (handle == INVALID_HANDLE_VALUE) return failed_with(EBADF);
    const auto identity = win32::identity_by_handle(handle);
    if (!identity) return win32::last_error();
    const SysResult<Changes> now = changes_of(handle);
    if (!now) return now.error();
    // A false result does not prove that the data differs: a rename or a new attribute can move
    // the change time too. A failed query is an error, not false.
    return *identity == before.identity && now->size == before.size && now->modified_ns == before.modified_ns &&
           now->changed_ns == before.changed_ns;
}

std::optional<FileIdentity> identity_of_path(const std::string& path) {
    const win32::Handle handle{::CreateFileW(win32::wide_name(path).c_str(), FILE_READ_ATTRIBUTES,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING,
                                             FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!handle) return std::nullopt;
    return win32::identity_by_handle(handle.get());
}

// The position counts from the start of the file, as SourceInfo::start does.
SysStatus rewind_source(FileHandle fd, std::int64_t position) {
    LARGE_INTEGER to{};
    to.QuadPart = position;
    if (!::SetFilePointerEx(win32::os_handle(fd), to, nullptr, FILE_BEGIN)) return win32::last_error();
    return {};
}

SysResult<UniqueFd> make_temporary_file() {
    wchar_t directory[MAX_PATH + 1];
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, directory);
    if (length == 0 || length > MAX_PATH) return win32::last_error();
    LARGE_INTEGER tick{};
    ::QueryPerformanceCounter(&tick);
    // The process id goes into the upper half, so that two processes starting at the same tick
    // still try different names.
    auto seed = static_cast<unsigned long long>(tick.QuadPart) ^ (std::uint64_t{::GetCurrentProcessId()} << 32);
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The multiplication wraps modulo 2^64, which is well defined for unsigned values. The low
        // bits of such a sequence repeat quickly, the lowest simply alternating, so the name
        // leaves out the lower 16.
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        const std::wstring name = std::wstring(directory) + L"zarple-" + std::to_wstring(seed >> 16) + L".tmp";
        // Gone with its last handle, whatever way the run ends.
        const HANDLE handle = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                            FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (handle != INVALID_HANDLE_VALUE) return win32::adopt(handle);
        const DWORD error = ::GetLastError();
        // CREATE_NEW fails on a name already taken, so the file system decides what is unique.
        // That failure alone is worth another try; a missing directory, say, would fail all 100
        // times.
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return failed_with(win32::error_number_for(error));
    }
    return failed_with(EEXIST);
}

}  // namespace dezarple
