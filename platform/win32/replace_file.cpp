#include "platform/replace_file.hpp"

#include <cerrno>
#include <utility>

#include "format/names.hpp"
#include "platform/win32/win32.hpp"

namespace dezarple {
namespace {

const SysError input_refusal = refused("Is the file being read");
const SysError not_regular = refused("Not a regular file");

// Whatever holds the name now, opened as itself: a reparse point (a
// symbolic link or a junction) is not followed, a directory can be looked at.
// Without any access to the data, so that nothing acts on a device.
SysStatus remove_existing(const std::wstring& path, const std::optional<FileIdentity>& input) {
    const win32::Handle existing{::CreateFileW(path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
                                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                               OPEN_EXISTING,
                                               FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (!existing) {
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return {};
        return failed_with(win32::error_number_for(error));
    }
    if (::GetFileType(existing.get()) != FILE_TYPE_DISK) return not_regular;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(existing.get(), &info)) return win32::last_error();
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return failed_with(EISDIR);
        if (input && win32::identity_in(info) == *input) return input_refusal;
        // As an emptying open would be refused a file its user may not write.
        if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return failed_with(EACCES);
    }
    // The link itself goes, its target stays; a file's other hard links keep it.
    if (!win32::delete_on_close(existing.get())) return win32::last_error();
    return {};
}

}  // namespace

std::optional<FileIdentity> identity_of(FileHandle file) { return win32::identity_by_handle(win32::os_handle(file)); }

SysResult<ReplacedFile> open_replacing(const std::string& name, const std::optional<FileIdentity>& input) {
    if (const std::string_view problem = windows_name_problem(name_leaf(name), win32::utf8_names()); !problem.empty()) {
        return refused(problem);
    }
    const std::wstring path = win32::wide_name(name);
    if (SysStatus removed = remove_existing(path, input); !removed) return removed.error();
    // A new file only: whatever has taken the name since fails the creation.
    win32::Handle created{::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                                        nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr)};
    if (!created) return win32::last_error();
    const auto identity = win32::identity_by_handle(created.get());
    if (::GetFileType(created.get()) != FILE_TYPE_DISK || !identity) return not_regular;
    SysResult<UniqueFd> fd = win32::adopt(created.release());
    if (!fd) return fd.error();
    return ReplacedFile{std::move(*fd), *identity};
}

}  // namespace dezarple
