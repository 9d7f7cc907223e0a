// Memory that runs out, in runs in this process: each allocation in turn
// made to fail, once or for good, and large blocks refused. Workers that
// cannot be set up leave the decoding to one thread; any other lack of
// memory ends the run with one report and status 1, keeps what a failed run
// keeps, and leaves nothing half-written. Nothing thrown in a thread of the
// run's ends the process.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <new>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "capture_console.hpp"
#include "decode/mapped_text_reader.hpp"
#include "dezarple/restore_report.hpp"
#include "failing_new.hpp"
#include "fault_support.hpp"
#include "format/byte_source.hpp"
#include "mapped_text_builder.hpp"
#include "platform/reports.hpp"
#include "platform/std_console.hpp"
#include "restore/memory_target.hpp"
#include "threads/task_thread.hpp"
#include "zarple/run.hpp"

namespace dezarple::testing {
namespace {

namespace fs = std::filesystem;
using Mode = FailingAllocations::Mode;

const char* name_of(Mode mode) {
    switch (mode) {
    case Mode::none:
        return "nothing fails";
    case Mode::once:
        return "one allocation fails";
    case Mode::run_out:
        return "memory runs out";
    case Mode::at_least:
        return "large blocks fail";
    }
    return "?";
}

std::string label(const FailingAllocations& failing) {
    return std::string(name_of(failing.mode)) + " at " + std::to_string(failing.at);
}

// Room set aside for what a run says, which it says while allocations fail.
void set_aside(CaptureConsole& console) {
    for (std::string* text : {&console.out_text, &console.err_text, &console.both}) text->reserve(1 << 16);
}

// Keeps what it is handed in memory set aside beforehand.
class SetAsideSink final : public ByteSink {
public:
    explicit SetAsideSink(std::size_t room) { bytes.reserve(room); }
    void write(std::span<const unsigned char> taken) override {
        bytes.append(reinterpret_cast<const char*>(taken.data()), taken.size());
    }
    std::string bytes;
};

struct Decoded {
    std::string bytes;
    LineNumber line = 0;
    std::size_t made = 0;  // allocations asked for
    bool struck = false;
};

// The data lines of `file` (its header read first) decoded with `threads`
// while allocations fail as `failing` says.
Decoded decode_data(const std::string& file, std::size_t size, DecodeThreads threads,
                    const FailingAllocations& failing) {
    MemorySource source(file);
    MappedTextReader reader(source);
    Decoded decoded;
    reader.read_stamp();
    reader.read_map();
    SetAsideSink sink(size);
    OutputBuffer out(sink);
    {
        const ScopedFailingAllocations failures(failing);
        reader.decode_data_lines(out, threads);
        out.flush();
        decoded.made = failures.made();
        decoded.struck = failures.struck();
    }
    decoded.line = reader.line();
    decoded.bytes = std::move(sink.bytes);
    return decoded;
}

// Every allocation the workers' set-up makes, failed in turn, and memory
// run out from each on: one thread decodes it all instead. One input holds
// a line without line ends longer than a stretch, which is decoded apart.
TEST(Memory, WorkersThatCannotBeSetUpLeaveTheDecodingToOneThread) {
    if (!allocations_can_fail) GTEST_SKIP() << "allocations cannot be made to fail in this build";
    const std::string data = pseudo_random_bytes(300'000, 21);
    std::string long_line;
    for (int i = 0; i < 200; ++i) long_line += data_line(std::string(76, static_cast<char>('A' + i % 26)));
    const std::string lines = simple_file(data);
    const std::size_t middle = lines.find('\n', lines.size() / 2) + 1;
    const std::string files[] = {lines, lines.substr(0, middle) + long_line + "\n" + lines.substr(middle)};
    const DecodeThreads workers{3, 4096};
    for (const std::string& file : files) {
        const Decoded one_thread = decode_data(file, file.size(), {}, {});
        const Decoded whole = decode_data(file, file.size(), workers, {});
        ASSERT_TRUE(whole.bytes == one_thread.bytes);
        ASSERT_GT(whole.made, 0u) << "the workers were never set up";
        for (const Mode mode : {Mode::once, Mode::run_out}) {
            for (std::size_t at = 1; at <= whole.made; ++at) {
                const FailingAllocations failing{mode, at};
                const Decoded decoded = decode_data(file, file.size(), workers, failing);
                EXPECT_TRUE(decoded.struck) << label(failing);
                EXPECT_TRUE(decoded.bytes == one_thread.bytes) << label(failing);
                EXPECT_EQ(decoded.line, one_thread.line) << label(failing);
            }
        }
    }
}

// Read in turn it gives the file; read anywhere from `from` on, as the
// workers read, it throws.
template <typename Thrown>
class ThrowingSource final : public ByteSource {
public:
    ThrowingSource(std::string_view bytes, std::uint64_t from) : inner_(bytes), from_(from) {}
    std::size_t read(std::span<unsigned char> into) override { return inner_.read(into); }
    bool random_access() const override { return true; }
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        if (offset >= from_) throw Thrown();
        return inner_.read_at(offset, into);
    }

private:
    MemorySource inner_;
    std::uint64_t from_;
};

struct SourceGone {};

TEST(Memory, WhatAWorkerMeetsIsThrownOnTheCallersThread) {
    const std::string data = pseudo_random_bytes(300'000, 22);
    const std::string file = simple_file(data);
    const DecodeThreads workers{3, 4096};
    {
        ThrowingSource<std::bad_alloc> source(file, file.size() / 2);
        MappedTextReader reader(source);
        MemoryTarget target;
        CaptureConsole console;
        EXPECT_EQ(restore_from(reader, "IN.ASC", target, console, workers), 1);
        EXPECT_EQ(console.out_text, "Writing OUT.BIN\n");
        EXPECT_EQ(console.err_text, "IN.ASC: Cannot allocate memory\n");
        EXPECT_LT(target.bytes.size(), data.size());
        EXPECT_EQ(std::string(target.bytes.begin(), target.bytes.end()), data.substr(0, target.bytes.size()));
    }
    {
        // What the run has no report for reaches the program's entry as it was thrown.
        ThrowingSource<SourceGone> source(file, file.size() / 2);
        MappedTextReader reader(source);
        MemoryTarget target;
        CaptureConsole console;
        EXPECT_THROW(restore_from(reader, "IN.ASC", target, console, workers), SourceGone);
    }
}

TEST(Memory, WhatATaskThrowsIsThrownOnTheCallersThread) {
    TaskThread thread(ThreadUse::writing);
    thread.start([](void*) { throw std::bad_alloc(); }, nullptr);
    EXPECT_THROW(thread.wait(), std::bad_alloc);
    int ran = 0;
    thread.start([](void* count) { ++*static_cast<int*>(count); }, &ran);
    EXPECT_NO_THROW(thread.wait());
    EXPECT_EQ(ran, 1);
}

// A message still goes out once memory has run out, before the report, in
// every form; glyphs, which need memory, are then escaped instead.
TEST(Memory, TheConsoleNeedsNoMemoryToShowAMessage) {
    if (!allocations_can_fail) GTEST_SKIP() << "allocations cannot be made to fail in this build";
    const std::string message = "Writing A-NAME-LONGER-THAN-A-SHORT-STRING\x1B.BIN\n";
    const std::string escaped = "Writing A-NAME-LONGER-THAN-A-SHORT-STRING\\x1B.BIN\n";
    const struct {
        ConsoleForm form;
        std::string shown;
    } cases[] = {
        {ConsoleForm::exact, message},
        {ConsoleForm::cp437_glyphs, escaped},
        {ConsoleForm::escaped, escaped},
    };
    for (const auto& c : cases) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        {
            StdConsole console(fds[1], fds[1], c.form, c.form);
            const ScopedFailingAllocations failures({Mode::run_out, 1});
            EXPECT_NO_THROW(console.out(message));
            EXPECT_NO_THROW(report_system(console, "IN.ASC", ENOMEM));
        }
        ::close(fds[1]);
        char buffer[256];
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        ::close(fds[0]);
        EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)),
                  c.shown + "IN.ASC: Cannot allocate memory\n");
    }
}

struct Outcome {
    int status = -1;
    std::string out;  // after the start-up text, for dezarple
    std::string err;
    Listing after;
    long long modified = -1;  // OUT.BIN's time
    std::size_t made = 0;
    bool struck = false;
};

// A whole dezarple run on IN.ASC in `dir`, its decoding shared as `threads`
// says, while allocations fail as `failing` says.
Outcome restore_in(const TempDir& dir, DecodeThreads threads, const FailingAllocations& failing) {
    Outcome outcome;
    InProcess in(dir.path());
    {
        const ScopedFailingAllocations failures(failing);
        outcome.status = in.run({"in"}, {"as asked", threads});
        outcome.made = failures.made();
        outcome.struck = failures.struck();
    }
    outcome.out = after_startup(in.console.out_text);
    outcome.err = in.console.err_text;
    outcome.after = listing(dir.path());
    outcome.modified = modification_time(dir / "OUT.BIN");
    return outcome;
}

// What zarple maps, and to: named at length, so that messages that name
// them are not short strings, which need no memory.
const std::string source_name = "a-source-named-at-length.bin";
const std::string mapped_name = "a-source-named-at-length.ASC";

// The same for zarple on the source.
Outcome map_in(const TempDir& dir, const FailingAllocations& failing) {
    CaptureConsole console;
    set_aside(console);
    Outcome outcome;
    {
        const InDirectory inside(dir.path());
        // Dated as given: the source's own time changes from one run to the next.
        const std::string_view arguments[] = {"--date", "01/02/2000 03:04:06", source_name};
        const ScopedFailingAllocations failures(failing);
        outcome.status = run_zarple(arguments, console);
        outcome.made = failures.made();
        outcome.struck = failures.struck();
    }
    outcome.out = console.out_text;
    outcome.err = console.err_text;
    outcome.after = listing(dir.path());
    return outcome;
}

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// Each allocation of a whole run fails in turn, and memory runs out from
// each on. A run that ends well has restored and dated its file; one that
// fails has said so once, said nothing after it, and kept a start of the
// data, as any failed run does. Shared, a run whose memory runs out only
// once it has what one thread needs ends well.
TEST(Memory, EachAllocationOfARestoreMayFail) {
    if (!allocations_can_fail) GTEST_SKIP() << "allocations cannot be made to fail in this build";
    const std::string data = pseudo_random_bytes(300'000, 23);
    const std::string input = simple_file(data);
    const std::set<std::string> reports = {"IN.ASC: Cannot allocate memory\n", "dezarple: Cannot allocate memory\n"};
    std::size_t one_thread_needs = 0;
    for (const DecodeThreads threads : {DecodeThreads{}, DecodeThreads{3, 4096}}) {
        const std::string sharing = threads.workers > 0 ? "workers, " : "one thread, ";
        Outcome whole;
        for (int i = 0; i < 2; ++i) {  // the first run makes what lasts for all
            TempDir dir;
            write_file(dir / "IN.ASC", input);
            whole = restore_in(dir, threads, {});
        }
        ASSERT_EQ(whole.status, 0) << whole.err;
        if (threads.workers == 0) one_thread_needs = whole.made;
        for (const Mode mode : {Mode::once, Mode::run_out}) {
            for (std::size_t at = 1; at <= whole.made; ++at) {
                const FailingAllocations failing{mode, at};
                const std::string what = sharing + label(failing);
                TempDir dir;
                write_file(dir / "IN.ASC", input);
                const Outcome got = restore_in(dir, threads, failing);
                EXPECT_TRUE(got.struck) << what;
                if (threads.workers > 0 && mode == Mode::run_out && at > one_thread_needs) {
                    EXPECT_EQ(got.status, 0) << what << ": " << got.err;
                }
                EXPECT_TRUE(starts_with(whole.out, got.out)) << what << ": " << got.out;
                Listing expected{{"IN.ASC", describe_file_bytes(input)}};
                if (got.status == 0) {
                    EXPECT_EQ(got.err, "") << what;
                    EXPECT_EQ(got.out, whole.out) << what;
                    EXPECT_EQ(got.modified, test_stamp_utc) << what;
                    expected["OUT.BIN"] = describe_file_bytes(data);
                } else {
                    EXPECT_EQ(got.status, 1) << what;
                    EXPECT_EQ(reports.count(got.err), 1u) << what << ": " << got.err;
                    if (fs::exists(dir / "OUT.BIN")) {
                        const std::string kept = read_file(dir / "OUT.BIN");
                        EXPECT_TRUE(starts_with(data, kept)) << what;
                        expected["OUT.BIN"] = describe_file_bytes(kept);
                    }
                }
                EXPECT_EQ(got.after, expected) << what;
            }
        }
    }
}

// The numbers of `made` allocations to fail in turn: the first and last
// `ends` of them, where the run opens and finishes its files, and every
// `stride`-th between, where the choice of codes makes thousands alike.
std::vector<std::size_t> chosen_allocations(std::size_t made, std::size_t ends, std::size_t stride) {
    std::vector<std::size_t> chosen;
    for (std::size_t at = 1; at <= made; ++at) {
        if (at <= ends || at + ends > made || at % stride == 0) chosen.push_back(at);
    }
    return chosen;
}

// The same for zarple: a run that fails leaves no output at all.
TEST(Memory, AllocationsOfAMappingMayFail) {
    if (!allocations_can_fail) GTEST_SKIP() << "allocations cannot be made to fail in this build";
    const std::string data = pseudo_random_bytes(200'000, 24);
    const std::set<std::string> reports = {"zarple: " + source_name + ": Cannot allocate memory\n",
                                           "zarple: Cannot allocate memory\n"};
    Outcome whole;
    std::string mapped;
    for (int i = 0; i < 2; ++i) {  // the first run makes what lasts for all
        TempDir dir;
        write_file(dir / source_name, data);
        whole = map_in(dir, {});
        mapped = read_file(dir / mapped_name);
    }
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(whole.out, "");
    for (const Mode mode : {Mode::once, Mode::run_out}) {
        for (const std::size_t at : chosen_allocations(whole.made, 40, 101)) {
            const FailingAllocations failing{mode, at};
            TempDir dir;
            write_file(dir / source_name, data);
            const Outcome got = map_in(dir, failing);
            EXPECT_TRUE(got.struck) << label(failing);
            Listing expected{{source_name, describe_file_bytes(data)}};
            if (got.status == 0) {
                EXPECT_EQ(got.err, "") << label(failing);
                EXPECT_EQ(got.out, whole.out) << label(failing);
                expected[mapped_name] = describe_file_bytes(mapped);
            } else {
                EXPECT_EQ(got.status, 1) << label(failing);
                EXPECT_EQ(got.out, "") << label(failing);
                EXPECT_EQ(reports.count(got.err), 1u) << label(failing) << ": " << got.err;
            }
            EXPECT_EQ(got.after, expected) << label(failing);
        }
    }
}

// zarple's restore, told of with -v: a run that fails leaves no output, and
// one that has put its file into place ends well, whatever memory is left
// for the telling.
TEST(Memory, AllocationsOfAZarpleRestoreMayFail) {
    if (!allocations_can_fail) GTEST_SKIP() << "allocations cannot be made to fail in this build";
    const std::string data = pseudo_random_bytes(100'000, 25);
    const std::string restored_name = "a-restored-file-named-at-length.bin";
    const std::string input = simple_file(data, "01/02/2000 03:04:06 " + restored_name);
    const std::set<std::string> reports = {"zarple: " + mapped_name + ": Cannot allocate memory\n",
                                           "zarple: Cannot allocate memory\n"};
    const auto restore = [&](const TempDir& dir, const FailingAllocations& failing) {
        CaptureConsole console;
        set_aside(console);
        Outcome outcome;
        {
            const InDirectory inside(dir.path());
            const std::string_view arguments[] = {"-d", "-v", "--threads=1", mapped_name};
            const ScopedFailingAllocations failures(failing);
            outcome.status = run_zarple(arguments, console);
            outcome.made = failures.made();
            outcome.struck = failures.struck();
        }
        outcome.err = console.err_text;
        outcome.after = listing(dir.path());
        return outcome;
    };
    Outcome whole;
    for (int i = 0; i < 2; ++i) {  // the first run makes what lasts for all
        TempDir dir;
        write_file(dir / mapped_name, input);
        whole = restore(dir, {});
    }
    ASSERT_EQ(whole.status, 0) << whole.err;
    for (const Mode mode : {Mode::once, Mode::run_out}) {
        for (const std::size_t at : chosen_allocations(whole.made, 40, 101)) {
            const FailingAllocations failing{mode, at};
            TempDir dir;
            write_file(dir / mapped_name, input);
            const Outcome got = restore(dir, failing);
            EXPECT_TRUE(got.struck) << label(failing);
            Listing expected{{mapped_name, describe_file_bytes(input)}};
            if (got.status == 0) {
                // Without the memory for its date, the line goes without it.
                const std::set<std::string> told = {whole.err, "Wrote " + restored_name + ": 100000 bytes\n"};
                EXPECT_EQ(told.count(got.err), 1u) << label(failing) << ": " << got.err;
                expected[restored_name] = describe_file_bytes(data);
            } else {
                EXPECT_EQ(got.status, 1) << label(failing);
                EXPECT_EQ(reports.count(got.err), 1u) << label(failing) << ": " << got.err;
            }
            EXPECT_EQ(got.after, expected) << label(failing);
        }
    }
}

// Blocks past a size refused, as a limit on the address space refuses
// them: the workers' jobs, larger than their stretches of 256 KiB, are the
// only blocks that large, and the run goes on without them. Refused from
// 128 KiB, the output's buffer cannot be made either; the run fails before
// it opens its output, and the file of that name is left as it was.
TEST(Memory, LargeBlocksRefused) {
    if (!allocations_can_fail) GTEST_SKIP() << "allocations cannot be made to fail in this build";
    const std::string data = pseudo_random_bytes(2 << 20, 25);
    const std::string input = simple_file(data);
    const std::string before = "a file of the stored name\n";
    {
        TempDir dir;
        write_file(dir / "IN.ASC", input);
        const Outcome got = restore_in(dir, {3, 256 * 1024}, {Mode::at_least, 256 * 1024});
        EXPECT_TRUE(got.struck) << "no job was that large";
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.after, (Listing{{"IN.ASC", describe_file_bytes(input)}, {"OUT.BIN", describe_file_bytes(data)}}));
    }
    for (const DecodeThreads threads : {DecodeThreads{}, DecodeThreads{3, 4096}}) {
        TempDir dir;
        write_file(dir / "IN.ASC", input);
        write_file(dir / "OUT.BIN", before);
        const Outcome got = restore_in(dir, threads, {Mode::at_least, 128 * 1024});
        EXPECT_TRUE(got.struck);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "Opening IN.ASC\nWriting OUT.BIN\n");
        EXPECT_EQ(got.err, "IN.ASC: Cannot allocate memory\n");
        EXPECT_EQ(got.after, (Listing{{"IN.ASC", describe_file_bytes(input)}, {"OUT.BIN", describe_file_bytes(before)}}));
    }
    {
        TempDir dir;
        write_file(dir / source_name, data);
        write_file(dir / mapped_name, before);
        const Outcome got = map_in(dir, {Mode::at_least, 128 * 1024});
        EXPECT_TRUE(got.struck);
        EXPECT_EQ(got.status, 1);
        EXPECT_EQ(got.out, "");
        EXPECT_EQ(got.err, "zarple: " + source_name + ": Cannot allocate memory\n");
        EXPECT_EQ(got.after, (Listing{{source_name, describe_file_bytes(data)}, {mapped_name, describe_file_bytes(before)}}));
    }
}

}  // namespace
}  // namespace dezarple::testing
