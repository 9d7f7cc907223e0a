// The progress line: on a terminal's error stream, for a file that takes a
// second or more, redrawn a few times a second and wiped at the end; never
// on a pipe, never with -q, never for a quick file.
#include <gtest/gtest.h>

#include <algorithm>

#include "face_support.hpp"
#include "format/display.hpp"
#include "terminal_run.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;
using namespace std::chrono_literals;

std::string restorable(std::size_t lines) {
    return lines_file(letter_lines(lines), "OUT.BIN");
}

TEST(ZarpleProgress, ShownOnATerminalForASlowInputAndWipedAtTheEnd) {
    TempDir dir;
    const std::string input = restorable(4000);  // some 280 KB, fed over about 2.5 seconds
    const TerminalRun run = run_on_terminal(ZARPLE_PROGRAM, {"-dc", "-"}, dir.path().string(), input, 25, 100ms);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == joined(letter_lines(4000)));
    // Each drawing starts with a carriage return and names the input, the
    // bytes done and the rate; no escape sequence is used.
    const std::string& shown = run.terminal;
    ASSERT_NE(shown.find("\rzarple: standard input: "), std::string::npos) << shown;
    EXPECT_NE(shown.find("/s"), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    EXPECT_EQ(shown.find('\n'), std::string::npos);
    // A few times a second at most, over some 2.5 seconds: far fewer than
    // the 25 pieces, let alone the blocks read.
    const auto redraws = std::count(shown.begin(), shown.end(), '\r');
    EXPECT_LE(redraws, 2 * 12 + 2) << shown;
    // Wiped: the last thing shown is a line of blanks between carriage returns.
    const std::size_t last = shown.find_last_of('\r', shown.size() - 2);
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(shown.back(), '\r');
    EXPECT_EQ(shown.find_first_not_of(' ', last + 1), shown.size() - 1) << shown;
}

TEST(ZarpleProgress, AFileShowsItsShareOfTheTotal) {
    TempDir dir;
    // Far more than the output's buffers hold, so that the restore still
    // has input to read once the slow reader lets it go on.
    write_file(dir / "IN.ASC", restorable(20000));
    // A regular file's size is known; a reader of standard output that
    // waits before it reads makes the restore take long enough.
    const TerminalRun run =
        run_on_terminal("/bin/sh", {"-c", std::string(ZARPLE_PROGRAM) + " -dc IN.ASC | { sleep 1.5; cat; }"},
                        dir.path().string(), "", 1, 0ms);
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.out == joined(letter_lines(20000)));
    EXPECT_NE(run.terminal.find("\rzarple: IN.ASC: "), std::string::npos) << run.terminal;
    EXPECT_NE(run.terminal.find(" of 1.2 MiB"), std::string::npos) << run.terminal;
    EXPECT_NE(run.terminal.find("%), "), std::string::npos) << run.terminal;
}

// A name is cut between characters, to 40 columns, and the line is wiped a
// blank a column: a terminal shows "é" in one column from two bytes.
TEST(ZarpleProgress, ALongNameIsCutAndWipedByColumnsNotBytes) {
    TempDir dir;
    std::string name;
    for (int i = 0; i < 45; ++i) name += "\xC3\xA9";
    write_file(dir / (name + ".ASC"), restorable(20000));
    const TerminalRun run = run_on_terminal(
        "/bin/sh", {"-c", std::string(ZARPLE_PROGRAM) + " -dc " + name + ".ASC | { sleep 1.5; cat; }"},
        dir.path().string(), "", 1, 0ms);
    EXPECT_EQ(run.status, 0);
    const std::string& shown = run.terminal;
    ASSERT_NE(shown.find("\rzarple: " + name.substr(0, 80) + "...: "), std::string::npos) << shown;
    // The wipe at the end covers the last line drawn, column for column.
    ASSERT_GE(shown.size(), 2u);
    const std::size_t wipe = shown.find_last_of('\r', shown.size() - 2);
    const std::size_t drawn = shown.find_last_of('\r', wipe - 1);
    ASSERT_NE(drawn, std::string::npos) << shown;
    std::string last = shown.substr(drawn + 1, wipe - drawn - 1);
    last.erase(last.find_last_not_of(' ') + 1);
    EXPECT_EQ(shown.size() - wipe - 2, display_width(last)) << shown;
}

// Mapping reads the file twice: the line counts each pass against the
// file's own size, and says which pass it is in.
TEST(ZarpleProgress, AMappingShowsItsPassAgainstTheFilesSize) {
    TempDir dir;
    write_file(dir / "IN.BIN", std::string(4 * 1024 * 1024, 'x'));
    const TerminalRun run = run_on_terminal(
        "/bin/sh", {"-c", std::string(ZARPLE_PROGRAM) + " -c --date='01/02/2000 03:04:06' IN.BIN | { sleep 1.5; cat; } > /dev/null"},
        dir.path().string(), "", 1, 0ms);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.terminal.find(" of 4.0 MiB ("), std::string::npos) << run.terminal;
    EXPECT_NE(run.terminal.find(", pass 2 of 2, "), std::string::npos) << run.terminal;
    EXPECT_EQ(run.terminal.find(" of 8.0 MiB"), std::string::npos) << run.terminal;
}

TEST(ZarpleProgress, NeverWithQuietNorForAQuickFile) {
    TempDir dir;
    const std::string input = restorable(4000);
    const TerminalRun quiet = run_on_terminal(ZARPLE_PROGRAM, {"-dcq", "-"}, dir.path().string(), input, 15, 100ms);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.terminal, "");
    const TerminalRun quick = run_on_terminal(ZARPLE_PROGRAM, {"-dc", "-"}, dir.path().string(), input, 1, 0ms);
    EXPECT_EQ(quick.status, 0);
    EXPECT_EQ(quick.terminal, "");
    // A pipe for the error stream gets no progress, however slow the input.
    ProcessOptions slow;
    slow.standard_input = input;
    const ProcessResult piped = shell(dir, "{ head -c 1000; sleep 1.5; cat; } | $Z -dc - > /dev/null", slow);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
}  // namespace dezarple
