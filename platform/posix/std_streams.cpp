#include "platform/std_streams.hpp"

#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/syscalls.hpp"

namespace dezarple {
namespace {

bool is_closed(int fd) { return sys::fcntl(fd, F_GETFD, 0) < 0 && errno == EBADF; }

}  // namespace

MissingStreams occupy_closed_standard_streams() {
    MissingStreams missing;
    bool* flags[3] = {&missing.input, &missing.output, &missing.error};
    for (int fd = 0; fd < 3; ++fd) {
        if (!is_closed(fd)) continue;
        *flags[fd] = true;
        // The lowest free descriptor is this one; should /dev/null be
        // missing, the stream stays closed and is reported where it is used.
        const int null = sys::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) sys::close(null);
    }
    return missing;
}

bool is_terminal(FileHandle file) { return ::isatty(file) == 1; }

double monotonic_seconds() {
    struct timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void end_by_broken_pipe() {
    ::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe_only;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    ::sigprocmask(SIG_UNBLOCK, &pipe_only, nullptr);
    ::raise(SIGPIPE);
}

}  // namespace dezarple
