/*
 * Stands between an in-process run and the system: replacement calls pass each call on to the real
 * one, except where the plan in force says to fail or bend it. Setting up a ScopedSabotage stores
 * the plan, clears the counts and installs the replacements. The run's opens then tell which
 * descriptors are the input, the restored file and the stamp, and later calls go by those numbers.
 * The whole process shares this state, which is why two plans cannot overlap.
 */
#include "sabotage.hpp"

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace dezarple::testing {
namespace {

using Call = Sabotage::Call;

// The seam takes plain function pointers, so the plan lives here.
Sabotage plan;
// Counted on the threads that read and write.
struct {
    std::atomic<int> writes{0};
    std::atomic<std::size_t> bytes_written{0};
    // Stays 0, as bytes_read does, unless the plan is input_read.
    std::atomic<int> reads{0};
    std::atomic<std::size_t> bytes_read{0};
    std::atomic<bool> struck{false};
} counts_so_far;
// -1 while no such file is open. Forgotten again at close, since the system may hand the same
// number to the next file opened.
int input_fd = -1;
int output_fd = -1;
int stamp_fd = -1;
std::atomic<bool> reads_fail = false;  // set on the writing thread

// Keeps reads small so that one can fail partway: 10000 bytes take at least three.
constexpr std::size_t input_read_chunk = 4096;
constexpr std::size_t short_write = 1000;

const sys::Calls& real() { return sys::real_calls(); }

int strike() {
    counts_so_far.struck = true;
    errno = plan.error;
    return -1;
}

int sabotaged_open(const char* path, int flags, mode_t mode) {
    const int access = flags & O_ACCMODE;
    const bool input = access == O_RDONLY && std::strcmp(path, "IN.ASC") == 0;
    if (input && plan.call == Call::input_open) return strike();
    if (access == O_RDWR && plan.call == Call::reopen) return strike();
    const int fd = real().open(path, flags, mode);
    if (fd >= 0) {
        if (input) input_fd = fd;
        // The restored file is the one created; an existing file of its
        // name is opened for writing only to be replaced.
        if (access == O_WRONLY && (flags & O_CREAT) != 0) output_fd = fd;
        if (access == O_RDWR) stamp_fd = fd;
    }
    return fd;
}

// Reads of the input, in order or at an offset (by the threads that share
// the decoding): `read(n)` makes the real call for at most n bytes.
template <typename Read>
ssize_t sabotaged_input_read(int fd, std::size_t size, Read read) {
    // Follows write_then_read: from the failed write on, each read of the input gives EIO,
    // whatever error the plan names.
    if (fd == input_fd && reads_fail) {
        errno = EIO;
        return -1;
    }
    if (fd != input_fd || plan.call != Call::input_read) return read(size);
    // The increment gives each read its own number, so exactly one fails even when several threads
    // read at once; those after it go through.
    if (++counts_so_far.reads == plan.at) return strike();
    const ssize_t got = read(std::min(size, input_read_chunk));
    if (got > 0) counts_so_far.bytes_read += static_cast<std::size_t>(got);
    return got;
}

ssize_t sabotaged_read(int fd, void* buffer, std::size_t size) {
    return sabotaged_input_read(fd, size, [&](std::size_t n) { return real().read(fd, buffer, n); });
}

ssize_t sabotaged_pread(int fd, void* buffer, std::size_t size, off_t offset) {
    return sabotaged_input_read(fd, size, [&](std::size_t n) { return real().pread(fd, buffer, n, offset); });
}

ssize_t sabotaged_write(int fd, const void* buffer, std::size_t size) {
    if (fd != output_fd) return real().write(fd, buffer, size);
    // Failed writes are counted too: with `at` 2 the first write goes through, the second is
    // struck, and a retry is number 3 and goes through.
    const bool now = ++counts_so_far.writes == plan.at;
    if (now && plan.call == Call::write) return strike();
    if (now && plan.call == Call::write_then_read) {
        reads_fail = true;
        return strike();
    }
    if (now && plan.call == Call::write_nothing) {
        counts_so_far.struck = true;
        return 0;
    }
    if (now && plan.call == Call::write_interrupted) {
        counts_so_far.struck = true;
        errno = EINTR;
        return -1;
    }
    // `at` plays no part here: 2500 bytes take three writes, of 1000, 1000 and 500.
    if (plan.call == Call::write_short) {
        counts_so_far.struck = true;
        size = std::min(size, short_write);
    }
    const ssize_t written = real().write(fd, buffer, size);
    if (written > 0) counts_so_far.bytes_written += static_cast<std::size_t>(written);
    return written;
}

int sabotaged_close(int fd) {
    // Closed for real first, so that a close reported as failed still releases its descriptor.
    const int result = real().close(fd);
    if (fd == output_fd) {
        output_fd = -1;
        if (plan.call == Call::close) return strike();
    } else if (fd == stamp_fd) {
        stamp_fd = -1;
        if (plan.call == Call::stamp_close) return strike();
    } else if (fd == input_fd) {
        input_fd = -1;
    }
    return result;
}

int sabotaged_futimens(int fd, const struct timespec times[2]) {
    if (plan.call == Call::time_set) return strike();
    return real().futimens(fd, times);
}

sys::Calls sabotaged_calls(const Sabotage& sabotage) {
    plan = sabotage;
    counts_so_far.writes = 0;
    counts_so_far.bytes_written = 0;
    counts_so_far.reads = 0;
    counts_so_far.bytes_read = 0;
    counts_so_far.struck = false;
    input_fd = output_fd = stamp_fd = -1;
    reads_fail = false;
    sys::Calls calls = real();
    calls.open = sabotaged_open;
    calls.read = sabotaged_read;
    calls.pread = sabotaged_pread;
    calls.write = sabotaged_write;
    calls.close = sabotaged_close;
    calls.futimens = sabotaged_futimens;
    return calls;
}

}  // namespace

ScopedSabotage::ScopedSabotage(const Sabotage& sabotage) : calls_(sabotaged_calls(sabotage)) {}

ScopedSabotage::~ScopedSabotage() {
    // Runs before calls_ is destroyed, so replacements still in place only pass calls on. The
    // counts stay until the next sabotage clears them.
    plan = {};
    reads_fail = false;
}

// Each count is loaded on its own, so they agree with one another only once the run's threads have
// finished.
SabotageCounts ScopedSabotage::counts() const {
    return {counts_so_far.writes, counts_so_far.bytes_written, counts_so_far.reads, counts_so_far.bytes_read,
            counts_so_far.struck};
}

}  // namespace dezarple::testing
