#include "platform/placed_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/placed_file_seam.hpp"
#include "platform/posix/stat_identity.hpp"
#include "platform/posix/syscalls.hpp"

namespace dezarple {
namespace {

// The pending files as a signal handler can read them: no memory of
// their own, published by a flag.
struct NotedFile {
    std::atomic<bool> noted{false};
    int directory = -1;
    char name[32] = {};
    FileIdentity identity{};
};
NotedFile noted_files[4];
static_assert(std::atomic<bool>::is_always_lock_free);

int note(FileHandle directory, const std::string& name, FileIdentity identity) {
    if (name.size() >= sizeof noted_files[0].name) return -1;
    for (int i = 0; i < static_cast<int>(std::size(noted_files)); ++i) {
        NotedFile& slot = noted_files[i];
        if (slot.noted.load(std::memory_order_acquire)) continue;
        slot.directory = directory;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.identity = identity;
        slot.noted.store(true, std::memory_order_release);
        return i;
    }
    return -1;  // more at once than a run makes: this one is not covered
}

extern "C" void remove_noted_files(int signal_number) {
    // Only calls that are safe in a handler, unchecked: nothing is left to
    // report to. The disposition is the default again (SA_RESETHAND).
    for (NotedFile& slot : noted_files) {
        if (!slot.noted.load(std::memory_order_acquire)) continue;
        struct stat info {};
        if (::fstatat(slot.directory, slot.name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            identity_in(info) == slot.identity) {
            ::unlinkat(slot.directory, slot.name, 0);
        }
    }
    ::raise(signal_number);
}

}  // namespace

std::uint64_t process_number() { return static_cast<std::uint64_t>(::getpid()); }

std::uint64_t clock_ticks() {
    struct timespec now {};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    return static_cast<std::uint64_t>(now.tv_nsec);
}

void remove_pending_files_when_ended() {
    const auto removing_on = [](int signal_number) {
        struct sigaction before {};
        if (::sigaction(signal_number, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) return;
        struct sigaction removing {};
        removing.sa_handler = remove_noted_files;
        sigemptyset(&removing.sa_mask);
        removing.sa_flags = static_cast<int>(SA_RESETHAND);
        (void)::sigaction(signal_number, &removing, nullptr);
    };
    // Every signal that ends a process unless it is caught.
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF,
                                    SIGXCPU, SIGXFSZ, SIGPIPE, SIGTRAP, SIGSYS, SIGIO, SIGPWR}) {
        removing_on(signal_number);
    }
#ifdef SIGSTKFLT
    removing_on(SIGSTKFLT);
#endif
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) removing_on(signal_number);
}

SysResult<UniqueFd> open_directory(const std::string& path) {
    // A handle that only names the directory: making, moving and removing
    // files in it need no right to read it, and neither does this.
    UniqueFd fd(sys::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!fd) return failed_with(errno);
    return fd;
}

SysResult<NameHolds> look_at(FileHandle directory, const std::string& leaf) {
    struct stat info {};
    if (sys::fstatat(directory, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return NameHolds{};
        return failed_with(errno);
    }
    NameHolds holds;
    holds.identity = identity_in(info);
    holds.kind = S_ISREG(info.st_mode)   ? NameHolds::Kind::regular
                 : S_ISLNK(info.st_mode) ? NameHolds::Kind::link
                 : S_ISDIR(info.st_mode) ? NameHolds::Kind::directory
                                         : NameHolds::Kind::other;
    return holds;
}

SysResult<PendingFile> PendingFile::create(FileHandle directory, const std::string& leaf) {
    // Every string is made before the file, so that no lack of memory
    // can leave it behind.
    std::string own_leaf = leaf;
    if (std::optional<PendingFile> unnamed = create_unnamed(directory, own_leaf)) return std::move(*unnamed);
    for (unsigned attempt = 0;; ++attempt) {
        std::string temporary = temporary_name(attempt);
        UniqueFd fd(sys::openat(directory, temporary.c_str(),
                                O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0666));
        if (!fd) {
            if (errno == EEXIST && attempt < 100) continue;
            return failed_with(errno);
        }
        struct stat created {};
        if (sys::fstat(fd.get(), &created) != 0) {
            const int error = errno;
            sys::unlinkat(directory, temporary.c_str(), 0);
            return failed_with(error);
        }
        PendingFile file(directory, std::move(own_leaf), std::move(temporary), std::move(fd), identity_in(created));
        file.noted_ = note(directory, file.temporary_, file.identity_);
        return file;
    }
}

// A file with no name, where the file system makes one and a link through
// /proc can give it its name later; none where either is missing.
std::optional<PendingFile> PendingFile::create_unnamed(FileHandle directory, std::string& leaf) {
    // Room for the hidden name it takes only to replace a file: named
    // then, but without a lack of memory after the file is whole.
    std::string temporary;
    temporary.reserve(temporary_name_size);
    UniqueFd fd(sys::openat(directory, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
    if (!fd) return std::nullopt;
    std::string through = "/proc/self/fd/" + std::to_string(fd.get());
    struct stat created {};
    if (sys::fstat(fd.get(), &created) != 0) return std::nullopt;
    // Once /proc has shown a file of this run as itself, it is the system's
    // own: a run of many files spares each one the walk through it.
    static std::atomic<bool> proc_reaches_files{false};
    if (!proc_reaches_files.load(std::memory_order_relaxed)) {
        struct stat reached {};
        if (sys::fstatat(AT_FDCWD, through.c_str(), &reached, 0) != 0 || identity_in(reached) != identity_in(created)) {
            return std::nullopt;
        }
        proc_reaches_files.store(true, std::memory_order_relaxed);
    }
    PendingFile file(directory, std::move(leaf), std::move(temporary), std::move(fd), identity_in(created));
    file.unnamed_ = true;
    file.through_ = std::move(through);
    return file;
}

// Once the name is gone: a signal before then still finds the file.
void PendingFile::forget() {
    if (noted_ < 0) return;
    noted_files[noted_].noted.store(false, std::memory_order_release);
    noted_ = -1;
}

void PendingFile::discard() {
    if (!pending_) return;
    pending_ = false;
    (void)fd_.close();
    if (unnamed_) {
        // Gone with its last handle, but for a name it took on its way.
        if (linked_) remove_own(temporary_);
        forget();
        return;
    }
    struct stat info {};
    // Whatever has been put under the name since is not this run's to remove.
    if (sys::fstatat(directory_, temporary_.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
        identity_in(info) == identity_) {
        sys::unlinkat(directory_, temporary_.c_str(), 0);
    }
    forget();
}

void PendingFile::reserve(std::uint64_t bytes) {
    if (bytes == 0 || bytes > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return;
    reserved_ = sys::fallocate(fd_.get(), 0, 0, static_cast<off_t>(bytes)) == 0;
}

SysStatus PendingFile::take_out(std::uint64_t offset, std::uint64_t count, std::uint64_t size) {
    std::array<unsigned char, 16 * 1024> chunk;
    for (std::uint64_t from = offset + count; from < size;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), size - from));
        const ssize_t got = sys::pread(fd_.get(), chunk.data(), want, static_cast<off_t>(from));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return failed_with(errno);
        if (got == 0) return failed_with(EIO);
        if (sys::lseek(fd_.get(), static_cast<off_t>(from - count), SEEK_SET) < 0) return failed_with(errno);
        for (std::size_t put = 0; put < static_cast<std::size_t>(got);) {
            const ssize_t wrote = sys::write(fd_.get(), chunk.data() + put, static_cast<std::size_t>(got) - put);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) return failed_with(wrote < 0 ? errno : EIO);
            put += static_cast<std::size_t>(wrote);
        }
        from += static_cast<std::uint64_t>(got);
    }
    if (sys::ftruncate(fd_.get(), static_cast<off_t>(size - count)) != 0) return failed_with(errno);
    if (sys::lseek(fd_.get(), static_cast<off_t>(size - count), SEEK_SET) < 0) return failed_with(errno);
    return {};
}

SysStatus PendingFile::trim(std::uint64_t size) {
    if (!reserved_) return {};
    if (sys::ftruncate(fd_.get(), static_cast<off_t>(size)) != 0) return failed_with(errno);
    reserved_ = false;
    return {};
}

SysStatus PendingFile::place(bool replace) {
    if (unnamed_) return place_unnamed(replace);
    if (const SysStatus closed = fd_.close(); !closed) {
        discard();
        return closed;
    }
    const char* from = temporary_.c_str();
    const char* to = leaf_.c_str();
    if (replace) return rename_over_leaf();
    if (sys::renameat2(directory_, from, directory_, to, RENAME_NOREPLACE) == 0) {
        pending_ = false;
        forget();
        return {};
    }
    if (errno != EINVAL && errno != ENOSYS) {
        const int error = errno;
        discard();
        return failed_with(error);
    }
    // A file system without the no-replace rename: a hard link is made only
    // where no name is, and the first name then goes.
    if (sys::linkat(directory_, from, directory_, to, 0) != 0) {
        const int error = errno;
        discard();
        return failed_with(error);
    }
    discard();
    return {};
}

void PendingFile::remove_own(const std::string& name) const {
    struct stat info {};
    // Whatever has been put under the name since is not this run's to remove.
    if (sys::fstatat(directory_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && identity_in(info) == identity_) {
        sys::unlinkat(directory_, name.c_str(), 0);
    }
}

// A link gives the file its first name: one that fails where any name is
// is the no-replace rule. To replace, it takes a hidden name first, is
// closed, and then renamed over the old file, which goes only once the new
// one is whole.
SysStatus PendingFile::place_unnamed(bool replace) {
    const auto link_as = [&](const std::string& name) {
        // Linked through its own handle where the system lets this run
        // (not every kernel does, without a privilege): the same link
        // without a walk through /proc.
        static std::atomic<bool> handle_links_refused{false};
        if (!handle_links_refused.load(std::memory_order_relaxed)) {
            if (sys::linkat(fd_.get(), "", directory_, name.c_str(), AT_EMPTY_PATH) == 0) return true;
            if (errno != ENOENT) return false;
            handle_links_refused.store(true, std::memory_order_relaxed);
        }
        return sys::linkat(AT_FDCWD, through_.c_str(), directory_, name.c_str(), AT_SYMLINK_FOLLOW) == 0;
    };
    if (!replace) {
        if (!link_as(leaf_)) {
            const int error = errno;
            discard();
            return failed_with(error);
        }
        pending_ = false;
        // A failure to close is a failure to write: the name goes again.
        if (const SysStatus closed = fd_.close(); !closed) {
            remove_own(leaf_);
            return closed;
        }
        return {};
    }
    for (unsigned attempt = 0;; ++attempt) {
        name_temporary(temporary_, attempt);
        // Noted before the link: a signal the moment it is made finds it,
        // and one before finds no file of this identity to remove.
        forget();
        noted_ = note(directory_, temporary_, identity_);
        if (link_as(temporary_)) break;
        if (errno != EEXIST || attempt >= 100) {
            const int error = errno;
            discard();
            return failed_with(error);
        }
    }
    linked_ = true;
    if (const SysStatus closed = fd_.close(); !closed) {
        discard();
        return closed;
    }
    return rename_over_leaf();
}

// The closed file under its hidden name takes `leaf`, replacing what held
// it in one step.
SysStatus PendingFile::rename_over_leaf() {
    if (sys::renameat2(directory_, temporary_.c_str(), directory_, leaf_.c_str(), 0) != 0) {
        const int error = errno;
        discard();
        return failed_with(error);
    }
    pending_ = false;
    forget();
    return {};
}

SysResult<std::string> follow_links(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info {};
        if (sys::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 2);
        const ssize_t got = sys::readlink(at.c_str(), target.data(), target.size());
        if (got < 0) return failed_with(errno);
        const std::string to(target.data(), static_cast<std::size_t>(got));
        if (to.empty()) return failed_with(ENOENT);
        if (to.front() == '/') {
            at = to;
        } else {
            const auto slash = at.find_last_of('/');
            at = slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
        }
    }
    return failed_with(ELOOP);
}

SysResult<PathReaches> path_reaches(const std::string& path) {
    struct stat info {};
    if (sys::fstatat(AT_FDCWD, path.c_str(), &info, 0) != 0) {
        if (errno == ENOENT) return PathReaches{};
        return failed_with(errno);
    }
    PathReaches reaches;
    reaches.identity = identity_in(info);
    reaches.kind = S_ISREG(info.st_mode)   ? PathReaches::Kind::regular
                   : S_ISDIR(info.st_mode) ? PathReaches::Kind::directory
                                           : PathReaches::Kind::other;
    return reaches;
}

SysResult<UniqueFd> open_in_place(const std::string& path) {
    UniqueFd fd(sys::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (!fd) return failed_with(errno);
    return fd;
}

}  // namespace dezarple
