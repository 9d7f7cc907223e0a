#pragma once
#include <dirent.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>
#include <cstddef>

namespace dezarple::sys {

// Every system call the program makes on its files, its directories and its
// standard streams goes through this table, so that a test can make one
// fail where the real fault cannot be staged.
struct Calls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, std::size_t size);
    ssize_t (*pread)(int fd, void* buffer, std::size_t size, off_t offset);
    ssize_t (*write)(int fd, const void* buffer, std::size_t size);
    int (*close)(int fd);
    int (*fstat)(int fd, struct stat* info);
    int (*lstat)(const char* path, struct stat* info);
    int (*unlink)(const char* path);
    int (*ftruncate)(int fd, off_t length);
    int (*futimens)(int fd, const struct timespec times[2]);
    off_t (*lseek)(int fd, off_t offset, int whence);
    int (*mkostemp)(char* pattern, int flags);
    // A directory's entries, as many as fit in `size` bytes at once.
    ssize_t (*getdents64)(int fd, void* buffer, std::size_t size);
    // Calls on a directory held open, for outputs made beside their target.
    int (*openat)(int directory, const char* path, int flags, mode_t mode);
    int (*fstatat)(int directory, const char* path, struct stat* info, int flags);
    int (*renameat2)(int from_directory, const char* from, int to_directory, const char* to, unsigned flags);
    int (*linkat)(int from_directory, const char* from, int to_directory, const char* to, int flags);
    int (*unlinkat)(int directory, const char* path, int flags);
    ssize_t (*readlink)(const char* path, char* buffer, std::size_t size);
    int (*fcntl)(int fd, int command, int argument);
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
};

// The real calls.
const Calls& real_calls();

// The table in force. Only ScopedCalls changes it.
const Calls& calls();

// Puts `replacement` in force for its lifetime (tests only).
class ScopedCalls {
public:
    explicit ScopedCalls(const Calls& replacement);
    ~ScopedCalls();
    ScopedCalls(const ScopedCalls&) = delete;
    ScopedCalls& operator=(const ScopedCalls&) = delete;

private:
    const Calls* previous_;
    Calls table_;
};

inline int open(const char* path, int flags, mode_t mode = 0) { return calls().open(path, flags, mode); }
inline ssize_t read(int fd, void* buffer, std::size_t size) { return calls().read(fd, buffer, size); }
inline ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) {
    return calls().pread(fd, buffer, size, offset);
}
inline ssize_t write(int fd, const void* buffer, std::size_t size) { return calls().write(fd, buffer, size); }
inline int close(int fd) { return calls().close(fd); }
inline int fstat(int fd, struct stat* info) { return calls().fstat(fd, info); }
inline int lstat(const char* path, struct stat* info) { return calls().lstat(path, info); }
inline int unlink(const char* path) { return calls().unlink(path); }
inline int ftruncate(int fd, off_t length) { return calls().ftruncate(fd, length); }
inline int fallocate(int fd, int mode, off_t offset, off_t length) {
    return calls().fallocate(fd, mode, offset, length);
}
inline int futimens(int fd, const struct timespec times[2]) { return calls().futimens(fd, times); }
inline off_t lseek(int fd, off_t offset, int whence) { return calls().lseek(fd, offset, whence); }
inline int mkostemp(char* pattern, int flags) { return calls().mkostemp(pattern, flags); }
inline ssize_t getdents64(int fd, void* buffer, std::size_t size) { return calls().getdents64(fd, buffer, size); }
inline int openat(int directory, const char* path, int flags, mode_t mode = 0) {
    return calls().openat(directory, path, flags, mode);
}
inline int fstatat(int directory, const char* path, struct stat* info, int flags) {
    return calls().fstatat(directory, path, info, flags);
}
inline int renameat2(int from_directory, const char* from, int to_directory, const char* to, unsigned flags) {
    return calls().renameat2(from_directory, from, to_directory, to, flags);
}
inline int linkat(int from_directory, const char* from, int to_directory, const char* to, int flags) {
    return calls().linkat(from_directory, from, to_directory, to, flags);
}
inline int unlinkat(int directory, const char* path, int flags) { return calls().unlinkat(directory, path, flags); }
inline ssize_t readlink(const char* path, char* buffer, std::size_t size) {
    return calls().readlink(path, buffer, size);
}
inline int fcntl(int fd, int command, int argument) { return calls().fcntl(fd, command, argument); }

}  // namespace dezarple::sys
