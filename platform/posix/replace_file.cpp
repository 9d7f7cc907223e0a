#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/posix/stat_identity.hpp"
#include "platform/posix/syscalls.hpp"

namespace dezarple {
namespace {

SysError refusal_for(mode_t mode) { return S_ISDIR(mode) ? failed_with(EISDIR) : refused("Not a regular file"); }

const SysError input_refusal = refused("Is the file being read");

// Removes the name of an existing regular file, which is never emptied: its
// other hard links may lie anywhere. Fails with nothing changed.
SysStatus remove_regular(const char* path, const std::optional<FileIdentity>& input) {
    // An emptying open is refused a file its user may not write; so is the
    // replacement. O_NOFOLLOW and O_NONBLOCK guard against a swap since the
    // look at the name; nothing is written through this handle.
    const UniqueFd probe(sys::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!probe) return failed_with(errno);
    struct stat opened {};
    if (sys::fstat(probe.get(), &opened) != 0) return failed_with(errno);
    if (!S_ISREG(opened.st_mode)) return refusal_for(opened.st_mode);
    if (input && identity_in(opened) == *input) return input_refusal;
    if (sys::unlink(path) != 0 && errno != ENOENT) return failed_with(errno);
    return {};
}

}  // namespace

std::optional<FileIdentity> identity_of(FileHandle file) {
    struct stat info {};
    if (sys::fstat(file, &info) != 0) return std::nullopt;
    return identity_in(info);
}

SysResult<ReplacedFile> open_replacing(const std::string& name, const std::optional<FileIdentity>& input) {
    const char* path = name.c_str();
    struct stat existing {};
    if (sys::lstat(path, &existing) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            if (sys::unlink(path) != 0 && errno != ENOENT) return failed_with(errno);
        } else if (!S_ISREG(existing.st_mode)) {
            // Opening a device or FIFO could block or act on it; refuse first.
            return refusal_for(existing.st_mode);
        } else if (input && identity_in(existing) == *input) {
            return input_refusal;
        } else if (SysStatus removed = remove_regular(path, input); !removed) {
            return removed.error();
        }
    } else if (errno != ENOENT) {
        return failed_with(errno);
    }

    // Exclusive, so the file written is one this run made, whatever has
    // been put under the name since the look above.
    UniqueFd fd(sys::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd) return failed_with(errno);
    struct stat created {};
    // Nothing is written yet: the unchecked close loses nothing.
    if (sys::fstat(fd.get(), &created) != 0) return failed_with(errno);
    return ReplacedFile{std::move(fd), identity_in(created)};
}

}  // namespace dezarple
