#include "platform/source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/posix/stat_identity.hpp"
#include "platform/posix/syscalls.hpp"

namespace dezarple {

SysResult<UniqueFd> open_source(const std::string& path) {
    UniqueFd fd(sys::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd) return failed_with(errno);
    return fd;
}

SysResult<SourceInfo> source_info(FileHandle fd, ReadFrom from) {
    struct stat info {};
    if (sys::fstat(fd, &info) != 0) return failed_with(errno);
    SourceInfo result;
    result.directory = S_ISDIR(info.st_mode);
    result.regular = S_ISREG(info.st_mode);
    result.modified = info.st_mtim.tv_sec;
    result.identity = identity_in(info);
    result.size = static_cast<std::int64_t>(info.st_size);
    result.modified_ns = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    result.changed_ns = static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    if (result.regular && from == ReadFrom::where_it_stands) {
        const off_t position = sys::lseek(fd, 0, SEEK_CUR);
        if (position < 0) return failed_with(errno);
        result.start = position;
    }
    return result;
}

SysResult<bool> source_unchanged(FileHandle fd, const SourceInfo& before) {
    struct stat info {};
    if (sys::fstat(fd, &info) != 0) return failed_with(errno);
    const std::int64_t modified =
        static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
    const std::int64_t changed =
        static_cast<std::int64_t>(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
    return identity_in(info) == before.identity && static_cast<std::int64_t>(info.st_size) == before.size &&
           modified == before.modified_ns && changed == before.changed_ns;
}

std::optional<FileIdentity> identity_of_path(const std::string& path) {
    struct stat info {};
    if (sys::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return identity_in(info);
}

SysStatus rewind_source(FileHandle fd, std::int64_t position) {
    if (sys::lseek(fd, static_cast<off_t>(position), SEEK_SET) != position) return failed_with(errno);
    return {};
}

SysResult<UniqueFd> make_temporary_file() {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern = directory != nullptr && *directory != '\0' ? directory : "/tmp";
    pattern += "/zarple-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    UniqueFd fd(sys::mkostemp(name.data(), O_CLOEXEC));
    if (!fd) return failed_with(errno);
    // Gone with its last handle, whatever way the run ends.
    sys::unlink(name.data());
    return fd;
}

}  // namespace dezarple
