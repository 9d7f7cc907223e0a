#include "platform/source_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/syscalls.hpp"

namespace dezarple {

OpenResult open_source(const std::string& path) {
    const int fd = sys::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {-1, errno};
    return {fd, 0};
}

std::optional<SourceInfo> source_info(int fd, int& error_number) {
    struct stat info {};
    if (sys::fstat(fd, &info) != 0) {
        error_number = errno;
        return std::nullopt;
    }
    SourceInfo result;
    result.directory = S_ISDIR(info.st_mode);
    result.regular = S_ISREG(info.st_mode);
    result.modified = info.st_mtim.tv_sec;
    result.identity = FileIdentity{info.st_dev, info.st_ino};
    if (result.regular) {
        // Standard input may have been read from before it was handed over.
        const off_t position = ::lseek(fd, 0, SEEK_CUR);
        if (position < 0) {
            error_number = errno;
            return std::nullopt;
        }
        result.start = position;
    }
    return result;
}

std::optional<FileIdentity> identity_of_path(const std::string& path) {
    struct stat info {};
    if (sys::lstat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

int rewind_source(int fd, std::int64_t position) {
    return ::lseek(fd, static_cast<off_t>(position), SEEK_SET) == position ? 0 : errno;
}

int make_temporary_file(int& error_number) {
    const char* directory = std::getenv("TMPDIR");
    std::string pattern = directory != nullptr && *directory != '\0' ? directory : "/tmp";
    pattern += "/zarple-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) {
        error_number = errno;
        return -1;
    }
    // Gone with its last handle, whatever way the run ends.
    sys::unlink(name.data());
    return fd;
}

}  // namespace dezarple
