// Memory stays the same whatever the input's size: gigabytes of data lines
// through a named pipe, one line of many megabytes without a line end, a
// stamp line that never ends, random bytes. The peak resident size of the
// built program alone is read from its rusage and held under a fixed bound.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "fault_support.hpp"
#include "mapped_text_builder.hpp"

namespace dezarple::testing {
namespace {

namespace fs = std::filesystem;

constexpr bool sanitized = address_sanitized || thread_sanitized;

#if defined(NDEBUG)
constexpr bool optimised = true;
#else
constexpr bool optimised = false;
#endif

constexpr std::uint64_t MiB = 1 << 20;
// Sized so that each case takes seconds: an optimised build reads gigabytes,
// one under the sanitizers a gigabyte, a debug build a few hundred megabytes.
constexpr std::uint64_t stream_bytes = !optimised ? 192 * MiB : sanitized ? 1024 * MiB : 3072 * MiB;
constexpr std::uint64_t long_line_bytes = optimised ? 256 * MiB : 32 * MiB;
constexpr std::uint64_t random_bytes = 16 * MiB;

// The bound on the program's peak resident size. Under AddressSanitizer its
// shadow memory and runtime come on top, so there the bound is what a tiny
// input needs plus the same margin.
constexpr long bound_kib = 8 * 1024;

// Writes `head`, then `block` `repeats` times, into the named pipe at
// `path`, from a thread of its own, until all is out or the reader goes.
class PipeFeeder {
public:
    PipeFeeder(fs::path path, std::string head, std::string block, std::uint64_t repeats)
        : path_(std::move(path)), head_(std::move(head)), block_(std::move(block)), repeats_(repeats) {
        std::signal(SIGPIPE, SIG_IGN);  // a reader that stops early shows as EPIPE
        thread_ = std::thread([this] { feed(); });
    }
    ~PipeFeeder() { finish(); }
    PipeFeeder(const PipeFeeder&) = delete;
    PipeFeeder& operator=(const PipeFeeder&) = delete;

    // Called once the reader has ended; returns the bytes that went in.
    std::uint64_t finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return written_;
    }

private:
    void feed() {
        // Not blocking in open, so that a reader that never comes cannot hang the test.
        int fd = -1;
        while ((fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0) {
            if (errno != ENXIO || stop_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
        if (put(fd, head_)) {
            for (std::uint64_t i = 0; i < repeats_ && put(fd, block_); ++i) {
            }
        }
        ::close(fd);
    }

    bool put(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd, bytes.data(), bytes.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            bytes.remove_prefix(static_cast<std::size_t>(n));
            written_ += static_cast<std::uint64_t>(n);
        }
        return true;
    }

    fs::path path_;
    std::string head_;
    std::string block_;
    std::uint64_t repeats_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> written_{0};
    std::thread thread_;
};

struct Measured {
    ProcessResult result;
    long peak_kib = -1;
};

// Runs the program on IN.ASC in `dir` through the probe that reads its peak.
Measured run_measured(const TempDir& dir) {
    const fs::path report = dir / ".peak";
    Measured measured;
    ProcessOptions options;
    options.directory = dir.path();
    measured.result = run_process(DEZARPLE_PEAK_MEMORY_PROBE, {report.string(), DEZARPLE_PROGRAM, "in"}, options);
    std::error_code ignored;
    if (fs::exists(report)) {
        measured.peak_kib = std::stol(read_file(report));
        fs::remove(report, ignored);
    }
    return measured;
}

long allowed_peak_kib() {
    if (!sanitized) return bound_kib;
    static const long allowed = [] {
        TempDir dir;
        write_file(dir / "IN.ASC", simple_file("tiny"));
        const long baseline = run_measured(dir).peak_kib;
        std::cout << "peak of a tiny input under the sanitizer: " << baseline << " KiB\n";
        return baseline + bound_kib;
    }();
    return allowed;
}

void expect_bounded(const Measured& measured, const char* what) {
    std::cout << what << ": peak resident size " << measured.peak_kib << " KiB\n";
    EXPECT_GT(measured.peak_kib, 0) << what;
    EXPECT_LE(measured.peak_kib, allowed_peak_kib()) << what;
}

// Data lines, about `size` bytes of them; what they carry is added to `bytes`.
std::string data_lines(std::size_t size, std::uint32_t seed, std::string& bytes) {
    std::string lines;
    while (lines.size() < size) {
        const std::string chunk = pseudo_random_bytes(4096, seed++);
        for (const auto& payload : simple_payloads(chunk)) lines += data_line(payload) + "\n";
        bytes += chunk;
    }
    return lines;
}

// Whether the file holds `bytes` at `offset`.
bool holds_at(const fs::path& path, std::uint64_t offset, const std::string& bytes) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string got(bytes.size(), '\0');
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    return in && got == bytes;
}

TEST(Bounds, GigabytesOfDataThroughAPipe) {
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "IN.ASC").c_str(), 0600), 0);
    std::string block_bytes;
    const std::string block = data_lines(MiB, 1, block_bytes);
    const std::uint64_t repeats = stream_bytes / block.size();
    PipeFeeder feeder(dir / "IN.ASC", header(), block, repeats);
    const Measured measured = run_measured(dir);
    const std::uint64_t fed = feeder.finish();

    EXPECT_EQ(measured.result.status, 0) << measured.result.out << measured.result.err;
    EXPECT_EQ(fed, header().size() + repeats * block.size());
    const std::uint64_t size = repeats * block_bytes.size();
    EXPECT_EQ(fs::file_size(dir / "OUT.BIN"), size);
    EXPECT_TRUE(holds_at(dir / "OUT.BIN", 0, block_bytes));
    EXPECT_TRUE(holds_at(dir / "OUT.BIN", size - block_bytes.size(), block_bytes));
    expect_bounded(measured, "gigabytes through a pipe");
}

TEST(Bounds, OneDataLineOfManyMegabytesWithoutALineEnd) {
    // Pieces of 80 characters, each a line with its own check, none with a line feed.
    std::string piece_payload;
    for (int i = 0; i < 76; ++i) piece_payload += static_cast<char>('!' + (i * 7) % 90);
    const std::string piece = data_line(piece_payload);
    ASSERT_EQ(piece.size(), 80u);
    std::string block;
    for (int i = 0; i < 13107; ++i) block += piece;
    const std::uint64_t repeats = long_line_bytes / block.size();

    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "IN.ASC").c_str(), 0600), 0);
    PipeFeeder feeder(dir / "IN.ASC", header(), block, repeats);
    const Measured measured = run_measured(dir);
    feeder.finish();

    EXPECT_EQ(measured.result.status, 0) << measured.result.out << measured.result.err;
    EXPECT_EQ(fs::file_size(dir / "OUT.BIN"), repeats * 13107 * 76);
    expect_bounded(measured, "one long line");
}

// The same from a regular file, which threads may share: the stretches
// inside the long line have no lines of their own, and the restore must
// still go on past it.
TEST(Bounds, ALongLineInARegularFileIsReadOnPastIt) {
    std::string piece_payload;
    for (int i = 0; i < 76; ++i) piece_payload += static_cast<char>('A' + i % 26);
    const std::string piece = data_line(piece_payload);
    std::string file = header();
    std::string bytes;
    for (int i = 0; i < 50000; ++i) {
        file += piece;
        bytes += piece_payload;
    }
    file += data_lines(MiB, 3, bytes);

    for (const Sharing& way : both_ways) {
        TempDir dir;
        write_file(dir / "IN.ASC", file);
        ProcessOptions options;
        options.timeout_seconds = 120;
        const SharedResult result = run_program(way, dir.path(), {"in"}, options);
        EXPECT_TRUE(decoded_as_asked(way, result.started));
        EXPECT_EQ(result.status, 0) << way.name << ": " << result.out << result.err;
        EXPECT_TRUE(read_file(dir / "OUT.BIN") == bytes) << way.name;
    }
}

TEST(Bounds, AStampLineThatNeverEnds) {
    std::string block;
    for (int i = 0; i < 4096; ++i) block += i % 3 ? ' ' : '\t';
    TempDir dir;
    ASSERT_EQ(::mkfifo((dir / "IN.ASC").c_str(), 0600), 0);
    PipeFeeder feeder(dir / "IN.ASC", "title\n01/02/2000 03:04:06", block, long_line_bytes / block.size());
    const Measured measured = run_measured(dir);
    feeder.finish();

    EXPECT_EQ(measured.result.status, 1);
    EXPECT_EQ(after_startup(measured.result.out), "Opening IN.ASC\nUnexpected end of file in line #2\n");
    EXPECT_EQ(listing(dir.path()).size(), 1u);
    expect_bounded(measured, "a stamp line that never ends");
}

TEST(Bounds, RandomBytes) {
    struct Case {
        const char* label;
        std::string head;
    };
    for (const auto& c : {Case{"random bytes", ""}, Case{"random bytes after a valid header", header()}}) {
        TempDir dir;
        write_file(dir / "IN.ASC", c.head + pseudo_random_bytes(random_bytes, 11));
        const Measured measured = run_measured(dir);
        EXPECT_EQ(measured.result.status, 1) << c.label;
        EXPECT_NE(measured.result.out.find(" in line #"), std::string::npos) << c.label << measured.result.out;
        EXPECT_EQ(measured.result.err, "") << c.label;
        expect_bounded(measured, c.label);
    }
}

}  // namespace
}  // namespace dezarple::testing
