// The command line, the input name, opening the input and the console.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "app/version.hpp"
#include "e2e.hpp"
#include "mapped_text_builder.hpp"
#include "platform/std_console.hpp"

#include <pty.h>
#include <sys/wait.h>

namespace dezarple::testing {
namespace {

namespace fs = std::filesystem;

const std::string usage = "\nDEZARPLE fname \x11\xC4\xC4\xD9\nWhere fname is the name of the .ASC file\n";
const std::string good = simple_file("restored\n");
const std::string other = simple_file("other\n");

struct CliCase {
    const char* label;
    std::vector<std::pair<std::string, std::string>> files;  // made before the run
    std::vector<std::string> directories;                    // made before the run
    std::vector<std::string> arguments;
    std::string out;  // after the start-up text
    std::string err;
    int status;
    std::optional<std::string> restored;  // OUT.BIN afterwards, when it exists
};

std::vector<CliCase> cli_cases() {
    const std::string opened_and_restored = "Writing OUT.BIN\n";
    // The first map line with its check field raised by 0x1000.
    std::string bad_map = good;
    const std::size_t third = bad_map.find('\n', bad_map.find('\n') + 1) + 1;
    bad_map[third] = static_cast<char>(bad_map[third] + 1);
    const std::string bad_line = bad_map.substr(third, bad_map.find('\n', third) - third);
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
        {"typed name past the 8-character cut", {{"changelog.ASC", good}}, {}, {"changelog"},
         "Opening changelog.ASC\n" + opened_and_restored, "", 0, "restored\n"},
        {"typed name: .ASC before .asc", {{"changelog.ASC", good}, {"changelog.asc", other}}, {}, {"changelog"},
         "Opening changelog.ASC\n" + opened_and_restored, "", 0, "restored\n"},
        {"typed name: .asc", {{"changelog.asc", good}}, {}, {"changelog"},
         "Opening changelog.asc\n" + opened_and_restored, "", 0, "restored\n"},
        {"typed name past the 129-character directory cut", {{long_directory + "/report.asc", good}},
         {long_directory}, {long_directory + "/report"},
         "Opening " + long_directory + "/report.asc\n" + opened_and_restored, "", 0, "restored\n"},
        {"typed name is a directory", {}, {"changelog.ASC"}, {"changelog"}, "", "changelog.ASC: Is a directory\n", 1,
         std::nullopt},
        {"typed name missing too", {{"changelog.txt", good}}, {}, {"changelog"}, "",
         "CHANGELO.ASC: No such file or directory\n", 1, std::nullopt},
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

TEST(Cli, RunsAsEachCaseExpects) {
    for (const auto& c : cli_cases()) {
        TempDir dir;
        for (const auto& d : c.directories) fs::create_directories(dir / d);
        for (const auto& [name, content] : c.files) write_file(dir / name, content);
        const ProcessResult result = run_dezarple(dir, c.arguments);
        EXPECT_EQ(result.status, c.status) << c.label;
        EXPECT_EQ(after_startup(result.out), c.out) << c.label;
        EXPECT_EQ(result.err, c.err) << c.label;
        if (c.restored) {
            EXPECT_EQ(read_file(dir / "OUT.BIN"), *c.restored) << c.label;
        } else {
            EXPECT_FALSE(path_exists(dir / "OUT.BIN")) << c.label;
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
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 11 + 3);  // nine texts, two of them ending in "\n", then usage
}

TEST(Cli, ErrorStreamFollowsWhatStandardOutputAlreadyHolds) {
    TempDir dir;
    fs::create_directory(dir / "OUT.BIN");
    write_file(dir / "IN.ASC", good);
    ProcessOptions options;
    options.merge_error = true;
    const ProcessResult result = run_dezarple(dir, {"in"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(after_startup(result.out), "Opening IN.ASC\nWriting OUT.BIN\nOUT.BIN: Is a directory\n");
}

TEST(Console, TranslatesForACodePage437TerminalOnly) {
    for (const bool terminal : {false, true}) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        {
            StdConsole console(fds[1], fds[1], terminal);
            console.out("fname \x11\xC4\xC4\xD9\n");
            console.err("e\n");
            console.out("x\ty");
        }
        close(fds[1]);
        char buffer[256];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        close(fds[0]);
        const std::string got(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
        EXPECT_EQ(got, terminal ? "fname \u25C4\u2500\u2500\u2518\ne\nx\u25CBy" : "fname \x11\xC4\xC4\xD9\ne\nx\ty");
    }
}

// What the program shows on a terminal with the given locale.
std::string shown_on_terminal(const std::string& locale) {
    int controller = -1;
    const pid_t child = forkpty(&controller, nullptr, nullptr, nullptr);
    if (child == 0) {
        std::string lang = "LC_ALL=" + locale;
        char* argv[] = {const_cast<char*>(DEZARPLE_PROGRAM), nullptr};
        char* envp[] = {lang.data(), nullptr};
        execve(DEZARPLE_PROGRAM, argv, envp);
        _exit(127);
    }
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = read(controller, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
    close(controller);
    int status = 0;
    waitpid(child, &status, 0);
    return shown;
}

TEST(Console, AUtf8TerminalSeesTheArrow) {
    EXPECT_NE(shown_on_terminal("C.UTF-8").find("fname \u25C4\u2500\u2500\u2518"), std::string::npos);
    EXPECT_NE(shown_on_terminal("C").find("fname \x11\xC4\xC4\xD9"), std::string::npos);
}

}  // namespace
}  // namespace dezarple::testing
