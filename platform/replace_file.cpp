#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "platform/error_text.hpp"
#include "platform/syscalls.hpp"
#include "platform/unique_fd.hpp"

namespace dezarple {
namespace {

std::string refusal_for(mode_t mode) {
    return S_ISDIR(mode) ? error_text(EISDIR) : "Not a regular file";
}

constexpr char input_refusal[] = "Is the file being read";

ReplaceResult failure(int error_number) { return {-1, error_text(error_number), {}}; }

FileIdentity identity_in(const struct stat& info) { return {info.st_dev, info.st_ino}; }

// Removes the name of an existing regular file, which is never emptied: its
// other hard links may lie anywhere. Empty when the name is gone, the
// reason otherwise, with nothing changed.
std::optional<std::string> remove_regular(const char* path, const std::optional<FileIdentity>& input) {
    // An emptying open is refused a file its user may not write; so is the
    // replacement. O_NOFOLLOW and O_NONBLOCK guard against a swap since the
    // look at the name; nothing is written through this handle.
    const UniqueFd probe(sys::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (probe.get() < 0) return error_text(errno);
    struct stat opened {};
    if (sys::fstat(probe.get(), &opened) != 0) return error_text(errno);
    if (!S_ISREG(opened.st_mode)) return refusal_for(opened.st_mode);
    if (input && identity_in(opened) == *input) return input_refusal;
    if (sys::unlink(path) != 0 && errno != ENOENT) return error_text(errno);
    return std::nullopt;
}

}  // namespace

std::optional<FileIdentity> identity_of(int fd) {
    struct stat info {};
    if (sys::fstat(fd, &info) != 0) return std::nullopt;
    return identity_in(info);
}

ReplaceResult open_replacing(const std::string& name, const std::optional<FileIdentity>& input) {
    const char* path = name.c_str();
    struct stat existing {};
    if (sys::lstat(path, &existing) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            if (sys::unlink(path) != 0 && errno != ENOENT) return failure(errno);
        } else if (!S_ISREG(existing.st_mode)) {
            // Opening a device or FIFO could block or act on it; refuse first.
            return {-1, refusal_for(existing.st_mode), {}};
        } else if (input && identity_in(existing) == *input) {
            return {-1, input_refusal, {}};
        } else if (auto reason = remove_regular(path, input)) {
            return {-1, std::move(*reason), {}};
        }
    } else if (errno != ENOENT) {
        return failure(errno);
    }

    // Exclusive, so the file written is one this run made, whatever has
    // been put under the name since the look above.
    const int fd = sys::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return failure(errno);
    struct stat created {};
    if (sys::fstat(fd, &created) != 0) {
        const int error_number = errno;
        sys::close(fd);
        return failure(error_number);
    }
    return {fd, {}, identity_in(created)};
}

}  // namespace dezarple
