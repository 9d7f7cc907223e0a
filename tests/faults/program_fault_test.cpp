// Faults staged for real around the built program: inputs it cannot read,
// a file system that refuses more bytes, and names already taken by things
// that are not plain files. Each gives its report and status and changes
// nothing in the directory but what the run meant to write.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "fault_support.hpp"
#include "mapped_text_builder.hpp"

namespace dezarple::testing {
namespace {

namespace fs = std::filesystem;

// One row of the table. The test writes the input before it calls prepare, so prepare can make
// links to IN.ASC; either may be left out, as in the row for a missing input, which has neither.
struct ProgramCase {
    const char* label;
    std::optional<std::string> input;             // IN.ASC, when there is one
    std::function<void(const TempDir&)> prepare;  // before the run
    // Negative stands for no limit; 0 is a real one, under which the output can be created but
    // cannot take a single byte.
    long file_size_limit;
    int status;
    std::string out;  // after the start-up text
    std::string err;
    Listing changes;  // the directory afterwards: as before, with these entries so
};

// Leaves a socket's name in the directory. Closing the descriptor does not remove the name, so it
// is still there when the program runs.
void make_socket(const fs::path& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // sun_path is a small fixed array and strcpy also writes the closing null, so the path must be
    // strictly shorter, or a long temporary directory would overrun it.
    ASSERT_LT(path.string().size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, path.c_str());
    // A failed bind is noted without leaving the function, so that the descriptor is closed either
    // way.
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ::close(fd);
}

// Builds the rows afresh at each call. One of them keeps a reference to `elsewhere`, which must
// therefore outlive the returned vector.
std::vector<ProgramCase> program_cases(const TempDir& elsewhere) {
    const std::string file = simple_file("fresh");
    // Larger than the limit of 300000 its row sets, so the run must stop partway and keep exactly
    // the first 300000 bytes.
    const std::string big = pseudo_random_bytes(400000, 3);
    const std::string w = "Opening IN.ASC\nWriting OUT.BIN\n";
    const std::string restored = describe_file_bytes("fresh");
    // The stored name decides what the run writes: here it is the input's own, and in the next
    // line one that prepare makes a second name of the same file.
    const auto self_named = simple_file("x", "01/02/2000 03:04:06 IN.ASC");
    const auto link_named = simple_file("x", "01/02/2000 03:04:06 LINK.ASC");
    return {
        {"the input is a directory", std::nullopt,
         [](const TempDir& d) { fs::create_directory(d / "IN.ASC"); }, -1, 1, "", "IN.ASC: Is a directory\n", {}},
        {"the input found ignoring case is a directory", std::nullopt,
         [](const TempDir& d) { fs::create_directory(d / "in.asc"); }, -1, 1, "", "IN.ASC: Is a directory\n", {}},
        {"the input is missing", std::nullopt, {}, -1, 1, "", "IN.ASC: No such file or directory\n", {}},
        {"the first write fails: no room at all", file, {}, 0, 1, w, "OUT.BIN: File too large\n",
         {{"OUT.BIN", "file:"}}},
        {"a later write fails: the file reaches its limit", simple_file(big), {}, 300000, 1, w,
         "OUT.BIN: File too large\n", {{"OUT.BIN", describe_file_bytes(big.substr(0, 300000))}}},

        {"a directory of the stored name", file,
         [](const TempDir& d) {
             // Expected to be refused and left alone, unlike the link to a directory further down,
             // which is replaced by the restored file.
             fs::create_directory(d / "OUT.BIN");
             write_file(d / "OUT.BIN" / "inside", "kept");
         },
         -1, 1, w, "OUT.BIN: Is a directory\n", {}},
        {"a fifo of the stored name", file,
         [](const TempDir& d) { ASSERT_EQ(::mkfifo((d / "OUT.BIN").c_str(), 0600), 0); }, -1, 1, w,
         "OUT.BIN: Not a regular file\n", {}},
        {"a socket of the stored name", file, [](const TempDir& d) { make_socket(d / "OUT.BIN"); }, -1, 1, w,
         "OUT.BIN: Not a regular file\n", {}},
        {"a symbolic link to a file beside it", file,
         [](const TempDir& d) {
             // Only OUT.BIN is listed as changed, so the link itself must give way to a plain
             // file; writing through it would alter `target` and fail the comparison.
             write_file(d / "target", "target stays");
             fs::create_symlink("target", d / "OUT.BIN");
         },
         -1, 0, w, "", {{"OUT.BIN", restored}}},
        {"a symbolic link to a file elsewhere", file,
         [&elsewhere](const TempDir& d) {
             write_file(elsewhere / "target", "target stays");
             fs::create_symlink(elsewhere / "target", d / "OUT.BIN");
         },
         -1, 0, w, "", {{"OUT.BIN", restored}}},
        {"a symbolic link to a directory", file,
         [](const TempDir& d) {
             fs::create_directory(d / "sub");
             fs::create_symlink("sub", d / "OUT.BIN");
         },
         -1, 0, w, "", {{"OUT.BIN", restored}}},
        {"a dangling symbolic link", file,
         [](const TempDir& d) { fs::create_symlink("nowhere/at/all", d / "OUT.BIN"); }, -1, 0, w, "",
         {{"OUT.BIN", restored}}},
        {"a symbolic link to the input", file,
         [](const TempDir& d) { fs::create_symlink("IN.ASC", d / "OUT.BIN"); }, -1, 0, w, "",
         {{"OUT.BIN", restored}}},
        {"the input's own name", self_named, {}, -1, 1, "Opening IN.ASC\nWriting IN.ASC\n",
         "IN.ASC: Is the file being read\n", {}},
        {"a hard link to the input", link_named,
         [](const TempDir& d) { fs::create_hard_link(d / "IN.ASC", d / "LINK.ASC"); }, -1, 1,
         "Opening IN.ASC\nWriting LINK.ASC\n", "LINK.ASC: Is the file being read\n", {}},
    };
}

TEST(ProgramFaults, EachIsReportedAndChangesOnlyWhatTheRunMeant) {
    for (const Sharing& way : both_ways) {
        const TempDir elsewhere;
        for (const auto& c : program_cases(elsewhere)) {
            // The ThreadSanitizer's runtime meets a file size limit before the
            // program starts.
            if (thread_sanitized && c.file_size_limit >= 0) continue;
            const std::string label = std::string(c.label) + ", " + way.name;
            TempDir dir;
            if (c.input) write_file(dir / "IN.ASC", *c.input);
            if (c.prepare) c.prepare(dir);
            // Taken after prepare, so that what the row staged counts as there before, and only
            // the run's own doing shows as a change.
            const Listing before = listing(dir.path());
            const Listing elsewhere_before = listing(elsewhere.path());
            ProcessOptions options;
            options.file_size_limit = c.file_size_limit;
            const SharedResult result = run_program(way, dir.path(), {"in"}, options);

            EXPECT_TRUE(decoded_as_asked(way, result.started)) << label;
            EXPECT_EQ(result.status, c.status) << label;
            EXPECT_EQ(after_startup(result.out), c.out) << label;
            EXPECT_EQ(result.err, c.err) << label;
            // For the fifo row nothing is added and the two listings must agree; for the dangling
            // link the entry of OUT.BIN becomes that of a file holding "fresh".
            Listing expected = before;
            for (const auto& [name, what] : c.changes) expected[name] = what;
            EXPECT_EQ(listing(dir.path()), expected) << label;
            EXPECT_EQ(listing(elsewhere.path()), elsewhere_before) << label;
            // A failed run may leave a partial OUT.BIN or none, so the time is checked only after
            // success.
            if (c.status == 0) {
                EXPECT_EQ(modification_time(dir / "OUT.BIN"), test_stamp_utc) << label;
            }
        }
    }
}

TEST(ProgramFaults, AnUnreadableInputIsReported) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not stop root; the seam stages this in Sabotage";
    for (const Sharing& way : both_ways) {
        TempDir dir;
        write_file(dir / "IN.ASC", simple_file("x"));
        // Listed while the file can still be read, and made readable again before the second
        // listing, since a listing describes contents as well as names.
        const Listing before = listing(dir.path());
        fs::permissions(dir / "IN.ASC", fs::perms::none);
        const SharedResult result = run_program(way, dir.path(), {"in"});
        fs::permissions(dir / "IN.ASC", fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(result.status, 1) << way.name;
        EXPECT_EQ(after_startup(result.out), "") << way.name;
        EXPECT_EQ(result.err, "IN.ASC: Permission denied\n") << way.name;
        EXPECT_EQ(listing(dir.path()), before) << way.name;
    }
}

}  // namespace
}  // namespace dezarple::testing
