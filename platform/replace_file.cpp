#include "platform/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/error_text.hpp"
#include "platform/syscalls.hpp"

namespace dezarple {
namespace {

std::string refusal_for(mode_t mode) {
    return S_ISDIR(mode) ? error_text(EISDIR) : "Not a regular file";
}

constexpr char input_refusal[] = "Is the file being read";

ReplaceResult failure(int error_number) { return {-1, error_text(error_number)}; }

}  // namespace

std::optional<FileIdentity> identity_of(int fd) {
    struct stat info {};
    if (sys::fstat(fd, &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

ReplaceResult open_replacing(const std::string& name, const std::optional<FileIdentity>& input) {
    const char* path = name.c_str();
    struct stat existing {};
    if (sys::lstat(path, &existing) == 0) {
        if (S_ISLNK(existing.st_mode)) {
            if (sys::unlink(path) != 0 && errno != ENOENT) return failure(errno);
        } else if (!S_ISREG(existing.st_mode)) {
            // Opening a device or FIFO could block or act on it; refuse first.
            return {-1, refusal_for(existing.st_mode)};
        } else if (input && FileIdentity{existing.st_dev, existing.st_ino} == *input) {
            return {-1, input_refusal};
        }
    } else if (errno != ENOENT) {
        return failure(errno);
    }

    // Not emptied until it is known to be a regular file other than the input;
    // O_NOFOLLOW and O_NONBLOCK guard against a swap since the look above.
    const int fd = sys::open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                             0666);
    if (fd < 0) return failure(errno);
    struct stat opened {};
    std::string reason;
    if (sys::fstat(fd, &opened) != 0) {
        reason = error_text(errno);
    } else if (!S_ISREG(opened.st_mode)) {
        reason = refusal_for(opened.st_mode);
    } else if (input && FileIdentity{opened.st_dev, opened.st_ino} == *input) {
        reason = input_refusal;
    } else if (sys::ftruncate(fd, 0) != 0) {
        reason = error_text(errno);
    } else {
        return {fd, {}};
    }
    sys::close(fd);
    return {-1, reason};
}

}  // namespace dezarple
