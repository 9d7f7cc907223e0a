#include "platform/posix/syscalls.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

namespace dezarple::sys {
namespace {

int real_open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int real_openat(int directory, const char* path, int flags, mode_t mode) {
    return ::openat(directory, path, flags, mode);
}
int real_fcntl(int fd, int command, int argument) { return ::fcntl(fd, command, argument); }
int real_fallocate(int fd, int mode, off_t offset, off_t length) { return ::fallocate(fd, mode, offset, length); }

const Calls real_table{
    real_open, ::read,     ::pread,   ::write,   ::close,    ::fstat,    ::lstat, ::unlink,
    ::ftruncate, ::futimens, ::lseek, ::mkostemp, ::getdents64,
    real_openat, ::fstatat, ::renameat2, ::linkat, ::unlinkat, ::readlink, real_fcntl, real_fallocate,
};

const Calls* current = &real_table;

}  // namespace

const Calls& real_calls() { return real_table; }
const Calls& calls() { return *current; }

ScopedCalls::ScopedCalls(const Calls& replacement) : previous_(current), table_(replacement) {
    current = &table_;
}

ScopedCalls::~ScopedCalls() { current = previous_; }

}  // namespace dezarple::sys
