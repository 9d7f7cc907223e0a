// The command line, the input name, opening the input and the console.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "e2e.hpp"
#include "mapped_text_builder.hpp"
#include "platform/std_console.hpp"
#include "version.hpp"
#include "workers_for_tests.hpp"

#ifndef _WIN32
#include "platform/posix/syscalls.hpp"

#include <pty.h>
#include <termios.h>
#include <sys/wait.h>
#endif

namespace dezarple::testing {
namespace {

namespace fs = std::filesystem;

// Holds the arrow as raw bytes, which is what a pipe receives; the terminal tests further down
// expect the same four bytes as glyphs or as escapes.
const std::string usage = "\nDEZARPLE fname \x11\xC4\xC4\xD9\nWhere fname is the name of the .ASC file\n";
const std::string good = simple_file("restored\n");
// Valid like the file above but with different restored text, so that opening the wrong one of two
// candidates shows in OUT.BIN as well as in the "Opening" line.
const std::string other = simple_file("other\n");

struct CliCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // made before the run
    std::vector<std::string> directories;                    // made before the run
    std::vector<std::string> arguments;
    std::string out;  // after the start-up text
    std::string err;
    int status;
    // An empty optional is a demand too: OUT.BIN must then not exist at all.
    std::optional<std::string> restored;  // OUT.BIN afterwards, when it exists
};

// How a file named with ".asc" is reported when the typed name finds it:
// Windows, which ignores case itself, finds it as ".ASC", tried first.
#ifdef _WIN32
constexpr const char* found_asc = ".ASC";
#else
constexpr const char* found_asc = ".asc";
#endif

std::vector<CliCase> cli_cases() {
    const std::string opened_and_restored = "Writing OUT.BIN\n";
    // The first map line with its check field raised by 0x1000.
    std::string bad_map = good;
    const std::size_t third = bad_map.find('\n', bad_map.find('\n') + 1) + 1;
    // Adding one to the leading digit of a four-digit hexadecimal field adds 0x1000, which is the
    // 4096 in the expected report. This holds as long as that digit is neither 9 nor F, whose
    // successors in the character set are not hexadecimal digits.
    bad_map[third] = static_cast<char>(bad_map[third] + 1);
    // Taken without its line feed; the expected output puts one back after it.
    const std::string bad_line = bad_map.substr(third, bad_map.find('\n', third) - third);
    // Longer than the cut of 129 characters that its case is about, so the file can be reached
    // just by the name as typed.
    const std::string long_directory(140, 'd');
    return {
        {"no argument", {}, {}, {}, usage, "", 1, std::nullopt},
        {"two arguments", {{"REPORT.ASC", good}}, {}, {"report", "x"}, usage, "", 1, std::nullopt},
        {"default extension", {{"REPORT.ASC", good}}, {}, {"report"},
         "Opening REPORT.ASC\n" + opened_and_restored, "", 0, "restored\n"},
        {"lower-case file found ignoring case", {{"report.asc", good}}, {}, {"report"},
         "Opening REPORT.ASC\n" + opened_and_restored, "", 0, "restored\n"},
        {"backslash directory and drive", {{"Sub/Report.Asc", good}}, {"Sub"}, {"c:sub\\report"},
         "Opening C:SUB\\REPORT.ASC\n" + opened_and_restored, "", 0, "restored\n"},
        {"extension kept", {{"data.txt", good}}, {}, {"data.txt"},
         "Opening DATA.TXT\n" + opened_and_restored, "", 0, "restored\n"},
        {"trailing dot", {{"REPORT.", good}}, {}, {"report."},
         "Opening REPORT.\n" + opened_and_restored, "", 0, "restored\n"},
        {"long base name cut when rebuilt", {{"LONGFILE.ASC", good}}, {}, {"longfilename"},
         "Opening LONGFILE.ASC\n" + opened_and_restored, "", 0, "restored\n"},
        {"missing file", {}, {}, {"nofile"}, "", "NOFILE.ASC: No such file or directory\n", 1, std::nullopt},
#ifndef _WIN32
        // Windows itself ignores case: there one file takes all these names.
        // Made in byte order, which a listing need not keep.
        {"several files match ignoring case", {{"REPORT.asc", good}, {"Report.asc", good}, {"report.asc", good}},
         {}, {"rEPORT"}, "",
         "REPORT.ASC: several files match when case is ignored: REPORT.asc, Report.asc, report.asc\n", 1,
         std::nullopt},
        {"two directories match ignoring case", {{"Sub/report.asc", good}}, {"Sub", "sub"}, {"SUB/REPORT"}, "",
         "SUB/REPORT.ASC: several files match when case is ignored: Sub, sub\n", 1, std::nullopt},
        {"two match ignoring case, the typed name picks one", {{"report.asc", other}, {"Report.asc", good}}, {},
         {"Report"}, "Opening Report.asc\n" + opened_and_restored, "", 0, "restored\n"},
        {"two match ignoring case, the typed name with its extension", {{"report.asc", good}, {"Report.asc", other}},
         {}, {"report.asc"}, "Opening report.asc\n" + opened_and_restored, "", 0, "restored\n"},
#endif
        {"typed name past the 8-character cut", {{"changelog.ASC", good}}, {}, {"changelog"},
         "Opening changelog.ASC\n" + opened_and_restored, "", 0, "restored\n"},
#ifndef _WIN32
        {"typed name: .ASC before .asc", {{"changelog.ASC", good}, {"changelog.asc", other}}, {}, {"changelog"},
         "Opening changelog.ASC\n" + opened_and_restored, "", 0, "restored\n"},
#endif
        {"typed name: .asc", {{"changelog.asc", good}}, {}, {"changelog"},
         "Opening changelog" + std::string(found_asc) + "\n" + opened_and_restored, "", 0, "restored\n"},
        {"typed name past the 129-character directory cut", {{long_directory + "/report.asc", good}},
         {long_directory}, {long_directory + "/report"},
         "Opening " + long_directory + "/report" + found_asc + "\n" + opened_and_restored, "", 0, "restored\n"},
        {"typed name is a directory", {}, {"changelog.ASC"}, {"changelog"}, "", "changelog.ASC: Is a directory\n", 1,
         std::nullopt},
        {"typed name missing too", {{"changelog.txt", good}}, {}, {"changelog"}, "",
         "CHANGELO.ASC: No such file or directory\n", 1, std::nullopt},
        // Names that no file can have: nothing is found under them either.
        {"typed name longer than a name can be", {}, {}, {std::string(300, 'x')}, "",
         "XXXXXXXX.ASC: No such file or directory\n", 1, std::nullopt},
        {"typed name through a file", {{"sub", other}}, {}, {"sub/report"}, "",
         "SUB/REPORT.ASC: No such file or directory\n", 1, std::nullopt},
        {"--help", {}, {}, {"--help"}, usage, "", 0, std::nullopt},
        {"--version", {}, {}, {"--version"}, std::string("DEZARPLE ") + version + "\n", "", 0, std::nullopt},
        {"--help with another argument", {}, {}, {"--help", "x"}, usage, "", 1, std::nullopt},
        {"no other option", {}, {}, {"-h"}, "", "-H.ASC: No such file or directory\n", 1, std::nullopt},
        {"a file named like an option", {{"--help.asc", good}}, {}, {"./--help"},
         "Opening ./--HELP.ASC\n" + opened_and_restored, "", 0, "restored\n"},
        {"directory as input", {}, {"REPORT.ASC"}, {"report"}, "", "REPORT.ASC: Is a directory\n", 1,
         std::nullopt},
        {"found directory as input", {}, {"report.asc"}, {"report"}, "", "REPORT.ASC: Is a directory\n", 1,
         std::nullopt},
        {"map line fails: nothing created", {{"BAD.ASC", bad_map}}, {}, {"bad"},
         "Opening BAD.ASC\nWriting OUT.BIN\nParity error (4096) in line #3\n" + bad_line + "\n", "", 1,
         std::nullopt},
    };
}

// Each pairing of a case and a way of sharing gets a fresh directory, so an OUT.BIN left by one
// run cannot satisfy or spoil the next. The label names both, since a failure inside the loops
// would otherwise not tell which run it came from.
TEST(Cli, RunsAsEachCaseExpects) {
    for (const Sharing& way : both_ways) {
        for (const auto& c : cli_cases()) {
            const std::string label = std::string(c.label) + ", " + way.name;
            TempDir dir;
            // Directories come before files because some files are placed inside them, such as
            // Sub/report.asc.
            for (const auto& d : c.directories) fs::create_directories(dir / d);
            for (const auto& [name, content] : c.files) write_file(dir / name, content);
            const SharedResult result = run_dezarple(way, dir, c.arguments);
            EXPECT_TRUE(decoded_as_asked(way, result.started)) << label;
            EXPECT_EQ(result.status, c.status) << label;
            EXPECT_EQ(after_startup(result.out), c.out) << label;
            EXPECT_EQ(result.err, c.err) << label;
            if (c.restored) {
                EXPECT_EQ(read_file(dir / "OUT.BIN"), *c.restored) << label;
            } else {
                // Catches a run that fails early but leaves an empty file behind, as the bad map
                // line could if the output were created before the map had been checked.
                EXPECT_FALSE(path_exists(dir / "OUT.BIN")) << label;
            }
        }
    }
}

TEST(Cli, StartUpTextComesFirst) {
    TempDir dir;
    const ProcessResult result = run_dezarple(dir, {});
    const std::string& out = result.out;
    EXPECT_TRUE(out.starts_with("DEZARPLE ")) << out;
    EXPECT_NE(out.find("\nThis program converts a file that has been mapped by the ZARPLE.EXE program\n"
                       "back from ASCII into its original binary form.\n\n"),
              std::string::npos);
    // The usage text brings the last 3: its leading line feed, the one after the arrow and the one
    // at its end.
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 11 + 3);  // nine texts, two of them ending in "\n", then usage
}

// The order is the point here. "Writing OUT.BIN" goes to standard output before the failure is
// known, so a program that held that text back while writing the error at once would show the
// lines the other way round.
TEST(Cli, ErrorStreamFollowsWhatStandardOutputAlreadyHolds) {
    TempDir dir;
    // A directory under the restored file's name makes creating that file fail after the input has
    // been opened and its name read.
    fs::create_directory(dir / "OUT.BIN");
    write_file(dir / "IN.ASC", good);
    ProcessOptions options;
    // Both streams have to arrive as one, or their relative order could not be compared.
    options.merge_error = true;
    const ProcessResult result = run_dezarple(dir, {"in"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(after_startup(result.out), "Opening IN.ASC\nWriting OUT.BIN\nOUT.BIN: Is a directory\n");
}

// What dezarple built for tests reads from its environment, the shipped
// program never reads: it keeps no record, whatever is asked.
TEST(Cli, TheShippedProgramTakesNoSharingFromItsEnvironment) {
#ifdef _WIN32
    GTEST_SKIP() << "a child on Windows gets no descriptor 3 to keep a record on";
#endif
    TempDir dir;
    write_file(dir / "REPORT.ASC", good);
    ProcessOptions options;
    options.environment.push_back(std::string(workers_variable) + "=3 4096");
    options.environment.push_back(std::string(record_variable) + "=3");
    options.third_stream = true;
    const ProcessResult shipped = run_dezarple(dir, {"report"}, options);
    EXPECT_EQ(shipped.status, 0);
    EXPECT_EQ(shipped.third, "");
    const SharedResult for_tests = run_dezarple(three_workers, dir, {"report"});
    EXPECT_EQ(for_tests.status, 0);
    EXPECT_TRUE(for_tests.started) << "dezarple built for tests keeps no record either";
}

#ifndef _WIN32
// The case-blind look-up asks for a part's few spellings by name, and lists
// its directory only where that cannot tell: several spellings found, one
// that cannot be asked for, a part without letters. Either way it finds
// what a listing finds.
struct LookUpCalls {
    static inline ssize_t listed = 0;  // bytes of entries read from listings
    static inline bool asking_fails = false;
    static inline std::size_t most_read = 0;  // bytes a listing's read may return; 0: as it asks

    static ssize_t getdents64(int fd, void* buffer, std::size_t size) {
        if (most_read > 0) size = std::min(size, most_read);
        const ssize_t got = sys::real_calls().getdents64(fd, buffer, size);
        if (got > 0) listed += got;
        return got;
    }
    static int fstatat(int directory, const char* path, struct stat* info, int flags) {
        if (asking_fails) {
            errno = EIO;
            return -1;
        }
        return sys::real_calls().fstatat(directory, path, info, flags);
    }
};

TEST(Cli, TheCaseBlindLookUpListsOnlyWhereAskingCannotTell) {
    std::vector<std::pair<std::string, std::string>> many;
    for (int i = 0; i < 300; ++i) many.push_back({"in/f" + std::to_string(1000 + i) + ".asc", other});
    many.push_back({"in/f0042.asc", good});
    const struct {
        const char* label;
        std::vector<std::pair<std::string, std::string>> files;
        std::string argument;
        bool asking_fails;
        std::string out;
        std::string err;
        bool listed;
        std::size_t most_read = 0;
    } cases[] = {
        {"one spelling among many entries", many, "in/f0042", false, "Opening IN/F0042.ASC\n", "", false},
        {"asking fails: the listing finds it", many, "in/f0042", true, "Opening IN/F0042.ASC\n", "", true},
        {"asking fails: the listing finds it, read a few entries at a time", many, "in/f0042", true,
         "Opening IN/F0042.ASC\n", "", true, 100},
        {"two spellings: the listing names both", {{"Report.asc", other}, {"report.asc", other}}, "rePort.asc",
         false, "", "REPORT.ASC: several files match when case is ignored: Report.asc, report.asc\n", true},
        {"a part without letters is listed", {{"2024/report.asc", good}}, "2024/report", false,
         "Opening 2024/REPORT.ASC\n", "", true},
        {"no spelling there", many, "in/f0043", false, "", "IN/F0043.ASC: No such file or directory\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        for (const auto& [name, content] : c.files) {
            fs::create_directories((dir / name).parent_path());
            write_file(dir / name, content);
        }
        sys::Calls table = sys::real_calls();
        table.getdents64 = LookUpCalls::getdents64;
        table.fstatat = LookUpCalls::fstatat;
        LookUpCalls::listed = 0;
        LookUpCalls::asking_fails = c.asking_fails;
        LookUpCalls::most_read = c.most_read;
        InProcess in(dir.path());
        int status = 0;
        {
            const sys::ScopedCalls calls(table);
            status = in.run({c.argument}, one_thread);
        }
        const bool found = c.err.empty();
        EXPECT_EQ(status, found ? 0 : 1);
        EXPECT_EQ(in.console.err_text, c.err);
        if (found) {
            EXPECT_EQ(after_startup(in.console.out_text), c.out + "Writing OUT.BIN\n");
            EXPECT_EQ(read_file(dir / "OUT.BIN"), "restored\n");
        }
        EXPECT_EQ(LookUpCalls::listed > 0, c.listed) << LookUpCalls::listed << " bytes listed";
    }
}
#endif

#ifndef _WIN32
// Pipes and terminals of POSIX, and its system-call seam; Windows' console
// is not shown under Wine.
TEST(Console, ShowsEachFormItsWay) {
    const struct {
        ConsoleForm form;
        std::string shown;
    } cases[] = {
        {ConsoleForm::exact, "fname \x11\xC4\xC4\xD9\ne\x9B\nx\ty\x1B[2J"},
        {ConsoleForm::cp437_glyphs, "fname \u25C4\u2500\u2500\u2518\ne\u00A2\nx\u25CBy\u2190[2J"},
        {ConsoleForm::escaped, "fname \\x11\\xC4\\xC4\\xD9\ne\\x9B\nx\\x09y\\x1B[2J"},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        {
            StdConsole console(fds[1], fds[1], c.form, c.form);
            console.out("fname \x11\xC4\xC4\xD9\n");
            console.err("e\x9B\n");
            console.out("x\ty\x1B[2J");
        }
        close(fds[1]);
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        close(fds[0]);
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)), c.shown);
    }
}

// A write to standard output that fails (its first, through the seam, as a
// full disk would) is kept for the end of the run, which reports it; nothing
// more goes there, and the error stream goes on.
TEST(Console, AFailedWriteToStandardOutputIsKeptForTheEnd) {
    // These two are static so that the replacement function can use them without capturing
    // anything.
    static int failing_fd = -1;
    static bool failed = false;
    sys::Calls calls = sys::real_calls();
    calls.write = [](int fd, const void* bytes, std::size_t size) -> ssize_t {
        // Fails a single time. A second attempt on the same descriptor would go through to the
        // pipe, which is how the test notices a console that goes on writing after the failure.
        if (fd == failing_fd && !failed) {
            failed = true;
            errno = ENOSPC;
            return -1;
        }
        return sys::real_calls().write(fd, bytes, size);
    };
    int out[2];
    int err[2];
    ASSERT_EQ(pipe(out), 0);
    ASSERT_EQ(pipe(err), 0);
    // Set once the pipe exists, since its descriptor number is not known earlier.
    failing_fd = out[1];
    {
        // Declared before the console and so destroyed after it, which keeps the replaced call in
        // force for anything the console writes while it is being destroyed.
        const sys::ScopedCalls failing(calls);
        StdConsole console(out[1], err[1], ConsoleForm::exact, ConsoleForm::exact);
        console.out("lost\n");
        console.err("shown\n");
        console.out("not tried\n");
        int error = 0;
        // The error comes back here with the code of the write that failed, though other output
        // was asked for in between.
        EXPECT_FALSE(console.flush(error));
        EXPECT_EQ(error, ENOSPC);
    }
    // Shows that the replaced call was really reached, so the results above do not come from a
    // write that went well.
    EXPECT_TRUE(failed);
    // The write ends are closed before reading, so that an empty pipe reports its end and does not
    // block the test.
    close(out[1]);
    close(err[1]);
    char buffer[256];
    const ssize_t on_out = read(out[0], buffer, sizeof buffer);
    // End of file at once: neither "lost" nor "not tried" reached the pipe. A read error, being
    // -1, would fail here too.
    EXPECT_EQ(on_out, 0);
    const ssize_t on_err = read(err[0], buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(on_err > 0 ? on_err : 0)), "shown\n");
    close(out[0]);
    close(err[0]);
}

// A data line that fails its check, holding what a terminal would act on:
// a retitle, a clear, a C1 CSI and NEL, a lone CR, BEL, TAB, DEL, a drawing
// byte, and a literal backslash-x.
const std::string hostile_payload = "A\x1B]0;pwn\x07" "B\x1B[2J\x9B" "31mC\rD\x85" "E\t\x7F\xC4\\x41";
// The second argument puts the check off by 1, and report_head below has to show that same number.
const std::string hostile_line = data_line(hostile_payload, 1);
const std::string report_head = "Parity error (1) in line #10\n";

// What the program shows on a terminal with the given environment, run on
// `arguments` in `directory`. The terminal passes the bytes on unchanged.
std::string shown_on_terminal(std::vector<std::string> environment, const fs::path& directory,
                              std::vector<std::string> arguments) {
    // The pointers lead into the caller's strings, held by value in this function, so they stay
    // valid up to the exec. The cast is there because execve takes pointers to non-const
    // characters.
    std::vector<char*> argv{const_cast<char*>(DEZARPLE_PROGRAM)};
    for (auto& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    // This list becomes the child's whole environment. Locale variables of the test's own process
    // do not get through, so a case that sets none really runs with none. It is built before the
    // fork, leaving the child little to do before the exec.
    std::vector<char*> envp;
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    struct termios raw {};
    // Raw mode turns output processing off. Otherwise the terminal would turn each line feed into
    // a carriage return and line feed, and only_visible_bytes() rejects the carriage return.
    cfmakeraw(&raw);
    int controller = -1;
    // The child gets the new terminal as its standard input, output and error; the parent reads
    // what is shown through the controller.
    const pid_t child = forkpty(&controller, nullptr, &raw, nullptr);
    if (child < 0) return "<forkpty failed>";
    if (child == 0) {
        if (chdir(directory.c_str()) != 0) _exit(126);
        execve(DEZARPLE_PROGRAM, argv.data(), envp.data());
        // Leaves without running the exit handlers of the test program, of which the child is a
        // copy. The status is not examined by the parent, so a failed start shows up as missing
        // text.
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    // On Linux the read fails with EIO once the child's side is closed, so an error ends the loop
    // just as an end of file does.
    for (ssize_t n; (n = read(controller, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    close(controller);
    int status = 0;
    // Waits after the reading, not before: a child with more output than the terminal holds would
    // block, and both sides would wait for each other.
    waitpid(child, &status, 0);
    return shown;
}

// No byte that a terminal acts on, but the line feed; `ascii` also rules
// out every byte above 0x7F.
bool only_visible_bytes(std::string_view shown, bool ascii) {
    return std::none_of(shown.begin(), shown.end(), [ascii](char c) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes from 0x80 up have to pass when UTF-8 is expected, since its characters consist of
        // them: U+25C4 is E2 97 84. A stray C1 byte is then caught by comparing the whole line,
        // not here.
        return (u < 0x20 && u != '\n') || u == 0x7F || (ascii && u >= 0x80);
    });
}

TEST(Console, ATerminalIsShownNoControlByteInAnyLocale) {
    const std::string glyphs_arrow = "fname \u25C4\u2500\u2500\u2518\n";
    // The first four characters are the check field, which is plain text and shown unchanged.
    const std::string glyphs_line = hostile_line.substr(0, 4) +
        "A\u2190]0;pwn\u2022B\u2190[2J\u00A2" "31mC\u266AD\u00E0E\u25CB\u2302\u2500\\x41\n";
    const std::string escaped_arrow = "fname \\x11\\xC4\\xC4\\xD9\n";
    // The backslash of the payload is itself escaped here, as \x5C. Otherwise the file's own text
    // \x41 would look just like an escaped byte. The glyph form has no such clash and shows it as
    // it is.
    const std::string escaped_line = hostile_line.substr(0, 4) +
        "A\\x1B]0;pwn\\x07B\\x1B[2J\\x9B" "31mC\\x0DD\\x85E\\x09\\x7F\\xC4\\x5Cx41\n";
    // The cases follow the precedence of the locale variables: LC_ALL over LC_CTYPE over LANG. A
    // UTF-8 name that is not installed counts as no UTF-8, and an LC_ALL of that kind does not
    // fall back to a usable LANG.
    const struct {
        const char* label;
        std::vector<std::string> environment;
        bool utf8;
    } cases[] = {
        {"LC_ALL UTF-8", {"LC_ALL=C.UTF-8"}, true},
        {"LANG UTF-8", {"LANG=C.UTF-8"}, true},
        {"LC_CTYPE UTF-8 over LANG", {"LANG=C", "LC_CTYPE=C.UTF-8"}, true},
        {"LC_ALL C over LANG UTF-8", {"LANG=C.UTF-8", "LC_ALL=C"}, false},
        {"LC_ALL C", {"LC_ALL=C"}, false},
        {"LC_ALL POSIX", {"LC_ALL=POSIX"}, false},
        {"LANG C", {"LANG=C"}, false},
        {"no locale set", {}, false},
        {"LANG UTF-8 not installed", {"LANG=zz_ZZ.UTF-8"}, false},
        {"LC_ALL UTF-8 not installed", {"LC_ALL=zz_ZZ.UTF-8", "LANG=C.UTF-8"}, false},
    };
    TempDir dir;
    write_file(dir / "BAD.ASC", header() + hostile_line + "\n");
    for (const auto& c : cases) {
        const std::string usage_shown = shown_on_terminal(c.environment, dir.path(), {});
        EXPECT_NE(usage_shown.find(c.utf8 ? glyphs_arrow : escaped_arrow), std::string::npos) << c.label;
        EXPECT_TRUE(only_visible_bytes(usage_shown, !c.utf8)) << c.label;

        const std::string report_shown = shown_on_terminal(c.environment, dir.path(), {"bad"});
        const std::size_t report = report_shown.find(report_head);
        // Stops the test here, because the position is needed for the substring below.
        ASSERT_NE(report, std::string::npos) << c.label << ": " << report_shown;
        // Compares up to the end of the output, so nothing may follow the reported line.
        EXPECT_EQ(report_shown.substr(report + report_head.size()), c.utf8 ? glyphs_line : escaped_line)
            << c.label;
        EXPECT_TRUE(only_visible_bytes(report_shown, !c.utf8)) << c.label;
    }
}

// A stored name reaches the error stream too, when the restored file
// cannot be made; a C1 CSI in it must not reach the terminal.
TEST(Console, ATerminalIsShownNoControlByteOnTheErrorStream) {
    TempDir dir;
    // The literal is split because a hexadecimal escape takes in as many digits as follow, and
    // would swallow the 2. The directory has the stored name, so creating the restored file fails
    // and the error message has to show that name.
    fs::create_directory(dir / "OUT\x9B" "2J");
    write_file(dir / "IN.ASC", header("01/02/2000 03:04:06 OUT\x9B" "2J"));
    for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
        const std::string shown = shown_on_terminal({locale}, dir.path(), {"in"});
        // Compared as a string_view, since == on two character pointers would compare addresses
        // and not text.
        const bool utf8 = locale == std::string_view("LC_ALL=C.UTF-8");
        const std::string name = utf8 ? "OUT\u00A22J" : "OUT\\x9B2J";
        EXPECT_NE(shown.find(name + ": Is a directory\n"), std::string::npos) << locale << ": " << shown;
        EXPECT_TRUE(only_visible_bytes(shown, !utf8)) << locale;
    }
}

TEST(Console, APipeGetsTheExactBytesInAnyLocale) {
    TempDir dir;
    write_file(dir / "BAD.ASC", header() + hostile_line + "\n");
    for (const char* locale : {"LC_ALL=C.UTF-8", "LC_ALL=C"}) {
        ProcessOptions options;
        options.environment = {locale};
        const ProcessResult result = run_dezarple(dir, {"bad"}, options);
        EXPECT_EQ(result.status, 1) << locale;
        // The hostile line is expected back byte for byte, control bytes included, even under the
        // UTF-8 locale: replacing bytes is for terminals, and a program reading the pipe gets what
        // the file held.
        EXPECT_EQ(after_startup(result.out),
                  "Opening BAD.ASC\nWriting OUT.BIN\n" + report_head + hostile_line + "\n")
            << locale;
    }
}

#endif

}  // namespace
}  // namespace dezarple::testing
