// The encoder's run in-process: a source that changes or fails between the
// two passes, and the streams that "-" stands for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <utility>

#include "mapped_text_builder.hpp"
#include "platform/placed_file.hpp"
#include "platform/posix/syscalls.hpp"
#include "process.hpp"
#include "runs.hpp"
#include "threads/thread_start.hpp"
#include "zarple/run.hpp"
#include "zarple_check.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

// Calls run_zarple in this process, with a console that captures its text and, where a test needs
// it, a table of system calls with some entries replaced. The replacements are static functions
// that keep their state in static members, so each test must reset that state before it installs
// the table. sys::ScopedCalls puts a table in force for one block, and the checks after the block
// use the real calls again. Other tests refuse threads through ScopedThreadStartCheck, or hand
// over descriptors of their own as the standard streams.
int run(const std::vector<std::string>& arguments, CaptureConsole& console, ZarpleStreams streams = {}) {
    const std::vector<std::string_view> views(arguments.begin(), arguments.end());
    return run_zarple(views, console, streams);
}

// Reads after the first end of the source (the second pass) are spoilt:
// one byte changed, or the read fails. Either pass may read the file at
// offsets, on several threads.
struct SecondPass {
    // Counts the reads that returned 0, from read and pread together. It is atomic because several
    // reading threads may get there at once.
    static inline std::atomic<int> ends = 0;
    // Set by calls() before the run starts and just read from then on, so it needs no atomic.
    static inline bool fails = false;

    // Lets the first pass through untouched: while ends is 0, data is returned as it came. The
    // read that returns 0 raises ends to 1, and from then on each read with data is spoilt, until
    // a second end raises it to 2. Real errors and ends are passed on as they are.
    static ssize_t spoilt(ssize_t got, void* buffer) {
        if (got == 0) ++ends;
        if (got <= 0 || ends != 1) return got;
        if (fails) {
            errno = EIO;
            return -1;
        }
        // Flipping the lowest bit turns an 'a' (0x61) into 0x60. The length stays the same, so the
        // contents alone give the change away.
        static_cast<unsigned char*>(buffer)[0] ^= 1;
        return got;
    }

    static ssize_t read(int fd, void* buffer, std::size_t size) {
        // Goes to the real table by name; through the table in force, this function would call
        // itself without end.
        return spoilt(sys::real_calls().read(fd, buffer, size), buffer);
    }

    static ssize_t read_at(int fd, void* buffer, std::size_t size, off_t offset) {
        return spoilt(sys::real_calls().pread(fd, buffer, size, offset), buffer);
    }

    // Must be called anew for each run, because it resets the count that the previous run left
    // behind. All calls but read and pread stay real.
    static sys::Calls calls(bool failing) {
        ends = 0;
        fails = failing;
        sys::Calls table = sys::real_calls();
        table.read = read;
        table.pread = read_at;
        return table;
    }
};

TEST(ZarpleRun, SourceSpoiltOnTheSecondPassLeavesNoOutput) {
    // A source large enough for the lines to be written on workers where
    // the processors are free, and on this thread where no thread starts;
    // read in halves at once, or whole where the second reader does not start.
    // A spoilt byte of a source of one byte has no code, which the writer
    // finds; in one of every byte, only the second pass's sums tell.
    enum class Threads { all, none, no_reader };
    for (const auto& [size, threads] : {std::pair{100'000, Threads::all}, {2'000'000, Threads::all},
                                        {2'000'000, Threads::none}, {2'000'000, Threads::no_reader}}) {
    for (const bool every_byte : {false, true}) {
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(std::to_string(size) + (threads == Threads::none ? ", no thread" : "") +
                     (threads == Threads::no_reader ? ", no reader" : "") + (every_byte ? ", every byte" : "") +
                     (failing ? ", failing" : ""));
        std::optional<ScopedThreadStartCheck> refused;
        if (threads == Threads::none) {
            refused.emplace([](ThreadUse) { throw std::system_error(EAGAIN, std::generic_category()); });
        } else if (threads == Threads::no_reader) {
            refused.emplace([](ThreadUse use) {
                if (use == ThreadUse::reading) throw std::system_error(EAGAIN, std::generic_category());
            });
        }
        TempDir dir;
        const std::string source = (dir / "in.bin").string();
        const std::string output = (dir / "out.ASC").string();
        std::string bytes(static_cast<std::size_t>(size), 'a');
        if (every_byte) {
            for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 151 % 256);
        }
        write_file(source, bytes);
        CaptureConsole console;
        int status = 0;
        {
            const sys::ScopedCalls spoilt(SecondPass::calls(failing));
            status = run({"-o", output, source}, console);
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(console.out_text, "");
        EXPECT_EQ(console.err_text, "zarple: " + source + ": " +
                                        (failing ? "Input/output error" : "changed while it was being read") + "\n");
        EXPECT_FALSE(std::filesystem::exists(output));
    }
    }
    }
}

// At the first end of the source, its times are changed and its bytes
// left: a change that keeps every count, which only the times show.
struct TouchedAtTheEnd {
    // An absolute path, so the touch finds the source whatever the current directory is.
    static inline std::string path;
    static inline bool chmod_only = false;
    static inline bool done = false;

    static ssize_t read(int fd, void* buffer, std::size_t size) {
        const ssize_t got = sys::real_calls().read(fd, buffer, size);
        // The end is seen through read alone, as pread is left real in this test.
        if (got == 0 && !done) {
            done = true;
            if (chmod_only) {
                ::chmod(path.c_str(), 0640);
            } else {
                // The access time is omitted and the modification time set to 1,000,000,000
                // seconds after the epoch, far from that of a file just written. The chmod branch
                // leaves the modification time alone and moves just the change time.
                const struct timespec times[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}};
                ::utimensat(AT_FDCWD, path.c_str(), times, 0);
            }
        }
        return got;
    }
};

TEST(ZarpleRun, ASourceTouchedBetweenThePassesIsRefused) {
    for (const bool chmod_only : {false, true}) {
        SCOPED_TRACE(chmod_only ? "its change time" : "its modification time");
        TempDir dir;
        const std::string source = (dir / "in.bin").string();
        write_file(source, std::string(100'000, 'a'));
        TouchedAtTheEnd::path = source;
        TouchedAtTheEnd::chmod_only = chmod_only;
        // Without this reset the second round would never touch its source, and the run would
        // succeed.
        TouchedAtTheEnd::done = false;
        sys::Calls table = sys::real_calls();
        table.read = TouchedAtTheEnd::read;
        CaptureConsole console;
        int status = 0;
        {
            const sys::ScopedCalls touched(table);
            // The run is given a relative name, so the message shows "in.bin" and the output would
            // land in this directory.
            InDirectory inside(dir.path());
            status = run({"in.bin"}, console);
        }
        EXPECT_EQ(status, 1);
        EXPECT_EQ(console.err_text, "zarple: in.bin: changed while it was being read\n");
        // The first entry is the source and the next line counts one entry in all; together they
        // rule out an output or a temporary file under whatever name.
        EXPECT_EQ(std::filesystem::directory_iterator(dir.path())->path().filename(), "in.bin");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
    }
}

// The first write to the output fails, once its directory has been moved
// away and a link put in its place that leads to another directory.
struct SwappedAtTheFirstWrite {
    static inline std::filesystem::path directory, other;
    static inline bool done = false;

    static ssize_t write(int fd, const void* buffer, std::size_t size) {
        // Descriptors 0 to 2 are passed through, so writes to the standard streams do not set off
        // the swap.
        if (fd > 2 && !done) {
            done = true;
            // The order matters: the name must be free before the link can take it. Afterwards
            // "d/OUT.ASC" leads to other/OUT.ASC, while the file just begun sits in d.moved.
            // Removing it by its path would delete the wrong file.
            std::filesystem::rename(directory, directory.string() + ".moved");
            std::filesystem::create_directory_symlink(other, directory);
            errno = EIO;
            return -1;
        }
        return sys::real_calls().write(fd, buffer, size);
    }
};

TEST(ZarpleRun, AFailedRunRemovesOnlyWhatItMadeWhereItMadeIt) {
    struct Case {
        // The victim is the file that the output's path leads to once the directory is swapped; it
        // has the output's own name.
        std::string label;
        std::vector<std::string> arguments;
        std::string victim, error;
    };
    // The output's name comes from a different place each time: from -o, from the source's name
    // (in.bin gives in.ASC), and from the stamp in IN.ASC.
    const std::vector<Case> cases = {
        {"mapping with -o", {"-o", "d/OUT.ASC", "in.bin"}, "OUT.ASC", "zarple: d/OUT.ASC: Input/output error\n"},
        {"mapping with -C", {"-C", "d", "in.bin"}, "in.ASC", "zarple: d/in.ASC: Input/output error\n"},
        {"restoring with -C", {"-d", "-C", "d", "IN.ASC"}, "OUT.BIN", "zarple: d/OUT.BIN: Input/output error\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "in.bin", std::string(10'000, 'a'));
        write_file(dir / "IN.ASC", simple_file(std::string(10'000, 'a')));
        std::filesystem::create_directory(dir / "d");
        std::filesystem::create_directory(dir / "other");
        write_file(dir / "other" / c.victim, "not this run's");
        // The static members must be set before the table is put in force, since the first write
        // to a file reads them.
        SwappedAtTheFirstWrite::directory = dir / "d";
        SwappedAtTheFirstWrite::other = dir / "other";
        SwappedAtTheFirstWrite::done = false;
        sys::Calls table = sys::real_calls();
        table.write = SwappedAtTheFirstWrite::write;
        CaptureConsole console;
        int status = 0;
        {
            InDirectory inside(dir.path());
            const sys::ScopedCalls swapped(table);
            status = run(c.arguments, console);
        }
        // Without a swap, the checks below would say nothing about where files are removed.
        EXPECT_TRUE(SwappedAtTheFirstWrite::done);
        EXPECT_EQ(status, 1);
        EXPECT_EQ(console.err_text, c.error);
        EXPECT_EQ(read_file(dir / "other" / c.victim), "not this run's");
        // An empty directory also rules out a leftover under a temporary name.
        EXPECT_TRUE(std::filesystem::is_empty(dir / "d.moved")) << "the half-written file stayed";
    }
}

TEST(ZarpleRun, StandardStreams) {
    // A pipe in, kept in a temporary file between the passes; a file out.
    const Bytes bytes = skewed_runs(30'000, 3, 10);
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // Room for 1 << 16 = 65,536 bytes lets the write below finish before anyone reads. A source
    // larger than the pipe would block this thread for good, as the reader runs on it later.
    ASSERT_EQ(::fcntl(pipe_fds[1], F_SETPIPE_SZ, 1 << 16) >= 0, true);
    // The write end is closed right after this, or the run would wait for more input and never see
    // the end.
    ASSERT_EQ(::write(pipe_fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(pipe_fds[1]);
    TempDir dir;
    const int out_fd = ::open((dir / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out_fd, 0);

    CaptureConsole console;
    // The name and date repeat what settings_for("P.BIN") holds, so the output can be compared
    // byte for byte with the in-memory mapping.
    const int status = run({"--name", "P.BIN", "--date", "07/14/2003 15:09:27", "-o", "-", "-"}, console,
                           {pipe_fds[0], out_fd});
    ::close(pipe_fds[0]);
    ::close(out_fd);
    ASSERT_EQ(status, 0) << console.err_text;
    // With the mapped text on standard output, no "Wrote" line is printed.
    EXPECT_EQ(console.out_text, "");
    EXPECT_TRUE(read_file(dir / "out") == encode_mapped_text(bytes, settings_for("P.BIN")));
}

TEST(ZarpleRun, RegularStandardInputFromWhereItStands) {
    TempDir dir;
    write_file(dir / "in", "skipped|kept");
    const int in_fd = ::open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(in_fd, 0);
    ASSERT_EQ(::lseek(in_fd, 8, SEEK_SET), 8);
    const std::string output = (dir / "OUT.ASC").string();
    CaptureConsole console;
    const int status = run({"--name", "OUT.BIN", "--date", "07/14/2003 15:09:27", "-o", output, "-"},
                           console, {in_fd, 1});
    ::close(in_fd);
    ASSERT_EQ(status, 0) << console.err_text;
    EXPECT_EQ(console.out_text, "");
    EXPECT_TRUE(read_file(output) == encode_mapped_text(bytes_of("kept"), settings_for()));
}

// Room set aside for the output, and given back where it was not written:
// a file system without the room writes as before; a failure to give it
// back fails the run and leaves nothing.
TEST(ZarpleRun, RoomSetAsideForTheOutputIsGivenBack) {
    struct Refused {
        // EOPNOTSUPP is how a file system without support for setting room aside answers; the run
        // has to carry on without it.
        static int fallocate(int, int, off_t, off_t) {
            errno = EOPNOTSUPP;
            return -1;
        }
        static int ftruncate(int, off_t) {
            errno = EIO;
            return -1;
        }
    };
    const Bytes bytes = random_bytes(1'000'000, 5);
    for (const bool trim_fails : {false, true}) {
        SCOPED_TRACE(trim_fails ? "giving back fails" : "no room set aside");
        TempDir dir;
        write_file(dir / "OUT.BIN", std::string(bytes.begin(), bytes.end()));
        const std::string output = (dir / "OUT.ASC").string();
        sys::Calls table = sys::real_calls();
        // One call is replaced per round. When ftruncate fails, fallocate stays real, so that
        // there can be room to give back.
        if (trim_fails) {
            table.ftruncate = Refused::ftruncate;
        } else {
            table.fallocate = Refused::fallocate;
        }
        CaptureConsole console;
        int status = 0;
        {
            const sys::ScopedCalls calls(table);
            status = run({"--date", "07/14/2003 15:09:27", "-q", "-o", output, (dir / "OUT.BIN").string()}, console);
        }
        if (trim_fails) {
            EXPECT_EQ(status, 1);
            EXPECT_NE(console.err_text.find("Input/output error"), std::string::npos) << console.err_text;
            EXPECT_FALSE(std::filesystem::exists(output));
            // The one entry left is the source, OUT.BIN, so no temporary file stayed either.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
        } else {
            ASSERT_EQ(status, 0) << console.err_text;
            // The source is called OUT.BIN because settings_for() stores that name by default.
            EXPECT_TRUE(read_file(output) == encode_mapped_text(bytes, settings_for()));
        }
    }
}

TEST(ZarpleRun, LargeSourcesMapAsInMemory) {
    // Large enough for the second pass to be read in halves at once and
    // its lines written on workers; from a named file, and from standard
    // input that is a file read from where it stands.
    Bytes bytes = random_bytes(1'500'000, 11);
    const Bytes text = sample_text(25'000);
    bytes.insert(bytes.end(), text.begin(), text.end());
    const std::string skipped = "skipped|";
    // Four rounds, with and without the reading thread, from a file and from standard input; all
    // must give the same text.
    for (const bool reader : {true, false}) {
        for (const bool from_input : {false, true}) {
            SCOPED_TRACE(std::string(reader ? "" : "no reader, ") + (from_input ? "standard input" : "a file"));
            std::optional<ScopedThreadStartCheck> refused;
            if (!reader) {
                refused.emplace([](ThreadUse use) {
                    if (use == ThreadUse::reading) throw std::system_error(EAGAIN, std::generic_category());
                });
            }
            TempDir dir;
            write_file(dir / "in", skipped + std::string(bytes.begin(), bytes.end()));
            const int in_fd = ::open((dir / "in").c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(in_fd, 0);
            ASSERT_EQ(::lseek(in_fd, static_cast<off_t>(skipped.size()), SEEK_SET),
                      static_cast<off_t>(skipped.size()));
            if (!from_input) write_file(dir / "OUT.BIN", std::string(bytes.begin(), bytes.end()));
            const std::string output = (dir / "OUT.ASC").string();
            CaptureConsole console;
            // The second "-q" is a filler that keeps both argument lists equally long. Standard
            // input has no name of its own, so that case passes --name instead.
            const int status = run({"--date", "07/14/2003 15:09:27", "-o", output, from_input ? "--name" : "-q",
                                    from_input ? "OUT.BIN" : "-q", from_input ? "-" : (dir / "OUT.BIN").string()},
                                   console, {in_fd, 1});
            // Standard input is left at its end, as a plain read leaves it.
            const off_t left_at = ::lseek(in_fd, 0, SEEK_CUR);
            ::close(in_fd);
            ASSERT_EQ(status, 0) << console.err_text;
            EXPECT_TRUE(read_file(output) == encode_mapped_text(bytes, settings_for()));
            if (from_input) {
                // The prefix of 8 bytes plus the whole source. Reads at offsets do not move the
                // descriptor, so this position does not follow from the output being right.
                EXPECT_EQ(left_at, static_cast<off_t>(skipped.size() + bytes.size()));
            }
        }
    }
}

TEST(ZarpleRun, ASmallFileIsMappedAndRestoredWithoutAThread) {
    // Whatever the processors, a file one thread finishes at once has
    // nothing to share and nothing to write behind.
    static std::atomic<int> starts{0};
    const ScopedThreadStartCheck counting([](ThreadUse) { ++starts; });
    TempDir dir;
    const Bytes bytes = random_bytes(4096, 5);
    write_file(dir / "IN.BIN", std::string(bytes.begin(), bytes.end()));
    std::filesystem::create_directory(dir / "out");
    CaptureConsole console;
    starts = 0;
    ASSERT_EQ(run({"-T", "4", "-q", "-o", (dir / "IN.ASC").string(), (dir / "IN.BIN").string()}, console), 0)
        << console.err_text;
    EXPECT_EQ(starts, 0) << "mapping";
    starts = 0;
    ASSERT_EQ(run({"-T", "4", "-q", "-d", "-C", (dir / "out").string(), (dir / "IN.ASC").string()}, console), 0)
        << console.err_text;
    EXPECT_EQ(starts, 0) << "restoring";
    EXPECT_EQ(read_file(dir / "out" / "IN.BIN"), std::string(bytes.begin(), bytes.end()));
}

}  // namespace
}  // namespace dezarple

namespace dezarple {
namespace {

using namespace dezarple::testing;

// A signal that comes the moment a replacement has taken its hidden name,
// before anything else is done, still finds it: the run leaves the old file
// and nothing else. In a child, which the signal ends.
TEST(ZarpleRun, ASignalAsTheReplacementTakesItsHiddenNameLeavesNothing) {
    TempDir dir;
    write_file(dir / "in.bin", "source bytes\n");
    write_file(dir / "in.ASC", "old");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::chdir(dir.path().c_str()) != 0) ::_exit(2);
        remove_pending_files_when_ended();
        sys::Calls table = sys::real_calls();
        table.linkat = [](int from_directory, const char* from, int to_directory, const char* to, int flags) {
            const int linked = sys::real_calls().linkat(from_directory, from, to_directory, to, flags);
            if (linked == 0 && std::string_view(to).starts_with(".zarple-")) ::raise(SIGTERM);
            return linked;
        };
        const sys::ScopedCalls stopping(table);
        CaptureConsole console;
        run({"-f", "-q", "in.bin"}, console);
        ::_exit(3);  // no hidden name was linked: no unnamed files here
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "no unnamed files here";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
        names.insert(entry.path().filename().string());
    }
    EXPECT_EQ(names, (std::set<std::string>{"in.bin", "in.ASC"}));
    EXPECT_EQ(read_file(dir / "in.ASC"), "old");
}

// A line's copy dropped once the restored file is written: the bytes after
// it moved down over it, through the writes behind and on the workers; a
// failure to cut the file short is a failure to write, and nothing is put
// in place.
TEST(ZarpleRun, ADroppedCopyIsTakenOutOfTheRestoredFile) {
    struct Refused {
        static int fallocate(int, int, off_t, off_t) {
            errno = EOPNOTSUPP;
            return -1;
        }
        static int ftruncate(int, off_t) {
            errno = EIO;
            return -1;
        }
    };
    const Bytes bytes = random_bytes(1'000'000, 9);
    const std::string file = encode_mapped_text(bytes, settings_for());
    // The 20th data line doubled: nearly all the file moves.
    std::size_t at = 0;
    for (int line = 0; line < 28; ++line) at = file.find('\n', at) + 1;
    const std::size_t end = file.find('\n', at) + 1;
    const std::string doubled = file.substr(0, end) + file.substr(at, end - at) + file.substr(end);
    for (const bool cut_fails : {false, true}) {
        SCOPED_TRACE(cut_fails ? "cutting the file short fails" : "taken out");
        TempDir dir;
        write_file(dir / "IN.ASC", doubled);
        sys::Calls table = sys::real_calls();
        if (cut_fails) {
            // Without room set aside, only taking the copy out cuts the file.
            table.fallocate = Refused::fallocate;
            table.ftruncate = Refused::ftruncate;
        }
        CaptureConsole console;
        int status = 0;
        {
            const sys::ScopedCalls calls(table);
            status = run({"-d", "-v", "-C", dir.path().string(), (dir / "IN.ASC").string()}, console);
        }
        if (cut_fails) {
            EXPECT_EQ(status, 1);
            EXPECT_NE(console.err_text.find("OUT.BIN: Input/output error"), std::string::npos) << console.err_text;
            EXPECT_FALSE(std::filesystem::exists(dir / "OUT.BIN"));
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
        } else {
            ASSERT_EQ(status, 0) << console.err_text;
            EXPECT_NE(console.err_text.find("line 30: a copy of the line before it dropped"), std::string::npos)
                << console.err_text;
            EXPECT_NE(console.err_text.find("1000000 bytes"), std::string::npos) << console.err_text;
            EXPECT_TRUE(read_file(dir / "OUT.BIN") == std::string(bytes.begin(), bytes.end()));
        }
    }
}

}  // namespace
}  // namespace dezarple
