#include "platform/placed_file.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "format/names.hpp"
#include "platform/placed_file_seam.hpp"
#include "platform/win32/win32.hpp"

namespace dezarple {
namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Win32 opens nothing relative to a directory handle, so a name in the held
// directory is reached by the path that handle leads to now: a directory
// renamed meanwhile is followed to where it went, not to what took its old
// name. The \\?\ form passes the name on unparsed, which is why a leaf that
// Windows would read as something else is refused before it gets here.
SysResult<std::wstring> path_in(FileHandle directory, const std::string& leaf) {
    const HANDLE handle = win32::os_handle(directory);
    if (handle == INVALID_HANDLE_VALUE) return failed_with(EBADF);
    std::vector<wchar_t> path(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (length == 0) return win32::last_error();
        if (length < path.size()) {
            std::wstring full(path.data(), length);
            if (full.back() != L'\\') full += L'\\';
            return full + win32::wide_name(leaf);
        }
        path.resize(length + 1);
    }
}

SysStatus holdable(const std::string& leaf) {
    if (const std::string_view problem = windows_name_problem(leaf, win32::utf8_names()); !problem.empty()) {
        return refused(problem);
    }
    return {};
}

// A directory junction or a link to a directory cannot be replaced by a
// file's rename, so it counts as the directory it stands for.
NameHolds::Kind kind_of(HANDLE handle, const BY_HANDLE_FILE_INFORMATION& info) {
    if (::GetFileType(handle) != FILE_TYPE_DISK) return NameHolds::Kind::other;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return NameHolds::Kind::directory;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return NameHolds::Kind::link;
    return NameHolds::Kind::regular;
}

// Gives the file that `handle` has open the name `name`, relative to `root`
// when that is a handle.
DWORD rename_to(HANDLE handle, HANDLE root, const std::wstring& name, bool replace) {
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = root;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, name.data(), bytes);
    if (!::SetFileInformationByHandle(handle, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
        return ::GetLastError();
    }
    return ERROR_SUCCESS;
}

// Renames the very file the handle has open into the held directory. The
// rename is the one call of Win32 that takes a directory's handle; where it
// is refused (Wine reads the name as a path of the current directory), the
// path that the directory's handle leads to stands in for it.
SysStatus rename_into(HANDLE handle, FileHandle directory, const std::string& leaf, bool replace) {
    DWORD error = rename_to(handle, win32::os_handle(directory), win32::wide_name(leaf), replace);
    if (error == ERROR_INVALID_PARAMETER) {
        const SysResult<std::wstring> path = path_in(directory, leaf);
        if (!path) return path.error();
        error = rename_to(handle, nullptr, *path, replace);
    }
    if (error == ERROR_SUCCESS) return {};
    // A collision is told apart from a rename that cannot replace.
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return failed_with(EEXIST);
    return failed_with(win32::error_number_for(error));
}

}  // namespace

std::uint64_t process_number() { return std::uint64_t{::GetCurrentProcessId()}; }

std::uint64_t clock_ticks() {
    LARGE_INTEGER tick{};
    if (!::QueryPerformanceCounter(&tick)) return 0;
    return static_cast<std::uint64_t>(tick.QuadPart);
}

SysResult<UniqueFd> open_directory(const std::string& path) {
    win32::Handle handle{::CreateFileW(win32::wide_name(path).c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                                       share_all, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!handle) return win32::last_error();
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return failed_with(ENOTDIR);
    }
    return win32::adopt(handle.release());
}

SysResult<NameHolds> look_at(FileHandle directory, const std::string& leaf) {
    if (SysStatus ok = holdable(leaf); !ok) return ok.error();
    const SysResult<std::wstring> path = path_in(directory, leaf);
    if (!path) return path.error();
    // As itself: a reparse point is not followed, and no access to data
    // means nothing acts on a device.
    const win32::Handle held{::CreateFileW(path->c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!held) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return NameHolds{};
        return failed_with(win32::error_number_for(error));
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(held.get(), &info)) return win32::last_error();
    NameHolds holds;
    holds.kind = kind_of(held.get(), info);
    holds.identity = win32::identity_in(info);
    return holds;
}

namespace {

// The handles of the files not yet put into place, where the handler of an
// interrupt or a closed console finds them.
std::atomic<HANDLE> noted_handles[4];

int note(HANDLE handle) {
    for (int i = 0; i < static_cast<int>(std::size(noted_handles)); ++i) {
        HANDLE empty = nullptr;
        if (noted_handles[i].compare_exchange_strong(empty, handle)) return i;
    }
    return -1;  // more at once than a run makes: this one is not covered
}

// Runs on a thread of its own; the process ends once it returns FALSE.
BOOL WINAPI remove_noted_files(DWORD) {
    for (std::atomic<HANDLE>& noted : noted_handles) {
        if (const HANDLE handle = noted.exchange(nullptr)) (void)win32::delete_on_close(handle);
    }
    return FALSE;
}

}  // namespace

void remove_pending_files_when_ended() { (void)::SetConsoleCtrlHandler(remove_noted_files, TRUE); }

void PendingFile::forget() {
    if (noted_ >= 0) noted_handles[noted_].store(nullptr);
    noted_ = -1;
}

SysResult<PendingFile> PendingFile::create(FileHandle directory, const std::string& leaf) {
    if (SysStatus ok = holdable(leaf); !ok) return ok.error();
    // Every string is made before the file, so that no lack of memory
    // can leave it behind.
    std::string own_leaf = leaf;
    for (unsigned attempt = 0;; ++attempt) {
        std::string temporary = temporary_name(attempt);
        const SysResult<std::wstring> path = path_in(directory, temporary);
        if (!path) return path.error();
        // DELETE, so that the file is renamed and removed through this handle.
        win32::Handle created{
            ::CreateFileW(path->c_str(), GENERIC_READ | GENERIC_WRITE | DELETE | FILE_READ_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                          CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
        if (!created) {
            const DWORD error = ::GetLastError();
            if ((error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
            return failed_with(win32::error_number_for(error));
        }
        const auto identity = win32::identity_by_handle(created.get());
        if (!identity) {
            const SysError error = win32::last_error();
            (void)win32::delete_on_close(created.get());
            return error;
        }
        const HANDLE handle = created.release();
        SysResult<UniqueFd> fd = win32::adopt(handle);  // closes the handle when it fails
        if (!fd) {
            (void)::DeleteFileW(path->c_str());
            return fd.error();
        }
        PendingFile file(directory, std::move(own_leaf), std::move(temporary), std::move(*fd), *identity);
        file.noted_ = note(handle);
        return file;
    }
}

void PendingFile::discard() {
    forget();
    if (!pending_) return;
    pending_ = false;
    // Through the handle: the very file made goes, whatever holds its name.
    if (fd_) (void)win32::delete_on_close(win32::os_handle(fd_.get()));
    (void)fd_.close();
}

// Room is found as the writes come.
void PendingFile::reserve(std::uint64_t) {}

SysStatus PendingFile::trim(std::uint64_t) { return {}; }

SysStatus PendingFile::take_out(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    const HANDLE handle = win32::os_handle(fd_.get());
    std::array<unsigned char, 16 * 1024> chunk;
    for (std::uint64_t from = offset + count; from < size;) {
        const auto want = static_cast<DWORD>(std::min<std::uint64_t>(chunk.size(), size - from));
        OVERLAPPED read_at{};
        read_at.Offset = static_cast<DWORD>(from);
        read_at.OffsetHigh = static_cast<DWORD>(from >> 32);
        DWORD got = 0;
        if (!::ReadFile(handle, chunk.data(), want, &got, &read_at)) return win32::last_error();
        if (got == 0) return failed_with(EIO);
        OVERLAPPED write_at{};
        write_at.Offset = static_cast<DWORD>(from - count);
        write_at.OffsetHigh = static_cast<DWORD>((from - count) >> 32);
        DWORD wrote = 0;
        if (!::WriteFile(handle, chunk.data(), got, &wrote, &write_at)) return win32::last_error();
        if (wrote != got) return failed_with(EIO);
        from += got;
    }
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size - count);
    if (!::SetFileInformationByHandle(handle, FileEndOfFileInfo, &end, sizeof end)) return win32::last_error();
    return {};
}

SysStatus PendingFile::place(bool replace) {
    // The rename goes through the file's own handle, so the handle closes
    // after it; a write's failure has been seen by the write itself.
    if (SysStatus renamed = rename_into(win32::os_handle(fd_.get()), directory_, leaf_, replace); !renamed) {
        discard();
        return renamed;
    }
    pending_ = false;
    forget();
    return fd_.close();
}

SysResult<std::string> follow_links(const std::string& path) {
    std::string at = path;
    {
        const win32::Handle held{::CreateFileW(win32::wide_name(at).c_str(), FILE_READ_ATTRIBUTES, share_all,
                                               nullptr, OPEN_EXISTING,
                                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
        BY_HANDLE_FILE_INFORMATION info{};
        if (held && ::GetFileInformationByHandle(held.get(), &info) &&
            (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            // The system follows the whole chain; a link that leads nowhere
            // is not followed, and is then the name that is replaced.
            const win32::Handle end{::CreateFileW(win32::wide_name(at).c_str(), FILE_READ_ATTRIBUTES, share_all,
                                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
            if (!end) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_CANT_RESOLVE_FILENAME) return failed_with(ELOOP);
            } else {
                std::vector<wchar_t> wide(MAX_PATH);
                DWORD length = 0;
                for (;;) {
                    length = ::GetFinalPathNameByHandleW(end.get(), wide.data(), static_cast<DWORD>(wide.size()),
                                                         FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
                    if (length == 0) return win32::last_error();
                    if (length < wide.size()) break;
                    wide.resize(length + 1);
                }
                std::wstring_view final_path(wide.data(), length);
                std::string unc;
                if (final_path.starts_with(L"\\\\?\\UNC\\")) {
                    final_path.remove_prefix(8);
                    unc = "\\\\";
                } else if (final_path.starts_with(L"\\\\?\\")) {
                    final_path.remove_prefix(4);
                }
                at = unc + win32::narrow_name(final_path);
            }
        }
    }
    // The caller splits at the last '/': the separators of Windows read as
    // that, and a drive's own directory stays one ("C:x" is "C:./x" and
    // "C:\x" is "C:/./x", where "C:" alone would be the drive's current one).
    for (char& c : at) {
        if (c == '\\') c = '/';
    }
    if (at.size() >= 2 && at[1] == ':' && at.find('/', 2) == std::string::npos) {
        at.insert(2, "./");
    } else if (at.size() >= 3 && at[1] == ':' && at[2] == '/' && at.find('/', 3) == std::string::npos) {
        at.insert(3, "./");
    }
    return at;
}

SysResult<PathReaches> path_reaches(const std::string& path) {
    const win32::Handle reached{::CreateFileW(win32::wide_name(path).c_str(), FILE_READ_ATTRIBUTES, share_all,
                                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!reached) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return PathReaches{};
        return failed_with(win32::error_number_for(error));
    }
    PathReaches reaches;
    if (::GetFileType(reached.get()) != FILE_TYPE_DISK) {
        // A device (NUL, CON) or a pipe: written in place.
        reaches.kind = PathReaches::Kind::other;
        if (const auto identity = win32::identity_by_handle(reached.get())) reaches.identity = *identity;
        return reaches;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(reached.get(), &info)) return win32::last_error();
    reaches.identity = win32::identity_in(info);
    reaches.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? PathReaches::Kind::directory
                                                                       : PathReaches::Kind::regular;
    return reaches;
}

SysResult<UniqueFd> open_in_place(const std::string& path) {
    const HANDLE handle = ::CreateFileW(win32::wide_name(path).c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return win32::last_error();
    return win32::adopt(handle);
}

}  // namespace dezarple
