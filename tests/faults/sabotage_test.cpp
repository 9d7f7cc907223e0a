// Faults that cannot be staged for real, made through the system-call seam
// in a run of the whole program in this process: each gives its report and
// status, keeps what it says it keeps, and leaves no other file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <string_view>

#include "fault_support.hpp"
#include "mapped_text_builder.hpp"
#include "platform/posix/syscalls.hpp"
#include "runs.hpp"
#include "sabotage.hpp"

namespace dezarple::testing {
namespace {

using Call = Sabotage::Call;

enum class Kept {
    nothing,  // no restored file
    empty,    // created, nothing in it
    prefix,   // the bytes that reached it, a start of the data
    all,
};

struct SabotageCase {
    const char* label;
    Sabotage sabotage;
    int status;
    std::string out;  // after the start-up text
    std::string err;
    Kept kept;
    bool stamped;
};

const std::string opening = "Opening IN.ASC\n";

// `file` with the check field of the first line that starts past `offset`
// losing a digit, so that line fails its check.
std::string with_line_failing_after(std::string file, std::size_t offset) {
    const std::size_t at = file.find('\n', offset) + 1;
    file[at] = file[at] == '0' ? '1' : '0';
    return file;
}
const std::string writing = "Opening IN.ASC\nWriting OUT.BIN\n";

std::vector<SabotageCase> sabotage_cases() {
    return {
        {"the input cannot be opened", {Call::input_open, 1, EACCES}, 1, "", "IN.ASC: Permission denied\n",
         Kept::nothing, false},
        {"too many files are open", {Call::input_open, 1, EMFILE}, 1, "", "IN.ASC: Too many open files\n",
         Kept::nothing, false},
        {"the first read fails", {Call::input_read, 1, EIO}, 1, opening, "IN.ASC: Input/output error\n",
         Kept::nothing, false},
        {"a read in the middle fails", {Call::input_read, 3, EIO}, 1, writing, "IN.ASC: Input/output error\n",
         Kept::prefix, false},
        {"the first write fails", {Call::write, 1, ENOSPC}, 1, writing, "OUT.BIN: No space left on device\n",
         Kept::empty, false},
        {"a later write fails", {Call::write, 3, EIO}, 1, writing, "OUT.BIN: Input/output error\n", Kept::prefix,
         false},
        {"a write writes nothing", {Call::write_nothing, 2, 0}, 1, writing, "OUT.BIN: No space left on device\n",
         Kept::prefix, false},
        {"an interrupted write is made again", {Call::write_interrupted, 2, 0}, 0, writing, "", Kept::all, true},
        {"short writes are carried on", {Call::write_short, 1, 0}, 0, writing, "", Kept::all, true},
        {"the close fails", {Call::close, 1, EIO}, 1, writing, "OUT.BIN: Input/output error\n", Kept::all, false},
        {"the reopen for the stamp fails", {Call::reopen, 1, EACCES}, 255, writing, "", Kept::all, false},
        {"setting the time fails", {Call::time_set, 1, EPERM}, 255, writing, "", Kept::all, false},
        {"closing the stamp's handle fails", {Call::stamp_close, 1, EIO}, 255, writing, "", Kept::all, true},
    };
}

TEST(Sabotage, EachFaultIsReportedAndKeepsWhatItSays) {
    // Several writes' worth, whatever the writer's buffer.
    const std::string data = pseudo_random_bytes(2 << 20, 6);
    const std::string input = simple_file(data);
    for (const Sharing& way : both_ways) {
        for (const auto& c : sabotage_cases()) {
            const std::string label = std::string(c.label) + ", " + way.name;
            TempDir dir;
            write_file(dir / "IN.ASC", input);
            const auto started = std::time(nullptr);
            InProcess in(dir.path());
            SabotageCounts counts;
            int status = -1;
            {
                const ScopedSabotage sabotage(c.sabotage);
                status = in.run({"in"}, way);
                counts = sabotage.counts();
            }
            EXPECT_TRUE(counts.struck) << label << ": the sabotaged call was never made";
            EXPECT_TRUE(decoded_as_asked(way, in.started)) << label;
            EXPECT_EQ(status, c.status) << label;
            EXPECT_EQ(after_startup(in.console.out_text), c.out) << label;
            EXPECT_EQ(in.console.err_text, c.err) << label;

            Listing expected{{"IN.ASC", describe_file_bytes(input)}};
            if (c.kept != Kept::nothing) {
                if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(dir / "OUT.BIN"))) {
                    ADD_FAILURE() << label << ": no restored file";
                    continue;
                }
                const std::string restored = read_file(dir / "OUT.BIN");
                switch (c.kept) {
                case Kept::empty:
                    EXPECT_EQ(restored, "") << label;
                    break;
                case Kept::prefix:
                    EXPECT_LT(restored.size(), data.size()) << label;
                    EXPECT_EQ(restored, data.substr(0, restored.size())) << label;
                    if (c.sabotage.call == Call::input_read) {
                        EXPECT_LE(restored.size(), counts.bytes_read) << label;
                    } else {
                        EXPECT_GT(restored.size(), 0u) << label;
                        EXPECT_EQ(restored.size(), counts.bytes_written) << label;
                    }
                    break;
                default:
                    EXPECT_EQ(restored.size(), data.size()) << label;
                    EXPECT_TRUE(restored == data) << label;
                }
                expected["OUT.BIN"] = describe_file_bytes(restored);
                if (c.stamped) {
                    EXPECT_EQ(modification_time(dir / "OUT.BIN"), test_stamp_utc) << label;
                } else {
                    EXPECT_GE(modification_time(dir / "OUT.BIN"), started - 1)
                        << label << ": keeps its time of writing";
                }
            }
            EXPECT_EQ(listing(dir.path()), expected) << label;
        }
    }
}

// The restored file is written while later lines are decoded; a write that
// fails is still the failure reported, as if nothing had been read after it.
TEST(Sabotage, AFailedWriteIsReportedBeforeWhatFollowsIt) {
    const std::string data = pseudo_random_bytes(2 << 20, 7);
    // A data line whose bytes come after the first full buffer.
    const std::string whole = simple_file(data);
    const std::string with_bad_line = with_line_failing_after(whole, whole.size() * 3 / 16);
    struct Case {
        const char* label;
        std::string input;
        Sabotage sabotage;
    };
    const Case cases[] = {
        {"a later line fails its check", with_bad_line, {Call::write, 1, ENOSPC}},
        {"a later read fails", simple_file(data), {Call::write_then_read, 1, ENOSPC}},
    };
    for (const Sharing& way : both_ways) {
        for (const auto& c : cases) {
            const std::string label = std::string(c.label) + ", " + way.name;
            TempDir dir;
            write_file(dir / "IN.ASC", c.input);
            InProcess in(dir.path());
            int status = -1;
            {
                const ScopedSabotage sabotage(c.sabotage);
                status = in.run({"in"}, way);
            }
            EXPECT_TRUE(decoded_as_asked(way, in.started)) << label;
            EXPECT_EQ(status, 1) << label;
            EXPECT_EQ(after_startup(in.console.out_text), writing) << label;
            EXPECT_EQ(in.console.err_text, "OUT.BIN: No space left on device\n") << label;
            EXPECT_EQ(read_file(dir / "OUT.BIN"), "") << label;
        }
    }
}

// Threads the system cannot start: the decoding is left to the run's own
// thread, or to the workers that did start, and the writes are made in
// line. The run says, writes and keeps what a run by one thread does.
TEST(Sabotage, ThreadsThatCannotStartLeaveTheirWorkToTheRun) {
    const std::string data = pseudo_random_bytes(300'000, 8);
    const std::string whole = simple_file(data);
    const std::string with_bad_line = with_line_failing_after(whole, whole.size() / 2);
    struct Case {
        const char* label;
        std::string input;
        Sabotage sabotage;
    };
    const Case cases[] = {
        {"a whole run", simple_file(data), {}},
        {"a line in the middle fails its check", with_bad_line, {}},
        {"a later write fails", simple_file(data), {Call::write, 2, ENOSPC}},
    };
    const struct {
        Sharing way;
        int refused;  // the starts that must have been refused
    } refusals[] = {
        {{"workers that cannot start", three_workers.threads, {1, 0}}, 1},
        {{"one worker of three", three_workers.threads, {2, 0}}, 1},
        {{"no thread to write behind", one_thread.threads, {0, 1}}, 1},
        {{"no thread at all", three_workers.threads, {1, 1}}, 2},
    };
    struct Outcome {
        int status = -1;
        std::string out, err;
        Listing after;
        ThreadStarts started;
    };
    const auto restore = [](const Case& c, const Sharing& way) {
        TempDir dir;
        write_file(dir / "IN.ASC", c.input);
        Outcome outcome;
        {
            InProcess in(dir.path());
            const ScopedSabotage sabotage(c.sabotage);
            outcome.status = in.run({"in"}, way);
            outcome.out = in.console.out_text;
            outcome.err = in.console.err_text;
            outcome.started = in.started;
        }
        outcome.after = listing(dir.path());
        if (outcome.status == 0) {
            EXPECT_EQ(modification_time(dir / "OUT.BIN"), test_stamp_utc) << c.label << ", " << way.name;
        }
        return outcome;
    };
    for (const auto& c : cases) {
        const Outcome plain = restore(c, one_thread);
        ASSERT_TRUE(plain.after.contains("OUT.BIN")) << c.label;
        for (const auto& refusal : refusals) {
            const std::string label = std::string(c.label) + ", " + refusal.way.name;
            const Outcome got = restore(c, refusal.way);
            EXPECT_EQ(got.started.refused, refusal.refused) << label;
            EXPECT_EQ(got.status, plain.status) << label;
            EXPECT_EQ(got.out, plain.out) << label;
            EXPECT_EQ(got.err, plain.err) << label;
            EXPECT_EQ(got.after, plain.after) << label;
        }
    }
}

// An existing file of the stored name, with another hard link beside it, is
// replaced in steps: opened for writing (the check an emptying open makes),
// its name removed, a new file made. Each step can fail, or the name be
// taken again before the new file is made; the run is refused, and neither
// name of the old file changes.
sys::Calls refusing_writes() {
    sys::Calls calls = sys::real_calls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        if ((flags & O_ACCMODE) == O_WRONLY && (flags & O_CREAT) == 0) {
            errno = EACCES;
            return -1;
        }
        return sys::real_calls().open(path, flags, mode);
    };
    return calls;
}

sys::Calls refusing_removal() {
    sys::Calls calls = sys::real_calls();
    calls.unlink = [](const char*) {
        errno = EACCES;
        return -1;
    };
    return calls;
}

sys::Calls linking_the_name_again() {
    sys::Calls calls = sys::real_calls();
    calls.open = [](const char* path, int flags, mode_t mode) {
        if ((flags & O_CREAT) != 0) {
            EXPECT_EQ(::link("OTHER", path), 0);
        }
        return sys::real_calls().open(path, flags, mode);
    };
    return calls;
}

TEST(Sabotage, AReplacementThatCannotBeMadeChangesNeitherName) {
    struct Case {
        const char* label;
        sys::Calls calls;
        std::string err;
    };
    const Case cases[] = {
        {"the existing file may not be written", refusing_writes(), "OUT.BIN: Permission denied\n"},
        {"the directory may not be written", refusing_removal(), "OUT.BIN: Permission denied\n"},
        {"a hard link takes the name again", linking_the_name_again(), "OUT.BIN: File exists\n"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / "IN.ASC", simple_file("x"));
        write_file(dir / "OTHER", "precious");
        std::filesystem::create_hard_link(dir / "OTHER", dir / "OUT.BIN");
        const Listing before = listing(dir.path());
        InProcess in(dir.path());
        int status = -1;
        {
            const sys::ScopedCalls failing(c.calls);
            status = in.run({"in"}, one_thread);
        }
        EXPECT_EQ(status, 1) << c.label;
        EXPECT_EQ(after_startup(in.console.out_text), writing) << c.label;
        EXPECT_EQ(in.console.err_text, c.err) << c.label;
        EXPECT_EQ(listing(dir.path()), before) << c.label;
        EXPECT_TRUE(std::filesystem::equivalent(dir / "OTHER", dir / "OUT.BIN")) << c.label;
    }
}

}  // namespace
}  // namespace dezarple::testing
