// The restored file on disk: its bytes, what it replaces and what it refuses.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>

#include "e2e.hpp"
#include "mapped_text_builder.hpp"

namespace dezarple::testing {
namespace {

namespace fs = std::filesystem;

const char E = static_cast<char>(simple_escape);

// Puts a carriage return before each line feed without looking at what precedes it, so text that
// already holds "\r\n" would come out as "\r\r\n".
std::string crlf(const std::string& text) {
    std::string out;
    for (const char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    return out;
}

// One run and what it must leave behind. An empty prepare or check is skipped. When restored is
// empty, absence is tested only for OUT.BIN in a case without a check, so any other such case has
// to look at the name in its own check.
struct RestoreCase {
    const char* label;
    std::string input;                              // IN.ASC
    // Called once IN.ASC is written, which lets a case make a hard link to it.
    std::function<void(const TempDir&)> prepare;    // before the run
    std::string out;                                // after the start-up text and "Opening IN.ASC\n"
    std::string err;
    int status;
    std::optional<std::string> restored;            // the restored file afterwards, or absent
    std::string restored_name = "OUT.BIN";
    std::function<void(const TempDir&)> check = {};  // more checks afterwards
};

// Line numbers in the expected messages count from the top of the input: the header takes nine
// lines, so the second data line is #11. Complaints about the input's text are expected in out,
// refusals to write the named file in err.
std::vector<RestoreCase> restore_cases() {
    const std::string header_text = header();
    const std::string w = "Writing OUT.BIN\n";
    // Given a check that fails, with 5 as the number the message shows. The text of this line is
    // still expected in the restored file, but that of the line after it is not, hence "line
    // oneline two".
    const std::string line2_bad = data_line("line two", 5);
    std::string three_lines = header_text + data_line("line one") + "\n" + line2_bad + "\n" + data_line("three") + "\n";
    // 76 characters, which the case follows directly with a second data_line and no line feed
    // between them, so both pieces stand on one line of the input.
    const std::string eighty(76, 'p');
    // In the first case three escape pairs give three bytes; the first is zero, so the expected
    // string needs its explicit length. The existing file of 100000 bytes is far longer than
    // "new", so any old bytes left at the end would show.
    return {
        {"escape codes", header_text + data_line(std::string{E, E, E, ' ', E, 'A'}) + "\n", {}, w, "", 0,
         std::string("\0~!", 3)},
        {"line ends and end of text as bytes", simple_file(std::string("\r\n\x1a\r\r\n", 6)), {}, w, "", 0,
         std::string("\r\n\x1a\r\r\n", 6)},
        {"crlf input", crlf(simple_file("crlf\n")), {}, w, "", 0, "crlf\n"},
        {"long line in pieces", header_text + data_line(eighty) + data_line("\x01") + "\n", {}, w, "", 0,
         eighty + "\x01"},
        {"last line without lf", header_text + data_line("end"), {}, w, "", 0, "end"},
        {"end of text then junk", simple_file("kept") + "\x1a" "junk\n\x01\x02", {}, w, "", 0, "kept"},
        {"no data lines", header_text, {}, w, "", 0, ""},
        {"wrong check on data line 2", three_lines, {},
         w + "Parity error (5) in line #11\n" + line2_bad + "\n", "", 1, "line oneline two"},
        {"bad escape keeps the bytes before it", header_text + data_line("ok") + "\n" + data_line(std::string("ab") + E) + "\n", {},
         w + "Bad escape code in line #11\n" + data_line(std::string("ab") + E) + "\n", "", 1, "okab"},
        {"larger existing file replaced", simple_file("new"),
         [](const TempDir& d) { write_file(d / "OUT.BIN", std::string(100000, 'o')); }, w, "", 0, "new"},
        {"header failure leaves an existing file alone", "title\n01/02/2000 03:04:06 OUT.BIN\n0001\n",
         [](const TempDir& d) { write_file(d / "OUT.BIN", "precious"); },
         w + "Parity error (1) in line #3\n0001\n", "", 1, "precious"},
#ifndef _WIN32
        // Windows' own tests make its links; it has no FIFO.
        {"symbolic link replaced, its target untouched", simple_file("fresh"),
         [](const TempDir& d) {
             // The link's text is relative and leads to this file, so writing through the link
             // instead of replacing it would change these bytes.
             write_file(d / "target", "target stays");
             fs::create_symlink("target", d / "OUT.BIN");
         },
         w, "", 0, "fresh", "OUT.BIN",
         [](const TempDir& d) {
             // Needed besides the general checks, because is_regular_file and read_file follow a
             // link and would accept one that was still there.
             EXPECT_FALSE(fs::is_symlink(d / "OUT.BIN"));
             EXPECT_EQ(read_file(d / "target"), "target stays");
         }},
        {"dangling symbolic link replaced", simple_file("fresh"),
         [](const TempDir& d) { fs::create_symlink("/nonexistent/elsewhere", d / "OUT.BIN"); }, w, "", 0,
         "fresh", "OUT.BIN", [](const TempDir& d) { EXPECT_FALSE(fs::is_symlink(d / "OUT.BIN")); }},
#endif
        {"directory of the stored name", simple_file("x"),
         [](const TempDir& d) { fs::create_directory(d / "OUT.BIN"); }, w, "OUT.BIN: Is a directory\n", 1,
         std::nullopt, "OUT.BIN", [](const TempDir& d) { EXPECT_TRUE(fs::is_directory(d / "OUT.BIN")); }},
#ifndef _WIN32
        {"fifo of the stored name", simple_file("x"),
         [](const TempDir& d) { ASSERT_EQ(mkfifo((d / "OUT.BIN").c_str(), 0600), 0); }, w,
         "OUT.BIN: Not a regular file\n", 1, std::nullopt, "OUT.BIN",
         [](const TempDir& d) { EXPECT_TRUE(fs::is_fifo(d / "OUT.BIN")); }},
#endif
        {"the input's own name", simple_file("x", "01/02/2000 03:04:06 IN.ASC"), {}, "Writing IN.ASC\n",
         "IN.ASC: Is the file being read\n", 1, simple_file("x", "01/02/2000 03:04:06 IN.ASC"), "IN.ASC"},
        {"a hard link to the input", simple_file("x", "01/02/2000 03:04:06 LINK.ASC"),
         [](const TempDir& d) { fs::create_hard_link(d / "IN.ASC", d / "LINK.ASC"); }, "Writing LINK.ASC\n",
         "LINK.ASC: Is the file being read\n", 1, simple_file("x", "01/02/2000 03:04:06 LINK.ASC"), "LINK.ASC"},
        {"directories in the stored name are dropped", simple_file("here", "01/02/2000 03:04:06 ../up\\C:\\x/LEAF"),
         [](const TempDir& d) { fs::create_directory(d / "sub"); }, "Writing LEAF\n", "", 0, "here", "LEAF",
         [](const TempDir& d) { EXPECT_FALSE(path_exists(d.path().parent_path() / "up")); }},
        {"stored name that is only a drive", simple_file("x", "01/02/2000 03:04:06 C:"), {},
         "Unsafe file name in line #2\n", "", 1, std::nullopt, "C:"},
    };
}

// Every case gets a new TempDir for each way of sharing, so nothing left by one run can affect the
// next.
TEST(Restore, WritesTheFileAsEachCaseExpects) {
    for (const Sharing& way : both_ways) {
        for (const auto& c : restore_cases()) {
            const std::string label = std::string(c.label) + ", " + way.name;
            TempDir dir;
            write_file(dir / "IN.ASC", c.input);
            if (c.prepare) c.prepare(dir);
            const SharedResult result = run_dezarple(way, dir, {"in"});
            // The last argument tells whether the input holds a raw 0x1a byte, as the case with
            // junk after the end of text does.
            EXPECT_TRUE(decoded_as_asked(way, result.started, c.input.find('\x1a') != std::string::npos)) << label;
            EXPECT_EQ(result.status, c.status) << label;
            EXPECT_EQ(after_startup(result.out), "Opening IN.ASC\n" + c.out) << label;
            EXPECT_EQ(result.err, c.err) << label;
            const fs::path restored = dir / c.restored_name;
            if (c.restored) {
                // Asserted because the bytes are read next. A failure here ends the whole test,
                // and the remaining cases do not run.
                ASSERT_TRUE(fs::is_regular_file(restored)) << label;
                EXPECT_EQ(read_file(restored), *c.restored) << label;
            } else if (c.restored_name == "OUT.BIN" && !c.check) {
                // Cases with their own check are left out, since a directory or FIFO refused as a
                // target must still be under the name.
                EXPECT_FALSE(path_exists(restored)) << label;
            }
            if (c.check) c.check(dir);
        }
    }
}

// A file of the stored name with another hard link outside the directory,
// as in a snapshot tree or a linked backup: the name is given a new file,
// and the other name keeps its bytes and time whether the run succeeds or not.
TEST(Restore, AHardLinkedFileIsReplacedAndItsOtherNameKept) {
    struct Case {
        const char* label;
        std::string input;
        int status;
        std::string restored;
    };
    const std::string line2_bad = data_line("line two", 5);
    const Case cases[] = {
        {"a run that succeeds", simple_file("fresh"), 0, "fresh"},
        {"a run that fails on a data line",
         header() + data_line("line one") + "\n" + line2_bad + "\n" + data_line("three") + "\n", 1,
         "line oneline two"},
    };
    // A moment in 2001, far from the time of any run, so that a write to the shared file would
    // show in its time.
    constexpr long long old_time = 1000000000;
    for (const Sharing& way : both_ways) {
        for (const auto& c : cases) {
            const std::string label = std::string(c.label) + ", " + way.name;
            TempDir elsewhere;
            TempDir dir;
            // Hard links cannot cross file systems, so both temporary directories must lie on the
            // same one.
            const fs::path outside = elsewhere / "snapshot";
            write_file(outside, "outside stays");
#ifdef _WIN32
            const HANDLE file = ::CreateFileW(outside.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(file, INVALID_HANDLE_VALUE);
            // The reverse of the conversion in mtime_of: 1000000000 seconds become
            // 126444736000000000 ticks.
            const auto ticks = static_cast<unsigned long long>(old_time * 10'000'000LL + 116'444'736'000'000'000LL);
            // FILETIME holds the low half first; the first cast keeps just the lower 32 bits.
            const FILETIME time{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
            EXPECT_TRUE(::SetFileTime(file, nullptr, &time, &time));
            ::CloseHandle(file);
#else
            // Access time first, then modification time, which is the one compared afterwards.
            const struct timespec times[2] = {{old_time, 0}, {old_time, 0}};
            ASSERT_EQ(::utimensat(AT_FDCWD, outside.c_str(), times, 0), 0);
#endif
            // From here both names share one file with a link count of 2. The time is set
            // beforehand and linking does not change it.
            fs::create_hard_link(outside, dir / "OUT.BIN");
            write_file(dir / "IN.ASC", c.input);

            const SharedResult result = run_dezarple(way, dir, {"in"});
            EXPECT_TRUE(decoded_as_asked(way, result.started)) << label;
            EXPECT_EQ(result.status, c.status) << label;
            // Empty for the failing case too, as a bad data line is reported in out.
            EXPECT_EQ(result.err, "") << label;
            EXPECT_EQ(read_file(dir / "OUT.BIN"), c.restored) << label;
            EXPECT_EQ(read_file(outside), "outside stays") << label;
            EXPECT_EQ(mtime_of(outside), old_time) << label;
            // Truncating and rewriting the file in place would leave the count at 2.
            EXPECT_EQ(fs::hard_link_count(outside), 1u) << label << ": the stored name holds a new file";
        }
    }
}

TEST(Restore, AFailedWriteIsReportedAndKeepsWhatWasWritten) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no limit on a file's size to stage a failed write with";
#endif
    for (const Sharing& way : both_ways) {
        TempDir dir;
        const std::string content(5000, 'w');
        write_file(dir / "IN.ASC", simple_file(content));
        ProcessOptions options;
        // Smaller than the 5000 bytes to be restored, so the write fails partway through the
        // content.
        options.file_size_limit = 1000;
        const SharedResult result = run_dezarple(way, dir, {"in"}, options);
        EXPECT_TRUE(decoded_as_asked(way, result.started));
        EXPECT_EQ(result.status, 1) << way.name;
        EXPECT_EQ(after_startup(result.out), "Opening IN.ASC\nWriting OUT.BIN\n") << way.name;
        EXPECT_EQ(result.err, "OUT.BIN: File too large\n") << way.name;
        // The partial file is not removed: exactly the bytes that fit under the limit remain.
        EXPECT_EQ(read_file(dir / "OUT.BIN"), content.substr(0, 1000)) << way.name;
    }
}

TEST(Restore, AnUnwritableDirectoryIsReported) {
#ifdef _WIN32
    GTEST_SKIP() << "a directory's mode does not stop writing on Windows";
#else
    // Root may create files in a directory whatever its mode, so the expected error would not
    // appear.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop root";
#endif
    for (const Sharing& way : both_ways) {
        TempDir dir;
        write_file(dir / "IN.ASC", simple_file("x"));
        // Reading and searching stay allowed, so IN.ASC can still be opened and only creating
        // OUT.BIN fails. The input has to be written before this.
        fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
        const SharedResult result = run_dezarple(way, dir, {"in"});
        // Given back before the checks, so the directory's contents can be deleted again however
        // those turn out.
        fs::permissions(dir.path(), fs::perms::owner_all);
        EXPECT_EQ(result.status, 1) << way.name;
        EXPECT_EQ(result.err, "OUT.BIN: Permission denied\n") << way.name;
    }
}

}  // namespace
}  // namespace dezarple::testing
