// The restored file's date and time (given to it alone, whatever is put
// under its name meanwhile), the status of a complete run, and line
// numbers far past what a 16-bit count holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "e2e.hpp"
#include "mapped_text_builder.hpp"
#include "platform/posix/syscalls.hpp"

namespace dezarple::testing {
namespace {

struct StampCase {
    const char* stamp;  // date and time as the stamp line holds them
    const char* tz;
    long long mtime;    // seconds since the epoch
};

TEST(Stamp, DatesTheRestoredFileInLocalTime) {
    const StampCase cases[] = {
        {"12/31/1980 23:59:59", "UTC", 347155198},   // seconds halved: 23:59:58
        {"01/02/2000 03:04:05", "UTC", 946782244},   // odd second rounds down
        {"01/02/2000 03:04:04", "UTC", 946782244},
        {"01/01/1979 00:00:00", "UTC", 4323283200},  // 1979 wraps to the year field's top, 2107
        {"13/01/2000 00:00:00", "UTC", 978307200},   // month 13 is January of the next year
        {"01/00/2000 00:00:00", "UTC", 946598400},   // day 0 is the last day of the month before
        {"07/01/2020 12:00:00", "Europe/Berlin", 1593597600},  // summer time
        {"01/15/2020 12:00:00", "Europe/Berlin", 1579086000},  // winter time
    };
    for (const Sharing& way : both_ways) {
        for (const auto& c : cases) {
            TempDir dir;
            write_file(dir / "IN.ASC", simple_file("dated", std::string(c.stamp) + " OUT.BIN"));
            ProcessOptions options;
            options.environment = {std::string("TZ=") + c.tz, "LANG=C"};
            const SharedResult result = run_dezarple(way, dir, {"in"}, options);
            EXPECT_TRUE(decoded_as_asked(way, result.started)) << c.stamp;
            EXPECT_EQ(result.status, 0) << c.stamp << ", " << way.name << result.out;
            EXPECT_EQ(mtime_of(dir / "OUT.BIN"), c.mtime) << c.stamp << " " << c.tz << ", " << way.name;
        }
    }
}

TEST(Stamp, AFailedDataLineKeepsTheTimeOfWriting) {
    for (const Sharing& way : both_ways) {
        TempDir dir;
        write_file(dir / "IN.ASC", header("01/02/2000 03:04:06 OUT.BIN") + data_line("x", 1) + "\n");
        const auto before = std::time(nullptr);
        const SharedResult result = run_dezarple(way, dir, {"in"});
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.started->decoding, static_cast<int>(way.threads.workers));
        EXPECT_EQ(result.status, 1) << way.name;
        EXPECT_GE(mtime_of(dir / "OUT.BIN"), before - 1) << way.name;
    }
}

namespace fs = std::filesystem;

constexpr long long old_time = 1000000000;
constexpr long long test_stamp = 946782246;  // 01/02/2000 03:04:06 in UTC

void set_old_time(const fs::path& path) {
    const struct timespec times[2] = {{old_time, 0}, {old_time, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

bool put(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A run whose input is a FIFO, held open after the restored file has been
// created: `meanwhile` is called then, and only afterwards does the last
// data line go in and the input end. A pipe is read by one thread however
// the decoding may be shared, so the program as shipped is run.
ProcessResult run_held_open(const TempDir& dir, const std::function<void()>& meanwhile) {
    const fs::path fifo = dir / "IN.ASC";
    EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::signal(SIGPIPE, SIG_IGN);  // a reader that leaves early shows as EPIPE
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::thread feeder([&] {
        // Nothing blocks, so that a run that ends early cannot hang the test.
        int fd = -1;
        while ((fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (errno != ENXIO || std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (put(fd, header() + data_line("first") + "\n")) {
            while (!path_exists(dir / "OUT.BIN") && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            meanwhile();
            put(fd, data_line("last") + "\n");
        }
        ::close(fd);
    });
    ProcessOptions options;
    options.timeout_seconds = 60;
    ProcessResult result = run_dezarple(dir, {"in"}, options);
    feeder.join();
    return result;
}

// Once the restored file is closed, anyone who may write the directory can
// put something else under its name before the stamp. Only the file that
// was written is dated; anything else is left as it was and the run ends
// with 255.
TEST(Stamp, DatesOnlyTheFileThatWasWritten) {
    struct SwapCase {
        const char* label;
        // Puts something under OUT.BIN in `dir`; false when that cannot be
        // staged here.
        std::function<bool(const TempDir& dir, const TempDir& elsewhere)> swap;
        int status;
        // What must keep its time afterwards (and `bytes`, when given):
        // `watched` in `elsewhere` or, when not `outside`, in `dir`.
        const char* watched;
        bool outside;
        std::optional<std::string> bytes;
    };
    const auto outside_file = [](const TempDir& elsewhere) {
        write_file(elsewhere / "victim", "outside stays");
        set_old_time(elsewhere / "victim");
        return elsewhere / "victim";
    };
    // Whatever is put under the name is watched, to show it is never opened.
    int watcher = -1;
    const auto put_over = [&watcher](const TempDir& dir) {
        set_old_time(dir / "swap");
        EXPECT_GE(::inotify_add_watch(watcher, (dir / "swap").c_str(), IN_OPEN | IN_DONT_FOLLOW), 0);
        fs::rename(dir / "swap", dir / "OUT.BIN");
        return true;
    };
    const SwapCase cases[] = {
        {"a hard link to a file elsewhere",
         [&](const TempDir& dir, const TempDir& elsewhere) {
             fs::create_hard_link(outside_file(elsewhere), dir / "swap");
             return put_over(dir);
         },
         255, "victim", true, "outside stays"},
        {"a symbolic link to a file elsewhere",
         [&](const TempDir& dir, const TempDir& elsewhere) {
             fs::create_symlink(outside_file(elsewhere), dir / "swap");
             return put_over(dir);
         },
         255, "victim", true, "outside stays"},
        {"a FIFO",
         [&](const TempDir& dir, const TempDir&) {
             EXPECT_EQ(::mkfifo((dir / "swap").c_str(), 0600), 0);
             return put_over(dir);
         },
         255, "OUT.BIN", false, std::nullopt},
        {"a character device",
         [&](const TempDir& dir, const TempDir&) {
             // The null device's numbers; making a device node needs the privilege.
             return ::mknod((dir / "swap").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0 && put_over(dir);
         },
         255, "OUT.BIN", false, std::nullopt},
        {"another file of the directory",
         [&](const TempDir& dir, const TempDir&) {
             write_file(dir / "swap", "theirs");
             return put_over(dir);
         },
         255, "OUT.BIN", false, "theirs"},
        {"the written file back under a second name",
         [](const TempDir& dir, const TempDir&) {
             fs::rename(dir / "OUT.BIN", dir / "KEPT");
             fs::create_hard_link(dir / "KEPT", dir / "OUT.BIN");
             return true;
         },
         0, nullptr, false, std::nullopt},
    };
    for (const auto& c : cases) {
        TempDir dir;
        TempDir elsewhere;
        bool staged = false;
        watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watcher, 0);
        const ProcessResult result = run_held_open(dir, [&] { staged = c.swap(dir, elsewhere); });
        alignas(struct inotify_event) char events[4096];
        const bool none_opened = ::read(watcher, events, sizeof events) < 0 && errno == EAGAIN;
        ::close(watcher);
        if (!staged) {
            std::printf("[ SKIPPED  ] %s: cannot be staged here\n", c.label);
            continue;
        }
        EXPECT_EQ(result.status, c.status) << c.label << result.err;
        EXPECT_EQ(after_startup(result.out), "Opening IN.ASC\nWriting OUT.BIN\n") << c.label;
        EXPECT_EQ(result.err, "") << c.label;
        EXPECT_TRUE(none_opened) << c.label << ": what was put under the name was opened";
        if (c.watched) {
            const fs::path watched = (c.outside ? elsewhere.path() : dir.path()) / c.watched;
            EXPECT_EQ(mtime_of(watched), old_time) << c.label;
            if (c.bytes) {
                EXPECT_EQ(read_file(watched), *c.bytes) << c.label;
            }
        }
        if (c.status == 0) {
            EXPECT_EQ(mtime_of(dir / "OUT.BIN"), test_stamp) << c.label;
            EXPECT_EQ(read_file(dir / "OUT.BIN"), "firstlast") << c.label;
        }
    }
}

sys::Calls failing_reopen() {
    sys::Calls calls = sys::real_calls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        if ((flags & O_ACCMODE) == O_RDWR) {
            errno = EACCES;
            return -1;
        }
        return sys::real_calls().open(path, flags, mode);
    };
    return calls;
}

sys::Calls failing_time_set() {
    sys::Calls calls = sys::real_calls();
    calls.futimens = [](int, const struct timespec*) {
        errno = EPERM;
        return -1;
    };
    return calls;
}

// Made to fail through the seam in a run in this process.
TEST(Stamp, AFailedReopenOrTimeSetEndsWith255AndNoMessage) {
    const struct {
        const char* label;
        sys::Calls calls;
    } cases[] = {
        {"the reopen fails", failing_reopen()},
        {"setting the time fails", failing_time_set()},
    };
    for (const Sharing& way : both_ways) {
        for (const auto& c : cases) {
            const std::string label = std::string(c.label) + ", " + way.name;
            TempDir dir;
            write_file(dir / "IN.ASC", simple_file("x"));
            InProcess in(dir.path());
            const sys::ScopedCalls failing(c.calls);
            EXPECT_EQ(in.run({"in"}, way), 255) << label;
            EXPECT_TRUE(decoded_as_asked(way, in.started)) << label;
            EXPECT_EQ(in.console.err_text, "") << label;
            EXPECT_EQ(after_startup(in.console.out_text), "Opening IN.ASC\nWriting OUT.BIN\n") << label;
            EXPECT_EQ(read_file(dir / "OUT.BIN"), "x") << label;
        }
    }
}

// A FIFO put under the name just after the stamp has looked at it, the
// narrowest swap there is, is still never opened.
struct LateSwap {
    static inline bool created = false;
    static inline bool swapped = false;
    static inline int watcher = -1;

    static void swap_once(const char* path) {
        if (!created || swapped || std::string_view(path) != "OUT.BIN") return;
        swapped = true;
        if (::mkfifo("swap", 0600) != 0) return;
        ::inotify_add_watch(watcher, "swap", IN_OPEN | IN_DONT_FOLLOW);
        ::rename("swap", "OUT.BIN");
    }

    static sys::Calls calls() {
        sys::Calls calls = sys::real_calls();
        calls.open = [](const char* path, int flags, mode_t mode) {
            const int fd = sys::real_calls().open(path, flags, mode);
            if ((flags & O_CREAT) != 0 && fd >= 0) {
                created = true;
            } else if ((flags & O_ACCMODE) != O_RDWR) {
                swap_once(path);
            }
            return fd;
        };
        calls.lstat = [](const char* path, struct stat* info) {
            const int result = sys::real_calls().lstat(path, info);
            swap_once(path);
            return result;
        };
        return calls;
    }
};

TEST(Stamp, ANameSwappedJustAfterItsLookIsNeverOpened) {
    for (const Sharing& way : both_ways) {
        TempDir dir;
        write_file(dir / "IN.ASC", simple_file("x"));
        LateSwap::created = LateSwap::swapped = false;
        LateSwap::watcher = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(LateSwap::watcher, 0);
        InProcess in(dir.path());
        int status = -1;
        {
            const sys::ScopedCalls swapping(LateSwap::calls());
            status = in.run({"in"}, way);
        }
        alignas(struct inotify_event) char events[4096];
        const bool none_opened = ::read(LateSwap::watcher, events, sizeof events) < 0 && errno == EAGAIN;
        ::close(LateSwap::watcher);
        ASSERT_TRUE(LateSwap::swapped) << way.name;
        EXPECT_TRUE(decoded_as_asked(way, in.started));
        EXPECT_TRUE(fs::is_fifo(dir / "OUT.BIN")) << way.name;
        EXPECT_TRUE(none_opened) << way.name << ": the FIFO put under the name was opened";
        EXPECT_EQ(status, 0) << way.name;  // the file written was dated, through the handle that pinned it
        EXPECT_EQ(in.console.err_text, "") << way.name;
    }
}

TEST(LineNumbers, CountPastWhatSixteenBitsHold) {
    // Data lines of "0000" alone pass and write nothing; the failing one is
    // line 9 + count.
    for (const long count : {32759L, 32760L, 70000L}) {
        std::string file = header();
        file.reserve(file.size() + static_cast<std::size_t>(count) * 5 + 16);
        for (long i = 1; i < count; ++i) file += "0000\n";
        file += "0001\n";
        for (const Sharing& way : both_ways) {
            TempDir dir;
            write_file(dir / "IN.ASC", file);
            const SharedResult result = run_dezarple(way, dir, {"in"});
            ASSERT_TRUE(result.started);
            EXPECT_EQ(result.started->decoding, static_cast<int>(way.threads.workers)) << count;
            EXPECT_EQ(result.status, 1) << count << ", " << way.name;
            EXPECT_TRUE(after_startup(result.out).ends_with("Parity error (1) in line #" +
                                                            std::to_string(9 + count) + "\n0001\n"))
                << way.name << ": " << result.out.substr(result.out.size() - 60);
        }
    }
}

}  // namespace
}  // namespace dezarple::testing
