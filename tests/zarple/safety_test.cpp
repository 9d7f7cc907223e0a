// What zarple's output may never harm: a link or device that a path leads
// to, the standard streams when they are closed, and a pipe's reader that
// leaves early.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>

#include "face_support.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

// Runs the built program from a shell and checks what is left on disk, on the standard streams and
// in the exit status. mapped_text_of() maps a file to standard output first, which leaves nothing
// in the directory, and the tests compare other ways of writing with that text. Scripts that touch
// /dev run in a private mount namespace, and a test is skipped from that point where no such
// namespace can be had. Each case starts from a fresh TempDir, so that names_in() can list exactly
// what a run left.
std::string mapped_text_of(const TempDir& dir, const std::string& file) {
    const ProcessResult made = zarple(dir, {"-o", "-", file});
    EXPECT_EQ(made.status, 0) << made.err;
    return made.out;
}

// /dev/stdout is the system's; it is touched only in a mount namespace of
// the test's own, where /dev is a fresh file system.
TEST(ZarpleSafety, DevStdoutIsStandardOutputAndStaysALink) {
    TempDir dir;
    // An empty reason means the private /dev can be set up; otherwise the reason becomes the skip
    // message.
    if (const std::string why = no_private_dev(dir); !why.empty()) GTEST_SKIP() << why;
    write_file(dir / "in.bin", "some source bytes\n");
    const std::string expected = mapped_text_of(dir, "in.bin");
    struct Case {
        std::string label, redirect;
    };
    for (const Case& c : std::vector<Case>{{"to a file", "> out.txt"}, {"to a pipe", "| cat > out.txt"}}) {
        SCOPED_TRACE(c.label);
        // The status goes to the error stream because the redirect covers the whole group, and on
        // standard output it would end up in out.txt. The link is tested once the group is done.
        const ProcessResult result = shell_with_private_dev(
            dir, "{ $Z -o /dev/stdout in.bin; echo \"status $?\" >&2; } " + c.redirect +
                     " && if test -L /dev/stdout; then echo link kept >&2; fi");
        EXPECT_EQ(result.err, "status 0\nlink kept\n");
        EXPECT_TRUE(read_file(dir / "out.txt") == expected);
    }
}

TEST(ZarpleSafety, APathNamedWithOIsWhereTheShellWouldWrite) {
    struct Case {
        std::string label, script;
        int status;
        std::string err;
        // Empty for the cases that are refused, where no mapped text is expected.
        std::string real_file;  // what holds the mapped text afterwards
    };
    // Status 2 stands for an output that is already there without -f, status 1 for an error in
    // writing. In the chain, link leads to sub/l2, whose target is relative to sub, so the text
    // belongs in sub/real.ASC.
    const std::vector<Case> cases = {
        {"a link to nothing yet", "ln -s sub/real.ASC link && $Z -o link in.bin", 0, "", "sub/real.ASC"},
        {"a link to a file, without -f", "ln -s sub/real.ASC link && echo old > sub/real.ASC && $Z -o link in.bin", 2,
         "zarple: link: already exists; not replaced without -f\n", ""},
        {"a link to a file, with -f", "ln -s sub/real.ASC link && echo old > sub/real.ASC && $Z -f -o link in.bin", 0,
         "", "sub/real.ASC"},
        {"a chain of links", "ln -s sub/l2 link && ln -s real.ASC sub/l2 && $Z -o link in.bin", 0, "",
         "sub/real.ASC"},
        {"a link to a directory", "ln -s sub link && $Z -o link in.bin", 1, "zarple: link: Is a directory\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::filesystem::create_directory(dir / "sub");
        write_file(dir / "in.bin", "some source bytes\n");
        const std::string expected = mapped_text_of(dir, "in.bin");
        const ProcessResult result = shell(dir, c.script);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        struct stat info {};
        // lstat looks at the link itself; stat would follow it and could not tell whether it had
        // been replaced by a file.
        ASSERT_EQ(::lstat((dir / "link").c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode)) << "the link itself was replaced";
        if (!c.real_file.empty()) {
            EXPECT_TRUE(read_file(dir / c.real_file) == expected);
        }
        std::set<std::string> left = names_in(dir / "sub");
        // rfind with position 0 matches at the very start alone, so npos means the name does not
        // begin with the prefix of the temporary files. They are looked for in sub, next to the
        // file the link leads to.
        for (const std::string& name : left) EXPECT_EQ(name.rfind(".zarple-", 0), std::string::npos) << name;
    }
}

TEST(ZarpleSafety, ADeviceOrFifoIsWrittenInPlace) {
    TempDir dir;
    write_file(dir / "in.bin", "some source bytes\n");
    write_file(dir / "IN.ASC", lines_file(letter_lines(3), "OUT.BIN"));
    const std::string expected = mapped_text_of(dir, "in.bin");
    // The skip ends the whole test, so the FIFO below is not checked either where there is no
    // private /dev.
    if (const std::string why = no_private_dev(dir); !why.empty()) GTEST_SKIP() << why;
    for (const std::string& script : {std::string("$Z -o /dev/null in.bin"), std::string("$Z -d -o /dev/null IN.ASC")}) {
        SCOPED_TRACE(script);
        // The status goes to standard output here, which is free because the program writes to
        // /dev/null.
        const ProcessResult result =
            shell_with_private_dev(dir, script + "; echo \"status $?\"; test -c /dev/null && echo device kept");
        EXPECT_EQ(result.out, "status 0\ndevice kept\n");
        EXPECT_EQ(result.err, "");
    }
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    ProcessOptions limited;
    // Longer than the 10 seconds given to cat. If the FIFO were replaced by a file, cat would wait
    // for a writer until its own limit, and the test would then fail on the contents rather than
    // on this one.
    limited.timeout_seconds = 20;
    const ProcessResult through = shell(dir, "timeout 10 cat fifo > got 2>/dev/null & $Z -o fifo in.bin; echo \"status $?\"; wait", limited);
    EXPECT_EQ(through.out, "status 0\n");
    EXPECT_EQ(through.err, "");
    EXPECT_TRUE(read_file(dir / "got") == expected);
    struct stat info {};
    ASSERT_EQ(::lstat((dir / "fifo").c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
}

TEST(ZarpleSafety, AClosedStandardStreamIsNamedAndNeverReplaced) {
    struct Case {
        std::string label, script;
        int status;
        std::string err;
    };
    // ">&-" and "<&-" close the stream for that command alone. The last two cases do not need the
    // closed stream for their result, so they must succeed.
    const std::vector<Case> cases = {
        {"-c, output closed", "$Z -c in.bin >&-", 1, "zarple: standard output: Bad file descriptor\n"},
        {"a pipe mapped to closed output", "cat in.bin | $Z --name=x -c - >&-", 1,
         "zarple: standard output: Bad file descriptor\n"},
        {"-dc, output closed", "$Z -dc IN.ASC >&-", 1, "zarple: standard output: Bad file descriptor\n"},
        {"-l, output closed", "$Z -l IN.ASC >&-", 1, "zarple: standard output: Bad file descriptor\n"},
        {"--help, output closed", "$Z --help >&-", 1, "zarple: standard output: Bad file descriptor\n"},
        {"input closed", "$Z --name=x - <&-", 1, "zarple: standard input: Bad file descriptor\n"},
        {"-d, input closed", "$Z -d <&-", 1, "zarple: standard input: Bad file descriptor\n"},
        {"mapping to a file, output closed", "$Z in.bin >&- && test -s in.ASC", 0, ""},
        {"error stream closed", "$Z -d IN.ASC 2>&- && test -s OUT.BIN", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "in.bin", "some source bytes\n");
        write_file(dir / "IN.ASC", lines_file(letter_lines(3), "OUT.BIN"));
        const ProcessResult result = shell(dir, c.script);
        EXPECT_EQ(result.status, c.status);
        EXPECT_EQ(result.err, c.err);
        // A newly opened file gets the lowest free descriptor, so with a standard stream closed it
        // could take that number and receive text meant for the stream. Both sources must
        // therefore be unchanged.
        EXPECT_EQ(read_file(dir / "in.bin"), "some source bytes\n");
        EXPECT_EQ(read_file(dir / "IN.ASC"), lines_file(letter_lines(3), "OUT.BIN"));
        std::set<std::string> expected{"in.bin", "IN.ASC"};
        // The label picks the expected output: the one successful case with "error" in its label
        // restores OUT.BIN, the other maps to in.ASC. Rewording a label can break this.
        if (c.status == 0) expected.insert(c.label.find("error") != std::string::npos ? "OUT.BIN" : "in.ASC");
        EXPECT_EQ(names_in(dir.path()), expected);
    }
    TempDir dir;
    if (const std::string why = no_private_dev(dir); !why.empty()) GTEST_SKIP() << why;
    write_file(dir / "in.bin", "some source bytes\n");
    // The last command sets the result's status, so 0 there means the link is still in place. The
    // program's own status is the one echoed to the error stream.
    const ProcessResult result =
        shell_with_private_dev(dir, "$Z -o /dev/stdout in.bin >&-; echo \"status $?\" >&2; test -L /dev/stdout");
    EXPECT_EQ(result.status, 0) << "/dev/stdout was replaced";
    EXPECT_EQ(result.err, "zarple: standard output: Bad file descriptor\nstatus 1\n");
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"in.bin"});
}

TEST(ZarpleSafety, ARunEndedByASignalLeavesNothingHalfWritten) {
    // The restore waits on a FIFO that is kept open once the file has been
    // begun (unnamed, or beside its name where the file system has no
    // unnamed files); then the signal comes. Whatever ends the run, even
    // what no program can catch, leaves nothing; on a file system without
    // unnamed files, every signal but SIGKILL is caught to clean up.
    struct Case {
        std::string signal;
        std::string out;
        std::set<std::string> left;
    };
    const std::vector<Case> cases = {
        {"TERM", "status 143\n", {"IN.ASC"}},  {"HUP", "status 129\n", {"IN.ASC"}},
        {"KILL", "status 137\n", {"IN.ASC"}},
        {"USR1", "status 138\n", {"IN.ASC"}},  {"ALRM", "status 142\n", {"IN.ASC"}},
        {"XCPU", "status 152\n", {"IN.ASC"}},
        // The shell has its background jobs ignore interrupts and quits: the
        // run goes on.
        {"INT", "status 0\n", {"IN.ASC", "out.bin"}},
        {"QUIT", "status 0\n", {"IN.ASC", "out.bin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        TempDir dir;
        write_file(dir / "IN.ASC", lines_file(letter_lines(3), "OUT.BIN"));
        const ProcessResult result = shell(
            dir, "mkfifo fifo && { $Z -d -o out.bin fifo & z=$!; exec 3>fifo; cat IN.ASC >&3; "
                 "i=0; while ! ls -A | grep -q '^[.]zarple-' && ! ls -l /proc/$z/fd 2>/dev/null | grep -q '(deleted)' "
                 "&& [ $i -lt 600 ]; do sleep 0.05; i=$((i+1)); done; kill -" +
                     c.signal + " $z; sleep 0.2; exec 3>&-; wait $z; echo \"status $?\"; rm fifo; }");
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(names_in(dir.path()), c.left);
    }
}

// Without /proc no unnamed file can be given a name, so the file is begun
// under a hidden name of its own: each signal that ends a process by
// default, the rarer ones too, removes it first.
TEST(ZarpleSafety, WithoutUnnamedFilesEverySignalThatEndsTheRunRemovesItsFile) {
    TempDir probe;
    if (const std::string why = no_private_dev(probe); !why.empty()) GTEST_SKIP() << why;
    struct Case {
        std::string signal;
        int number;
    };
    const std::vector<Case> cases = {{"TERM", SIGTERM},
                                     {"IO", SIGIO},
                                     {"PWR", SIGPWR},
                                     {std::to_string(SIGRTMIN), SIGRTMIN},
                                     {std::to_string(SIGRTMAX), SIGRTMAX}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signal);
        TempDir dir;
        write_file(dir / "IN.ASC", lines_file(letter_lines(3), "OUT.BIN"));
        const ProcessResult result = shell(
            dir, "unshare -rm sh -c 'mount -t tmpfs none /proc && mkfifo fifo && { $Z -d -o out.bin fifo & z=$!; "
                 "exec 3>fifo; cat IN.ASC >&3; i=0; while ! ls -A | grep -q \"^[.]zarple-\" && [ $i -lt 600 ]; "
                 "do sleep 0.05; i=$((i+1)); done; kill -" +
                     c.signal + " $z; sleep 0.2; exec 3>&-; wait $z; echo \"status $?\"; rm fifo; }'");
        EXPECT_EQ(result.out, "status " + std::to_string(128 + c.number) + "\n") << result.err;
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"IN.ASC"});
    }
}

TEST(ZarpleSafety, AReaderThatLeavesEarlyEndsTheRunQuietly) {
    TempDir dir;
    std::string big;
    // About 1.1 million bytes, far more than a pipe usually holds, so the program is still writing
    // when head leaves.
    for (int i = 0; i < 40'000; ++i) big += "line " + std::to_string(i) + " of a long source\n";
    write_file(dir / "big.txt", big);
    write_file(dir / "BIG.ASC", simple_file(big, "01/02/2000 03:04:06 BIG.TXT"));
    // In the third script the first command's errors go into its own pipe, and the status echoed
    // is that of the last command, which writes to the outer pipe after the reader there may have
    // gone.
    for (const std::string& run : {std::string("$Z -o - big.txt"), std::string("$Z -dc BIG.ASC"),
                                   std::string("$Z -o - big.txt big.txt 2>&1 | head -c 1; $Z -c big.txt")}) {
        SCOPED_TRACE(run);
        const ProcessResult result =
            shell(dir, "{ " + run + "; echo \"status $?\" >&2; } | head -c 10 > /dev/null");
        // 128 + 13 = 141 is the end by SIGPIPE. The status line stands alone, so no message about
        // the broken pipe was printed.
        EXPECT_EQ(result.err, "status 141\n");
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"big.txt", "BIG.ASC"}));
    }
}

}  // namespace
}  // namespace dezarple
