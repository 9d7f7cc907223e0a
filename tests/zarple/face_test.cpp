// zarple's restoring face and its switches, end to end over the built
// program: what each command line leaves on disk, on the streams, and its
// status.
#include <gtest/gtest.h>
#include <unistd.h>

#include "face_support.hpp"
#include "terminal_run.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

const std::vector<std::string> good_lines = letter_lines(5);
const std::string good_bytes = joined(good_lines);

// Two good files and a damaged one, set out in a fresh directory.
struct Files {
    TempDir dir;
    Files() {
        write_file(dir / "A.ASC", lines_file(good_lines, "A.BIN"));
        write_file(dir / "B.ASC", lines_file(letter_lines(2), "B.BIN"));
        write_file(dir / "BAD.ASC", lines_file(good_lines, "BAD.BIN", {2}));
        std::filesystem::create_directory(dir / "out");
    }
};

TEST(ZarpleFace, EachModeAndTheCombinationsUsersType) {
    struct Case {
        std::string label;
        std::string script;  // run by sh in the directory
        int status;
        std::string out, err;
        std::set<std::string> made;  // the files it leaves, besides the three inputs and out/
    };
    const std::string b_bytes = joined(letter_lines(2));
    // Silent on success; -v tells on the error stream; standard input goes
    // to standard output; outputs go beside their FILE; nothing this run
    // wrote is replaced by it.
    const std::string usage = "Try 'zarple --help' for more.\n";
    const std::vector<Case> cases = {
        {"-d", "$Z -d A.ASC", 0, "", "", {"A.BIN"}},
        {"-dk", "$Z -dk A.ASC", 0, "", "", {"A.BIN"}},
        {"--decode, two files", "$Z --decode A.ASC B.ASC", 0, "", "", {"A.BIN", "B.BIN"}},
        {"-dc", "$Z -dc A.ASC", 0, good_bytes, "", {}},
        {"-dc, two files", "$Z -dc A.ASC B.ASC", 0, good_bytes + b_bytes, "", {}},
        {"-d -c -", "cat A.ASC | $Z -d -c -", 0, good_bytes, "", {}},
        {"-d from a pipe", "cat B.ASC | $Z -d", 0, b_bytes, "", {}},
        {"-d < F.ASC > out", "$Z -d < A.ASC > out/got", 0, "", "", {"out/got"}},
        {"-d from a pipe, -C", "cat B.ASC | $Z -d -C out", 0, "", "", {"out/B.BIN"}},
        {"-dt", "$Z -dt A.ASC B.ASC", 0, "", "", {}},
        {"-t -v", "$Z -t -v A.ASC", 0, "", "A.ASC: OK, 300 bytes, no record\n", {}},
        {"-dt damaged", "$Z -dt A.ASC BAD.ASC", 1, "", "zarple: BAD.ASC: line 12: parity error, residual 1\n", {}},
        {"-d -C DIR *.ASC", "$Z -d -C out A.ASC B.ASC", 0, "", "", {"out/A.BIN", "out/B.BIN"}},
        {"-d -o PATH", "$Z -d -o out/x A.ASC", 0, "", "", {"out/x"}},
        {"-d -q", "$Z -dq A.ASC", 0, "", "", {"A.BIN"}},
        {"-d -v", "$Z -dv A.ASC", 0, "", "Wrote A.BIN: 300 bytes, dated 01/02/2000 03:04:06\n", {"A.BIN"}},
        {"-dcv", "$Z -dcv B.ASC", 0, b_bytes, "Wrote standard output: 120 bytes, stored as of 01/02/2000 03:04:06\n",
         {}},
        {"-d beside its FILE", "cp A.ASC out/C.ASC && $Z -d out/C.ASC", 0, "", "", {"out/A.BIN", "out/C.ASC"}},
        {"-d beside, -v", "cp A.ASC out/C.ASC && $Z -dv out/C.ASC", 0, "",
         "Wrote out/A.BIN: 300 bytes, dated 01/02/2000 03:04:06\n", {"out/A.BIN", "out/C.ASC"}},
        {"-d, one of three fails", "$Z -d A.ASC BAD.ASC B.ASC", 1, "",
         "zarple: BAD.ASC: line 12: parity error, residual 1\n", {"A.BIN", "B.BIN"}},
        {"-d, a FILE missing", "$Z -d NONE.ASC A.ASC", 1, "", "zarple: NONE.ASC: No such file or directory\n",
         {"A.BIN"}},
        {"-d, a directory", "$Z -d out", 1, "", "zarple: out: Is a directory\n", {}},
        {"-d, one output twice", "$Z -d A.ASC A.ASC", 1, "",
         "zarple: A.BIN: was written from A.ASC in this run; not replaced\n", {"A.BIN"}},
        {"-df, one output twice", "cp A.ASC out/C.ASC && $Z -df -C . A.ASC out/C.ASC", 1, "",
         "zarple: ./A.BIN: was written from A.ASC in this run; not replaced\n", {"A.BIN", "out/C.ASC"}},
        {"map two files", "$Z -C out A.ASC B.ASC", 0, "", "", {"out/A.ASC", "out/B.ASC"}},
        {"map beside", "cp B.ASC out/x.txt && $Z out/x.txt", 0, "", "", {"out/x.txt", "out/x.ASC"}},
        {"map two FILEs to one output", "cp A.ASC out/x.txt && cp B.ASC out/x.dat && $Z -f out/x.txt out/x.dat", 1,
         "", "zarple: out/x.ASC: was written from out/x.txt in this run; not replaced\n",
         {"out/x.txt", "out/x.dat", "out/x.ASC"}},
        {"map a pipe", "cat A.ASC | $Z --name=A.TXT > out/A.ASC", 0, "", "", {"out/A.ASC"}},
        {"map a pipe, no name", "cat A.ASC | $Z > out/X.ASC", 1, "",
         "zarple: standard input: mapping it needs the name to restore it under; give one with --name NAME\n",
         {"out/X.ASC"}},
        {"map -v", "$Z -v -C out --date='01/02/2000 03:04:06' B.ASC", 0, "",
         "Wrote out/B.ASC: 1421 bytes, stored as of 01/02/2000 03:04:06\n", {"out/B.ASC"}},
        {"a level", "$Z -9 A.ASC", 1, "", "zarple: -9: mapped text has no levels; every file is mapped one way\n" + usage,
         {}},
        {"--best", "$Z --best A.ASC", 1, "",
         "zarple: --best: mapped text has no levels; every file is mapped one way\n" + usage, {}},
        {"-r", "$Z -r out", 1, "",
         "zarple: -r: zarple does not walk directories; give it the files (find DIR -type f -exec zarple {} +)\n" +
             usage,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Files files;
        const ProcessResult result = shell(files.dir, c.script);
        EXPECT_EQ(result.status, c.status);
        EXPECT_TRUE(result.out == c.out) << result.out;
        EXPECT_EQ(result.err, c.err);
        std::set<std::string> made;
        for (const std::string& name : names_in(files.dir.path())) {
            if (name != "A.ASC" && name != "B.ASC" && name != "BAD.ASC" && name != "out") made.insert(name);
        }
        for (const std::string& name : names_in(files.dir / "out")) made.insert("out/" + name);
        EXPECT_EQ(made, c.made);
        for (const std::string& name : made) {
            if (name.find(".BIN") != std::string::npos || name == "out/x") {
                const bool is_b = name.find("B.BIN") != std::string::npos;
                EXPECT_TRUE(read_file(files.dir / name) == (is_b ? b_bytes : good_bytes)) << name;
                EXPECT_EQ(mtime(files.dir / name), stored_time) << name;
            }
        }
    }
}

// One run dates each of many files from its own stamp in the zone TZ
// names: the same stamp, one an hour on, one in the other half of the year.
TEST(ZarpleFace, ABatchDatesEachFileFromItsOwnStamp) {
    struct File {
        const char* name;
        const char* stamp;
        long long europe, utc;  // seconds since the epoch
    };
    const File files[] = {
        {"A", "07/01/2020 12:00:00", 1593597600, 1593604800},
        {"B", "07/01/2020 12:00:00", 1593597600, 1593604800},
        {"C", "07/01/2020 13:00:00", 1593601200, 1593608400},
        {"D", "01/15/2020 12:00:00", 1579086000, 1579089600},
        {"E", "07/01/2020 12:00:00", 1593597600, 1593604800},
        {"F", "03/29/2020 01:59:58", 1585443598, 1585447198},  // the last of winter time
        {"G", "03/29/2020 03:00:00", 1585443600, 1585450800},  // the first of summer time
    };
    // Central European rules, written out so that no zone file is needed.
    for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "UTC0"}) {
        SCOPED_TRACE(zone);
        const bool europe = zone[0] == 'C';
        TempDir dir;
        std::filesystem::create_directory(dir / "out");
        std::vector<std::string> arguments = {"-d", "-C", "out"};
        for (const File& file : files) {
            write_file(dir / (std::string(file.name) + ".ASC"),
                       header(std::string(file.stamp) + " " + file.name + ".BIN") + data_line("DATED") + "\n");
            arguments.push_back(std::string(file.name) + ".ASC");
        }
        ProcessOptions options;
        options.environment = {std::string("TZ=") + zone, "LANG=C"};
        const ProcessResult result = zarple(dir, arguments, options);
        ASSERT_EQ(result.status, 0) << result.err;
        for (const File& file : files) {
            EXPECT_EQ(mtime(dir / "out" / (std::string(file.name) + ".BIN")), europe ? file.europe : file.utc)
                << file.name << " " << file.stamp;
        }
    }
}

TEST(ZarpleFace, ListsGoodAndDamagedFiles) {
    Files files;
    // Cut after the fifth line, a map line.
    const std::string whole = lines_file(good_lines, "CUT.BIN");
    std::size_t cut = 0;
    for (int i = 0; i < 5; ++i) cut = whole.find('\n', cut) + 1;
    write_file(files.dir / "CUT.ASC", whole.substr(0, cut));
    const ProcessResult one = zarple(files.dir, {"-l", "A.ASC"});
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out,
              "size  date and time        lines  record     stored name  file\n"
              " 300  01/02/2000 03:04:06  ok     no record  A.BIN        A.ASC\n");
    EXPECT_EQ(one.err, "");

    const ProcessResult several = zarple(files.dir, {"--list", "A.ASC", "BAD.ASC", "CUT.ASC", "B.ASC"});
    EXPECT_EQ(several.status, 1);
    EXPECT_EQ(several.out,
              "size  date and time        lines    record     stored name  file\n"
              " 300  01/02/2000 03:04:06  ok       no record  A.BIN        A.ASC\n"
              " 180  01/02/2000 03:04:06  line 12  no record  BAD.BIN      BAD.ASC\n"
              "   0  01/02/2000 03:04:06  line 6   no record  CUT.BIN      CUT.ASC\n"
              " 120  01/02/2000 03:04:06  ok       no record  B.BIN        B.ASC\n"
              " 600                       failed                           (4 files)\n");
    EXPECT_EQ(several.err,
              "zarple: BAD.ASC: line 12: parity error, residual 1\n"
              "zarple: CUT.ASC: line 6: unexpected end of file\n");
    EXPECT_EQ(names_in(files.dir.path()), (std::set<std::string>{"A.ASC", "B.ASC", "BAD.ASC", "CUT.ASC", "out"}));

    // The time shown is the one the file is restored with, to the even
    // second; a UTF-8 name takes a column a character; what was never
    // mapped text is said to be so.
    std::string odd = header("01/02/2000 03:04:07 R\xc3\xa9sum\xc3\xa9.txt");
    for (const std::string& line : good_lines) odd += data_line(line) + "\n";
    write_file(files.dir / "ODD.ASC", odd);
    write_file(files.dir / "TEXT.ASC", "Dear reader,\nthis is a letter.\n");
    const ProcessResult shown = zarple(files.dir, {"-l", "ODD.ASC", "TEXT.ASC"});
    EXPECT_EQ(shown.status, 1);
    EXPECT_EQ(shown.out,
              "size  date and time        lines            record     stored name  file\n"
              " 300  01/02/2000 03:04:06  ok               no record  R\xc3\xa9sum\xc3\xa9.txt   ODD.ASC\n"
              "   0  -                    not mapped text  no record  -            TEXT.ASC\n"
              " 300                       failed                                   (2 files)\n");
    EXPECT_EQ(shown.err, "zarple: TEXT.ASC: no mapped text found\n");
}

TEST(ZarpleFace, AnExistingFileIsReplacedOnlyWithForce) {
    for (const bool mapping : {false, true}) {
        SCOPED_TRACE(mapping ? "mapping" : "restoring");
        Files files;
        const std::string taken = mapping ? "B.ASC" : "A.BIN";
        const std::string file = mapping ? "B.BIN" : "A.ASC";
        if (mapping) {
            write_file(files.dir / "B.BIN", "source");
            write_file(files.dir / "C.BIN", "source");
        }
        write_file(files.dir / "A.BIN", "old");
        std::filesystem::create_symlink("A.BIN", files.dir / "link.ASC");
        const std::string before = read_file(files.dir / taken);
        // Without -f: refused, named, the next FILE done all the same.
        const ProcessResult refused = shell(files.dir, mapping ? "$Z B.BIN C.BIN" : "$Z -d A.ASC B.ASC");
        EXPECT_EQ(refused.status, 2);
        EXPECT_EQ(refused.err, "zarple: " + taken + ": already exists; not replaced without -f\n");
        EXPECT_EQ(refused.out, "");
        EXPECT_TRUE(present(files.dir / (mapping ? "C.ASC" : "B.BIN")));
        EXPECT_EQ(read_file(files.dir / taken), before);
        // -q keeps the warning to the status.
        const ProcessResult quiet = shell(files.dir, mapping ? "$Z -q B.BIN" : "$Z -dq A.ASC");
        EXPECT_EQ(quiet.status, 2);
        EXPECT_EQ(quiet.err, "");
        // A link of the name is not followed, and with -f replaced itself.
        const ProcessResult link = shell(files.dir, mapping ? "$Z --name=x -o link.ASC B.BIN" : "$Z -d -o link.ASC A.ASC");
        EXPECT_EQ(link.status, 2) << link.err;
        const ProcessResult forced = shell(files.dir, mapping ? "$Z -f B.BIN" : "$Z -df A.ASC");
        EXPECT_EQ(forced.status, 0) << forced.err;
        EXPECT_NE(read_file(files.dir / taken), before);
        if (!mapping) {
            EXPECT_EQ(mtime(files.dir / taken), stored_time);
        }
    }
}

TEST(ZarpleFace, ADirectoryThatCanBeWrittenButNotReadTakesTheOutput) {
    // Permissions stop root only in another user's hands.
    TempDir probe;
    const bool root = ::geteuid() == 0;
    const std::string user = root ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    if (root && shell(probe, user + "test -x \"$Z\"").status != 0) {
        GTEST_SKIP() << "no other user here who can run the program";
    }
    struct Case {
        std::string label, script;
        std::string inside;          // an input copied into w first
        std::set<std::string> made;  // in the directory w, besides that input
    };
    // Beside a FILE in it, into it with -C, or to a path in it.
    const std::vector<Case> cases = {
        {"-d, beside", "$U $Z -d w/A.ASC", "A.ASC", {"A.BIN"}},
        {"-d -C", "$U $Z -d -C w A.ASC", "", {"A.BIN"}},
        {"-d -o", "$U $Z -d -o w/x A.ASC", "", {"x"}},
        {"mapping, beside", "$U $Z w/A.BIN", "A.BIN", {"A.ASC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Files files;
        write_file(files.dir / "A.BIN", "source");
        std::filesystem::create_directory(files.dir / "w");
        if (!c.inside.empty()) std::filesystem::copy_file(files.dir / c.inside, files.dir / "w" / c.inside);
        using std::filesystem::perms;
        std::filesystem::permissions(files.dir.path(), perms::owner_all | perms::others_read | perms::others_exec);
        for (const std::string input : {"A.ASC", "A.BIN", "w/A.ASC", "w/A.BIN"}) {
            if (!present(files.dir / input)) continue;
            std::filesystem::permissions(files.dir / input, perms::others_read, std::filesystem::perm_options::add);
        }
        // Writable and searchable by the user who runs the program, not readable.
        const perms write_only = perms::owner_write | perms::owner_exec |
                                 (root ? perms::others_write | perms::others_exec : perms::none);
        std::filesystem::permissions(files.dir / "w", write_only | (root ? perms::owner_read : perms::none));
        ProcessOptions options;
        options.environment.push_back("U=" + user);
        const ProcessResult result = shell(files.dir, c.script, options);
        std::filesystem::permissions(files.dir / "w", perms::owner_all);
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.err, "");
        std::set<std::string> made = names_in(files.dir / "w");
        made.erase(c.inside);
        EXPECT_EQ(made, c.made);
    }
}

TEST(ZarpleFace, UnsafeStoredNamesAreRefused) {
    struct Case {
        std::string stored, error;
    };
    const std::vector<Case> cases = {
        {"..", "zarple: IN.ASC: line 2: unsafe stored name \"..\"\n"},
        {"C:dir\\.", "zarple: IN.ASC: line 2: unsafe stored name \"C:dir\\.\"\n"},
        {"a\x1b[2J", "zarple: IN.ASC: line 2: unsafe stored name \"a?[2J\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        TempDir dir;
        write_file(dir / "IN.ASC", lines_file(good_lines, c.stored));
        const ProcessResult result = zarple(dir, {"-d", "IN.ASC"});
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"IN.ASC"});
    }
    // A path is reduced to its last part, as dezarple does.
    TempDir dir;
    write_file(dir / "IN.ASC", lines_file(good_lines, "C:..\\up/../OUT.BIN"));
    const ProcessResult result = zarple(dir, {"-d", "IN.ASC"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"IN.ASC", "OUT.BIN"}));
}

// An output's name in a message, from a FILE's directory or from -o, shows
// what would act on the terminal as "?", in each face.
TEST(ZarpleFace, AnOutputsNameInAMessageIsShown) {
    struct Case {
        std::string label;
        std::vector<std::string> arguments;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"restore beside its FILE", {"-d", "d\x1b[2J/A.ASC"}, "zarple: d?[2J/A.BIN: already exists; not replaced without -f\n"},
        {"restore to -o", {"-d", "-o", "o\x1b[2J", "A.ASC"}, "zarple: o?[2J: already exists; not replaced without -f\n"},
        {"map beside its FILE", {"d\x1b[2J/A.BIN"}, "zarple: d?[2J/A.ASC: already exists; not replaced without -f\n"},
        {"map to -o", {"-o", "o\x1b[2J", "A.BIN"}, "zarple: o?[2J: already exists; not replaced without -f\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::filesystem::create_directory(dir / "d\x1b[2J");
        for (const std::string& at : {std::string(), std::string("d\x1b[2J/")}) {
            write_file(dir / (at + "A.ASC"), lines_file(good_lines, "A.BIN"));
            write_file(dir / (at + "A.BIN"), "old");
        }
        write_file(dir / "o\x1b[2J", "old");
        const ProcessResult result = zarple(dir, c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(read_file(dir / "o\x1b[2J"), "old");
    }
}

TEST(ZarpleFace, AFailedRestoreLeavesNothingUnlessKeptPartial) {
    const std::vector<std::string> lines = letter_lines(6);
    struct Case {
        std::string label;
        std::vector<std::string> arguments;
        bool kept;
    };
    for (const Case& c : std::vector<Case>{{"-d", {"-d", "IN.ASC"}, false},
                                           {"-df -C", {"-df", "-C", "out", "IN.ASC"}, false},
                                           {"--keep-partial", {"-d", "--keep-partial", "IN.ASC"}, true}}) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        std::filesystem::create_directory(dir / "out");
        write_file(dir / "IN.ASC", lines_file(lines, "OUT.BIN", {}, {3}));
        write_file(dir / "out" / "OUT.BIN", "old");
        const ProcessResult result = zarple(dir, c.arguments);
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, "zarple: IN.ASC: line 13: bad escape code\n");
        EXPECT_EQ(read_file(dir / "out" / "OUT.BIN"), "old");
        EXPECT_EQ(names_in(dir / "out"), std::set<std::string>{"OUT.BIN"});
        if (c.kept) {
            EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"IN.ASC", "OUT.BIN", "out"}));
            // Every line before the bad one, and what it decoded up to its fault.
            EXPECT_EQ(read_file(dir / "OUT.BIN"), lines[0] + lines[1] + lines[2] + lines[3]);
        } else {
            EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"IN.ASC", "out"}));
        }
    }
}

TEST(ZarpleFace, SalvageKeepsEveryGoodLineExactly) {
    const std::vector<std::string> lines = letter_lines(8);
    struct Case {
        std::string label;
        std::set<std::size_t> bad_check, bad_escape;
        std::string errors;
    };
    const std::vector<Case> cases = {
        {"one line fails its check", {3}, {}, "zarple: IN.ASC: line 13: parity error, residual 1\n"},
        {"several lines, the first and the last among them", {0, 4, 7}, {},
         "zarple: IN.ASC: line 10: parity error, residual 1\n"
         "zarple: IN.ASC: line 14: parity error, residual 1\n"
         "zarple: IN.ASC: line 17: parity error, residual 1\n"},
        {"a bad escape and a failed check", {6}, {2},
         "zarple: IN.ASC: line 12: bad escape code\n"
         "zarple: IN.ASC: line 16: parity error, residual 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "IN.ASC", lines_file(lines, "OUT.BIN", c.bad_check, c.bad_escape));
        const ProcessResult result = zarple(dir, {"-d", "--salvage", "IN.ASC"});
        EXPECT_EQ(result.status, 1);
        const std::size_t damaged = c.bad_check.size() + c.bad_escape.size();
        EXPECT_EQ(result.err, c.errors + "zarple: IN.ASC: " + std::to_string(damaged) +
                                  (damaged == 1 ? " damaged line" : " damaged lines") +
                                  " passed over; OUT.BIN holds what every line decodes to\n");
        ASSERT_TRUE(present(dir / "OUT.BIN"));
        const std::string got = read_file(dir / "OUT.BIN");
        // A failed check still gives the line's bytes; an escape standing
        // last gives the byte of the pair E E, which the simple map makes 0.
        // Every other line is exact.
        std::string expected;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            expected += lines[i];
            if (c.bad_escape.count(i)) expected += std::string(1, '\0');
        }
        EXPECT_TRUE(got == expected) << got;
    }
}

TEST(ZarpleFace, OutputIsNeverTheInput) {
    struct Case {
        std::string label, script, error;
    };
    const std::vector<Case> cases = {
        {"-o SRC", "$Z -o in.bin in.bin", "zarple: in.bin: is the file being mapped; name another output with -o\n"},
        {"-o a hard link of SRC", "ln in.bin hard && $Z -o hard in.bin",
         "zarple: hard: is the file being mapped; name another output with -o\n"},
        {"-o a link to SRC", "ln -s in.bin soft && $Z -o soft in.bin",
         "zarple: soft: is the file being mapped; name another output with -o\n"},
        {"-c >> SRC", "$Z -c in.bin >> in.bin",
         "zarple: standard output: is the file being mapped; name another output\n"},
        {"-o - > SRC's hard link", "ln in.bin hard && $Z -o - in.bin >> hard",
         "zarple: standard output: is the file being mapped; name another output\n"},
        {"standard input is SRC, -c >> it", "$Z --name=x -c - < in.bin >> in.bin",
         "zarple: standard output: is the file being mapped; name another output\n"},
        {"-dc >> the input", "$Z -dc IN.ASC >> IN.ASC",
         "zarple: standard output: is the file being read; name another output\n"},
        {"-d -o the input", "$Z -d -o IN.ASC IN.ASC",
         "zarple: IN.ASC: is the file being read; name another output with -o\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        write_file(dir / "in.bin", "source bytes\n");
        write_file(dir / "IN.ASC", lines_file(good_lines, "IN.ASC"));
        const ProcessResult result = shell(dir, c.script, [] {
            ProcessOptions options;
            options.timeout_seconds = 20;
            return options;
        }());
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(read_file(dir / "in.bin"), "source bytes\n");
        EXPECT_EQ(read_file(dir / "IN.ASC"), lines_file(good_lines, "IN.ASC"));
    }
    // /dev/stdout, only where the system's is out of reach.
    {
        TempDir dir;
        if (const std::string why = no_private_dev(dir); !why.empty()) GTEST_SKIP() << why;
        write_file(dir / "in.bin", "source bytes\n");
        const ProcessResult result =
            shell_with_private_dev(dir, "$Z -o /dev/stdout in.bin >> in.bin; echo \"status $?\" >&2");
        EXPECT_EQ(result.err, "zarple: /dev/stdout: is the file being mapped; name another output with -o\n"
                              "status 1\n");
        EXPECT_EQ(read_file(dir / "in.bin"), "source bytes\n");
    }
    // The restored file's own name is the input's: refused even with -f.
    TempDir dir;
    write_file(dir / "IN.ASC", lines_file(good_lines, "IN.ASC"));
    const ProcessResult result = zarple(dir, {"-df", "IN.ASC"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "zarple: IN.ASC: Is the file being read\n");
    EXPECT_EQ(read_file(dir / "IN.ASC"), lines_file(good_lines, "IN.ASC"));
}

// A stored name from a stranger's file with C1 controls, in UTF-8 and as
// bytes: neither the listing nor the report on the terminal carries one.
TEST(ZarpleFace, NoControlOfAStoredNameReachesTheTerminal) {
    using namespace std::chrono_literals;
    const std::string name = "X\xc2\x9b" "2J\xc2\x9d" "0;TITLE\xc2\x9c\x9b" "31mRED";
    const std::string shown = "X?2J?0;TITLE??31mRED";
    const auto has_c1 = [](const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i) {
            const auto c = static_cast<unsigned char>(text[i]);
            if (c >= 0x80 && c <= 0x9F) return true;
            if (c == 0x1B) return true;
        }
        return false;
    };
    for (const std::string options : {"-l", "-l -v", "-dv", "-t -v"}) {
        SCOPED_TRACE(options);
        TempDir dir;
        write_file(dir / "C1.ASC", lines_file(letter_lines(3), name));
        const TerminalRun run = run_on_terminal(
            "/bin/sh", {"-c", std::string(ZARPLE_PROGRAM) + " " + options + " C1.ASC 2>&1"}, dir.path().string(), "",
            1, 0ms);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_FALSE(has_c1(run.out)) << run.out;
        EXPECT_FALSE(has_c1(run.terminal)) << run.terminal;
        if (options != "-t -v") {
            EXPECT_NE(run.out.find(shown), std::string::npos) << run.out;
        }
    }
}

// Standard input on a terminal is typed, not mapped text or data: refused,
// saying so, before anything is read (a read would wait for typing, which
// the time limit would end with status 124).
TEST(ZarpleFace, StandardInputOnATerminalIsRefused) {
    using namespace std::chrono_literals;
    const std::string reading = "standard input: is a terminal; zarple reads no mapped text typed there "
                                "(-f reads it all the same)";
    const std::string mapping = "standard input: is a terminal; zarple maps no data typed there "
                                "(-f maps it all the same)";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"-d", reading}, {"-t", reading}, {"-l", reading}, {"-dc -", reading}, {"--name=x", mapping},
        {"--name=x -c -", mapping},
    };
    for (const auto& [options, message] : cases) {
        SCOPED_TRACE(options);
        TempDir dir;
        const TerminalRun run = run_on_terminal(
            "/bin/sh", {"-c", "exec /usr/bin/timeout 10 " + std::string(ZARPLE_PROGRAM) + " " + options + " <&2"},
            dir.path().string(), "", 1, 0ms);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.terminal.find("zarple: " + message), std::string::npos) << run.terminal;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(names_in(dir.path()), std::set<std::string>{});
    }
}


}  // namespace
}  // namespace dezarple
