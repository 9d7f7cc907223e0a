// Both built programs: zarple writes the mapped-text file, dezarple restores
// it with the stored name and a date rounded down to the even second.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <ctime>

#include "process.hpp"
#include "zarple_check.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

// Runs zarple with dir as its current directory, so tests pass bare file names. Any directory
// already set in options is overwritten; the other settings, such as standard input, are kept.
ProcessResult zarple(const TempDir& dir, const std::vector<std::string>& arguments,
                     ProcessOptions options = {}) {
    options.directory = dir.path();
    return run_process(ZARPLE_PROGRAM, arguments, options);
}

ProcessResult dezarple(const TempDir& dir, const std::string& name) {
    ProcessOptions options;
    options.directory = dir.path();
    return run_process(DEZARPLE_PROGRAM, {name}, options);
}

// Built from the iterator range, so zero bytes are kept and do not end the string.
std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Looks at the name itself without following a link, so a dangling link counts as present. An
// error other than "not found" also counts as present, which makes a check for absence fail
// instead of passing by accident.
bool present(const std::filesystem::path& path) {
    std::error_code ignored;
    return std::filesystem::symlink_status(path, ignored).type() != std::filesystem::file_type::not_found;
}

#ifdef _WIN32
// FILETIME counts 100-nanosecond ticks from 1601; this is the number of them up to the start of
// 1970.
constexpr long long ticks_to_1970 = 116'444'736'000'000'000LL;

// The ASSERT macros return from this helper alone, so the calling test goes on after a failure
// here.
void set_mtime(const std::filesystem::path& path, std::time_t seconds) {
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const auto ticks = static_cast<unsigned long long>(seconds * 10'000'000LL + ticks_to_1970);
    const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    // The null pointer leaves the creation time as it is; the access and write times are both set.
    EXPECT_TRUE(::SetFileTime(file, nullptr, &time, &time));
    ::CloseHandle(file);
}

std::time_t mtime(const std::filesystem::path& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    // The high half is widened to 64 bits before the shift, since shifting a 32-bit DWORD by 32 is
    // undefined.
    const auto ticks = static_cast<long long>((static_cast<unsigned long long>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                                              data.ftLastWriteTime.dwLowDateTime);
    return static_cast<std::time_t>((ticks - ticks_to_1970) / 10'000'000LL);
}
#else
void set_mtime(const std::filesystem::path& path, std::time_t seconds) {
    // The first entry is the access time and the second the modification time, both with zero
    // nanoseconds.
    const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::time_t mtime(const std::filesystem::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mtim.tv_sec : -1;
}
#endif

constexpr std::time_t odd_second = 981'173'107;  // 2001-02-03 04:05:07 UTC

TEST(ZarpleCli, RoundTripThroughBothPrograms) {
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"empty", {}},
        {"every byte value", every_byte_value()},
        {"text", sample_text(2000)},
        {"random", random_bytes(300'000, 11)},
        {"skewed runs", skewed_runs(100'000, 4, 30)},
        {"runs of 37 of the one byte that can be the escape",
         full_runs_source(0xC5, {{0, 0xFE}, {full_runs_prefix(), 0x7F}, {full_runs_rest_size(0xC5), 0xFE}})},
    };
    for (const auto& [label, bytes] : inputs) {
        SCOPED_TRACE(label);
        TempDir source_dir, restore_dir;
        write_file(source_dir / "SRC.BIN", text_of(bytes));
        set_mtime(source_dir / "SRC.BIN", odd_second);

        const ProcessResult made = zarple(source_dir, {"SRC.BIN"});
        ASSERT_EQ(made.status, 0) << made.err;
        EXPECT_EQ(made.out, "");
        EXPECT_EQ(made.err, "");
        const std::string file = read_file(source_dir / "SRC.ASC");
        EXPECT_EQ(rule_breaks(file), std::vector<std::string>{});
        EXPECT_EQ(file.substr(file.find('\n') + 1, 28), "02/03/2001 04:05:07 SRC.BIN\n");

        write_file(restore_dir / "SRC.ASC", file);
        const ProcessResult restored = dezarple(restore_dir, "SRC.ASC");
        ASSERT_EQ(restored.status, 0) << restored.out << restored.err;
        EXPECT_TRUE(read_file(restore_dir / "SRC.BIN") == text_of(bytes));
        EXPECT_EQ(mtime(restore_dir / "SRC.BIN"), odd_second - 1);
    }
}

// Each level's kernels restore the same bytes; a level this processor lacks
// runs the best below it.
TEST(ZarpleCli, EveryVectorLevelRestoresTheSameBytes) {
    const std::vector<std::pair<std::string, Bytes>> inputs = {
        {"random", random_bytes(300'000, 12)},
        {"text", sample_text(3000)},
    };
    for (const auto& [label, bytes] : inputs) {
        TempDir dir;
        write_file(dir / "SRC.BIN", text_of(bytes));
        ASSERT_EQ(zarple(dir, {"SRC.BIN"}).status, 0);
        for (const std::string level : {"portable", "sse2", "avx2"}) {
            SCOPED_TRACE(label + " at " + level);
            const ProcessResult restored = zarple(dir, {"-d", "-c", "-T", "1", "--vector=" + level, "SRC.ASC"});
            ASSERT_EQ(restored.status, 0) << restored.err;
            EXPECT_TRUE(restored.out == text_of(bytes));
            const ProcessResult tested = zarple(dir, {"-t", "--vector", level, "SRC.ASC"});
            EXPECT_EQ(tested.status, 0) << tested.err;
        }
    }
}

TEST(ZarpleCli, StreamedFileEqualsTheInMemoryOne) {
    // Both passes over a file, standard input kept in a temporary file, and
    // standard output: each gives exactly what the in-memory encoder gives.
    const Bytes bytes = skewed_runs(200'000, 17, 25);
    EncodeSettings settings = settings_for("NAMED.DAT");
    const std::string expected = encode_mapped_text(bytes, settings);
    const std::string date = "07/14/2003 15:09:27";

    TempDir dir;
    write_file(dir / "in.bin", text_of(bytes));
    const ProcessResult named = zarple(dir, {"--name", "NAMED.DAT", "--date", date, "-o", "out.txt", "in.bin"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_EQ(named.out, "");
    EXPECT_TRUE(read_file(dir / "out.txt") == expected);

    ProcessOptions piped;
    piped.standard_input = text_of(bytes);
    const ProcessResult from_pipe = zarple(dir, {"--name=NAMED.DAT", "--date=" + date, "-C", ".", "-"}, piped);
    ASSERT_EQ(from_pipe.status, 0) << from_pipe.err;
    EXPECT_EQ(from_pipe.out, "");
    EXPECT_TRUE(read_file(dir / "NAMED.ASC") == expected);

    const ProcessResult filtered = zarple(dir, {"--name=NAMED.DAT", "--date=" + date}, piped);
    ASSERT_EQ(filtered.status, 0) << filtered.err;
    EXPECT_TRUE(filtered.out == expected);

    const ProcessResult to_stdout = zarple(dir, {"--name", "NAMED.DAT", "--date", date, "-o", "-", "in.bin"});
    ASSERT_EQ(to_stdout.status, 0) << to_stdout.err;
    EXPECT_TRUE(to_stdout.out == expected);
    EXPECT_EQ(to_stdout.err, "");
}

TEST(ZarpleCli, EightBitWritesTheFixturesAndTheDefaultIsPrintable) {
    // The fixtures are what zarple wrote before printable codes became the
    // default; the default now gives what the in-memory encoder gives.
    const std::filesystem::path fixtures = std::filesystem::path(DEZARPLE_SOURCE_DIR) / "tests/zarple/fixtures";
    const std::string date = "07/14/2003 15:09:27";
    for (const std::string name : {"hello.txt", "prose.txt", "accents.txt", "settings.cpp", "bytes.bin", "empty"}) {
        SCOPED_TRACE(name);
        TempDir dir;
        const std::string source = read_file(fixtures / name);
        write_file(dir / name, source);
        const ProcessResult eight = zarple(dir, {"--8bit", "--date", date, "-o", "8.ASC", name});
        ASSERT_EQ(eight.status, 0) << eight.err;
        const std::string file = read_file(dir / "8.ASC");
        EXPECT_TRUE(with_old_title(file) == read_file(fixtures / (name.substr(0, name.find('.')) + ".ASC")));
        EXPECT_TRUE(records(file, bytes_of(source)));
        const ProcessResult seven = zarple(dir, {"--date", date, "-o", "7.ASC", name});
        ASSERT_EQ(seven.status, 0) << seven.err;
        EXPECT_TRUE(read_file(dir / "7.ASC") == encode_mapped_text(bytes_of(source), settings_for(name)));
    }
}

TEST(ZarpleCli, Refusals) {
    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::string long_name(144, 'n');
    const std::vector<Case> cases = {
        {{"missing.bin"}, "zarple: missing.bin: No such file or directory\n"},
        {{"sub"}, "zarple: sub: Is a directory\n"},
        {{"my file"},
         "zarple: my file: cannot be restored under this name: the stored name holds white space; "
         "give another with --name\n"},
        {{"--name", "a/b", "ok.bin"},
         "zarple: a/b: cannot be restored under this name: the stored name holds a directory separator\n"},
        {{"--name", long_name, "ok.bin"},
         "zarple: " + long_name + ": cannot be restored under this name: the stored name is longer "
                                  "than 143 bytes\n"},
        {{"--name", "..", "ok.bin"},
         "zarple: ..: cannot be restored under this name: the stored name is \".\" or \"..\"\n"},
        {{"SELF.ASC"}, "zarple: SELF.ASC: is the file being mapped; name another output with -o\n"},
        {{"-o", "ok.bin", "ok.bin"}, "zarple: ok.bin: is the file being mapped; name another output with -o\n"},
        {{"-o", "sub", "ok.bin"}, "zarple: sub: Is a directory\n"},
        {{"old.bin"},
         "zarple: old.bin: its date (12/31/1979 23:59:59) lies outside the years 1980 to 2107; give one "
         "with --date\n"},
        {{"-"}, "zarple: standard input: mapping it needs the name to restore it under; give one with --name NAME\n"},
        {{"runs.bin"},
         "zarple: runs.bin: cannot be mapped with every line ending in a non-blank: all 256 byte values occur, "
         "and each one that could be the escape character ends the file, runs longer than 37, or runs 37 times "
         "before a byte that would have no one-character code but the blank\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        TempDir dir;
        std::filesystem::create_directory(dir / "sub");
        write_file(dir / "my file", "x");
        write_file(dir / "ok.bin", "x");
        write_file(dir / "SELF.ASC", "x");
        write_file(dir / "old.bin", "x");
        // Its one run of 37 of the only byte that could be the escape comes
        // before the rarest byte, which has a code of two.
        const std::size_t after_run = full_runs_prefix() + 37;
        const Bytes runs = full_runs_source(0xC5, {{full_runs_prefix(), std::nullopt}});
        ASSERT_EQ(runs[after_run], 0x00);
        write_file(dir / "runs.bin", text_of(runs));
        set_mtime(dir / "old.bin", 315'532'799);  // 1979-12-31 23:59:59 UTC
        const ProcessResult result = zarple(dir, c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(read_file(dir / "ok.bin"), "x");
        EXPECT_EQ(read_file(dir / "SELF.ASC"), "x");
        EXPECT_FALSE(present(dir / "ok.ASC") || present(dir / "my file.ASC") || present(dir / "old.ASC") ||
                     present(dir / "runs.ASC"));
    }
}

#ifndef _WIN32
// Names are bytes here: one that reads as UTF-8 is marked as such in the
// title's record, any other is not, and either restores under its bytes.
TEST(ZarpleCli, AUtf8NameIsMarkedAndEveryNameRestoresUnderItsBytes) {
    struct Case {
        std::string file;
        std::vector<std::string> options;
        std::string stored;
        bool marked;
    };
    const std::vector<Case> cases = {
        {"R\xC3\xA9sum\xC3\xA9.txt", {}, "R\xC3\xA9sum\xC3\xA9.txt", true},
        {"\xD0\x96\xD1\x83\xD0\xBA.txt", {}, "\xD0\x96\xD1\x83\xD0\xBA.txt", true},
        {"plain.txt", {}, "plain.txt", false},
        {"R\x82sum\x82.txt", {}, "R\x82sum\x82.txt", false},
        {"in.bin", {"--name", "\xC3\xA9t\xC3\xA9.txt"}, "\xC3\xA9t\xC3\xA9.txt", true},
        {"in.bin", {"--name", "R\xE9sum\xE9.txt"}, "R\xE9sum\xE9.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir dir, restored;
        write_file(dir / c.file, "data\n");
        std::vector<std::string> arguments = c.options;
        for (const std::string& more : {std::string("--date"), std::string("07/14/2003 15:09:27"), std::string("-o"),
                                        std::string("out.ASC"), c.file}) {
            arguments.push_back(more);
        }
        const ProcessResult made = zarple(dir, arguments);
        ASSERT_EQ(made.status, 0) << made.err;
        const std::string file = read_file(dir / "out.ASC");
        EncodeSettings settings = settings_for(c.stored);
        settings.utf8_name = c.marked;
        EXPECT_TRUE(file == encode_mapped_text(bytes_of("data\n"), settings)) << file.substr(0, file.find('\n'));
        EXPECT_EQ(file.substr(0, file.find('\n')).ends_with(" name=UTF-8}"), c.marked);

        write_file(restored / "out.ASC", file);
        const ProcessResult back = zarple(restored, {"-d", "out.ASC"});
        ASSERT_EQ(back.status, 0) << back.err;
        EXPECT_EQ(read_file(restored / c.stored), "data\n");
    }
}

// What zarple.exe made from a file that Windows names in characters
// outside code page 437 is restored here under that name in UTF-8.
TEST(ZarpleCli, AFileMappedOnWindowsRestoresUnderItsUtf8Name) {
    const std::filesystem::path fixtures = std::filesystem::path(DEZARPLE_SOURCE_DIR) / "tests/zarple/fixtures";
    TempDir dir;
    write_file(dir / "windows.ASC", read_file(fixtures / "windows.ASC"));
    const ProcessResult restored = zarple(dir, {"-d", "windows.ASC"});
    ASSERT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(read_file(dir / "R\xC3\xA9sum\xC3\xA9-\xD0\x96\xD1\x83\xD0\xBA.txt"), read_file(fixtures / "hello.txt"));
}
#endif

TEST(ZarpleCli, DateGivenForAnOldFile) {
    TempDir dir;
    write_file(dir / "old.bin", "x");
    // The file's own date, 1970, lies outside the accepted years, so success shows that --date
    // takes its place.
    set_mtime(dir / "old.bin", 0);
    const ProcessResult result = zarple(dir, {"--date", "12/31/1980 23:59:59", "old.bin"});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string file = read_file(dir / "old.ASC");
    EXPECT_EQ(file.substr(file.find('\n') + 1, 28), "12/31/1980 23:59:59 old.bin\n");
}

TEST(ZarpleCli, UsageAndHelp) {
    TempDir dir;
    const ProcessResult help = zarple(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: zarple [OPTION]... [FILE]...\n", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("Exit status: 0 when every FILE was done; 1 when an error occurred; 2 when"),
              std::string::npos);
    EXPECT_EQ(help.err, "");
    const ProcessResult version = zarple(dir, {"-V"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("zarple ", 0), 0u);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-o", "x", "a", "b"}, {"--bogus", "a"}, {"--date", "2000-01-01", "a"}, {"-dz"},
          {"-d", "--vector=avx512", "a"}}) {
        const ProcessResult usage = zarple(dir, arguments);
        EXPECT_EQ(usage.status, 1);
        EXPECT_EQ(usage.out, "");
        EXPECT_NE(usage.err.find("\nTry 'zarple --help' for more.\n"), std::string::npos) << usage.err;
    }
}

TEST(ZarpleCli, FailedWriteLeavesNoOutput) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on a file's size to stage a failed write with";
#endif
    TempDir dir;
    write_file(dir / "BIG.BIN", text_of(random_bytes(100'000, 2)));
    ProcessOptions limited;
    // Random bytes take at least one character each, so the output must pass this limit partway.
    // The expected message needs the write to fail with EFBIG; the default action of SIGXFSZ would
    // end the process first.
    limited.file_size_limit = 50'000;
    const ProcessResult result = zarple(dir, {"BIG.BIN"}, limited);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zarple: BIG.ASC: File too large\n");
    // By the time the write fails part of BIG.ASC exists, so its absence shows that zarple removed
    // it.
    EXPECT_FALSE(present(dir / "BIG.ASC"));
}

TEST(ZarpleCli, MemoryStaysFlatAsTheSourceGrows) {
    // Two passes over the file and a bounded buffer: a source 32 times larger
    // needs no more memory, from a file or from a pipe. The test process
    // holds the same data at every start, since its pages count until the
    // program is loaded.
#ifdef _WIN32
    GTEST_SKIP() << "the peak memory of a child is not measured on Windows";
#endif
    TempDir dir;
    ProcessOptions piped;
    // 8 MiB is 32 times the 256 KiB cut from its start for the small source.
    piped.standard_input = text_of(random_bytes(8 * 1024 * 1024, 7));
    write_file(dir / "small.bin", piped.standard_input.substr(0, 256 * 1024));
    write_file(dir / "large.bin", piped.standard_input);
    const ProcessResult small = zarple(dir, {"--name", "S.BIN", "-"}, [&] {
        ProcessOptions options;
        options.standard_input = piped.standard_input.substr(0, 256 * 1024);
        return options;
    }());
    const ProcessResult a = zarple(dir, {"small.bin"});
    const ProcessResult b = zarple(dir, {"large.bin"});
    // The data is moved only in this last run. Moving it earlier would leave the test process
    // smaller for the later starts and skew their figures.
    const ProcessResult c = zarple(dir, {"--name", "P.BIN", "-"}, std::move(piped));
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_EQ(a.status, 0) << a.err;
    ASSERT_EQ(b.status, 0) << b.err;
    ASSERT_EQ(c.status, 0) << c.err;
    // ru_maxrss is in KiB on Linux, so the allowance is 4 MiB. The sources differ by 7.75 MiB, so
    // holding the whole input in memory would exceed it. File is compared with file and pipe with
    // pipe.
    EXPECT_LT(b.usage.ru_maxrss - a.usage.ru_maxrss, 4 * 1024) << "KiB";
    EXPECT_LT(c.usage.ru_maxrss - small.usage.ru_maxrss, 4 * 1024) << "KiB";
}

}  // namespace
}  // namespace dezarple
