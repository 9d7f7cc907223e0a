// The fast decoding path against a simple reference decoder, at every
// instruction level this processor runs, on random and hostile inputs:
// same status, same messages, same buffer writes in the same order, same
// bytes kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "capture_console.hpp"
#include "decode/decode_kernel.hpp"
#include "decode/line_scan.hpp"
#include "decode/text_input.hpp"
#include "dezarple/restore_report.hpp"
#include "encode/encoder.hpp"
#include "format/byte_source.hpp"
#include "format/failure.hpp"
#include "format/simd_level.hpp"
#include "mapped_text_builder.hpp"
#include "reference_decoder.hpp"
#include "restore/memory_target.hpp"
#include "restore/restore_sequence.hpp"
#include "simd_levels.hpp"

namespace dezarple::testing {
namespace {

// The standard engine, giving unsigned values.
class Random {
public:
    explicit Random(unsigned seed) : engine_(seed) {}
    unsigned operator()() { return static_cast<unsigned>(engine_()); }

private:
    std::mt19937 engine_;
};

// Writes what the run says and the buffer hands on into one log.
class LogConsole final : public Console {
public:
    explicit LogConsole(std::string& log) : log_(log) {}
    void out(std::string_view bytes) override {
        log_ += out_note;
        log_ += bytes;
    }
    void err(std::string_view bytes) override {
        log_ += err_note;
        log_ += bytes;
    }

private:
    std::string& log_;
};

// A restore target with a buffer of any size over one of the tests' sinks,
// which is made with the write that is to fail and the log.
template <typename Sink>
class TestTarget final : public RestoreTarget {
public:
    TestTarget(std::size_t capacity, int failing_write, std::string& log)
        : capacity_(capacity), sink_(failing_write, log) {}
    OutputBuffer& create(const std::string&) override { return buffer_.emplace(sink_, capacity_); }
    void wait_written() override {
        if constexpr (requires { sink_.settle(); }) sink_.settle();
    }
    void close() override {
        buffer_->flush();
        wait_written();
    }
    std::optional<Failure> abandon() override {
        try {
            close();
        } catch (const Failed& failed) {
            return failed.failure;
        }
        return std::nullopt;
    }
    void apply_stamp(PackedStamp) override { sink_.log += stamp_note; }
    const std::string& kept() const { return sink_.kept; }
    const Sink& sink() const { return sink_; }

private:
    std::size_t capacity_;
    Sink sink_;
    std::optional<OutputBuffer> buffer_;
};

// What a failed write throws, which dezarple reports as write_failure_report.
const Failure write_failure = file_failure(FailureKind::restored_file_write_failed, "OUT", 0, "the write failed");

// Its chosen write fails the way the restored file's does: thrown once,
// later writes dropped. Every write is logged.
struct LoggingSink final : ByteSink {
    LoggingSink(int failing, std::string& into) : failing_write(failing), log(into) {}
    void write(std::span<const unsigned char> bytes) override {
        if (failed) return;
        if (++writes == failing_write) {
            failed = true;
            log += failed_write_note(bytes.size());
            throw Failed{write_failure};
        }
        log += write_note(bytes.size());
        kept.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    int failing_write;
    std::string& log;
    std::string kept;
    int writes = 0;
    bool failed = false;
};
using LoggingTarget = TestTarget<LoggingSink>;

// Hands out bytes at most `chunk` at a time, then fails instead of ending;
// read at an offset, it fails there too.
class FailingSource final : public ByteSource {
public:
    FailingSource(std::string_view bytes, std::size_t chunk) : all_(bytes), bytes_(bytes), chunk_(chunk) {}
    std::size_t read(std::span<unsigned char> into) override {
        if (bytes_.empty()) throw Failed{read_failure(EIO)};
        const std::size_t n = std::min({into.size(), bytes_.size(), chunk_});
        std::copy_n(bytes_.begin(), n, into.begin());
        bytes_.remove_prefix(n);
        return n;
    }
    bool random_access() const override { return true; }
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        if (offset >= all_.size()) throw Failed{read_failure(EIO)};
        const std::size_t n = std::min({into.size(), all_.size() - static_cast<std::size_t>(offset), chunk_});
        std::copy_n(all_.begin() + static_cast<std::ptrdiff_t>(offset), n, into.begin());
        return n;
    }

private:
    std::string_view all_;
    std::string_view bytes_;
    std::size_t chunk_;
};

constexpr std::size_t whole = static_cast<std::size_t>(-1);

// One thread, and workers taking stretches from a byte (every line its
// own stretch, most stretches inside a line) to longer than most files.
const std::vector<DecodeThreads> threadings = {{0, 0}, {2, 1}, {3, 97}, {2, 4096}};

std::string name_of(const DecodeThreads& threads) {
    if (threads.workers == 0) return "one thread";
    return std::to_string(threads.workers) + " workers, stretches of " + std::to_string(threads.stretch);
}

ReferenceOutcome fast_restore(const ReferenceRun& run, std::size_t chunk, SimdLevel level,
                              DecodeThreads threads) {
    ReferenceOutcome outcome;
    LogConsole console(outcome.log);
    LoggingTarget target(run.capacity, run.failing_write, outcome.log);
    MemorySource memory(run.input, chunk);
    FailingSource failing(run.input, chunk);
    ByteSource& source = run.read_fails_at_end ? static_cast<ByteSource&>(failing) : memory;
    MappedTextReader reader(source, level);
    if (run.salvage) {
        RestoreReport report(console, "IN.ASC");
        outcome.status = exit_status(restore_file(reader, target, report, RestoreOptions{threads, true}));
    } else {
        outcome.status = restore_from(reader, "IN.ASC", target, console, threads);
    }
    outcome.kept = target.kept();
    return outcome;
}

// Fewer, for the long inputs: a stretch of one byte makes a job of each.
const std::vector<DecodeThreads> long_threadings = {{0, 0}, {3, 97}, {2, 4096}};

// Runs `run` through both decoders at every level, block size and sharing given.
void expect_same(const ReferenceRun& run, const std::vector<std::size_t>& chunks, const std::string& label,
                 const std::vector<DecodeThreads>& sharings = threadings) {
    const ReferenceOutcome expected = reference_restore(run);
    for (const SimdLevel level : simd_levels()) {
        for (const std::size_t chunk : chunks) {
          for (const DecodeThreads& threads : sharings) {
            const ReferenceOutcome got = fast_restore(run, chunk, level, threads);
            const bool same = got.status == expected.status && got.log == expected.log && got.kept == expected.kept;
            EXPECT_TRUE(same) << label << ", " << level_name(level) << ", " << name_of(threads) << ", blocks of " << chunk
                              << ", capacity " << run.capacity << ", failing write " << run.failing_write
                              << (run.read_fails_at_end ? ", read fails" : "")
                              << (run.salvage ? ", salvaging" : "") << "\nexpected status "
                              << expected.status << ", log:\n" << expected.log << "\ngot status " << got.status
                              << ", log:\n" << got.log << "\nkept " << got.kept.size() << " bytes, expected "
                              << expected.kept.size();
            if (!same) return;
          }
        }
    }
}

std::string random_bytes(Random& random, std::size_t size) {
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random() & 0xFF);
    return bytes;
}

// A character for a hostile payload: mostly plain, often the escape, now
// and then a line end, a CR, a NUL, a control character or 0x1A.
char hostile_char(Random& random, char escape) {
    const unsigned roll = random() % 100;
    if (roll < 15) return escape;
    if (roll < 17) return '\r';
    if (roll < 18) return '\0';
    if (roll < 20) return static_cast<char>(random() % 0x20);
    if (roll < 21) return ' ';
    if (roll < 22 && random() % 8 == 0) return '\x1a';
    return static_cast<char>(0x20 + random() % 0xE0);
}

std::string line_end(Random& random) {
    switch (random() % 6) {
    case 0:
        return "\r\n";
    case 1:
        return "\r\r\n";
    default:
        return "\n";
    }
}

// The header of `map` (by default the builder's simple code), then random
// data lines: a check that mostly fits, payloads of any length (long ones
// come in pieces).
std::string random_lines_file(Random& random, std::size_t lines, const ByteMap& map = simple_map()) {
    std::string file = header("01/02/2000 03:04:06 OUT.BIN", map);
    const char escape = static_cast<char>(map.escape());
    for (std::size_t i = 0; i < lines; ++i) {
        std::string payload(random() % 3 == 0 ? random() % 200 : random() % 80, '\0');
        for (auto& c : payload) c = hostile_char(random, escape);
        const int offset = random() % 4 == 0 ? static_cast<int>(random() % 3) : 0;
        file += data_line(payload, offset);
        if (i + 1 < lines || random() % 2 == 0) file += line_end(random);
    }
    return file;
}

// A valid file of random data, made by the encoder, with a few changes.
std::string corrupted_file(Random& random, std::size_t size, int changes) {
    const std::string data = random_bytes(random, size);
    EncodeSettings settings;
    settings.stamp.name = "OUT.BIN";
    std::string file = encode_mapped_text(
        std::span(reinterpret_cast<const unsigned char*>(data.data()), data.size()), settings);
    for (int i = 0; i < changes && !file.empty(); ++i) {
        const std::size_t at = file.size() / 3 + random() % (file.size() - file.size() / 3);
        switch (random() % 6) {
        case 0:
            file[at] = static_cast<char>(random() & 0xFF);
            break;
        case 1:
            file.insert(at, 1, '\r');
            break;
        case 2:
            file.insert(at, 1, '\0');
            break;
        case 3:
            file.erase(at, 1);
            break;
        case 4:
            file[at] = static_cast<char>(file[at] + 1);
            break;
        default:
            file.insert(at, 1, random() % 4 == 0 ? '\x1a' : '\n');
            break;
        }
    }
    return file;
}

const std::vector<std::size_t> small_blocks = {1, 2, 3, 7, 64, 80, 81, 82, 100, 1000, whole};
const std::vector<std::size_t> capacities = {1, 7, 95, 96, 97, 500, 4096, OutputBuffer::default_capacity};

TEST(FastPath, MatchesTheReferenceOnRandomBytes) {
    Random random(1);
    for (int i = 0; i < 300; ++i) {
        std::string input = random_bytes(random, random() % 400);
        // Half of them after a good header, so that they reach the data lines.
        if (i % 2 == 0) input = header() + input;
        expect_same({input}, {1, 5, 81, whole}, "random bytes " + std::to_string(i));
    }
}

// Each of these runs twice: as a plain run, which ends at the first failed
// line, and salvaging, which goes past every failed line to the same
// reports in the order of the lines, the same writes and bytes as the
// reference. Salvaging meets more damage, and workers whose stretches start
// and end anywhere.
class Ways : public ::testing::TestWithParam<bool> {
protected:
    static bool salvaging() { return GetParam(); }
    static ReferenceRun run_of(std::string_view file) {
        ReferenceRun run{file};
        run.salvage = salvaging();
        return run;
    }
    static std::string label(const std::string& what) { return (salvaging() ? "salvaged " : "") + what; }
};

INSTANTIATE_TEST_SUITE_P(FastPath, Ways, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& way) { return way.param ? "Salvaging" : "Plain"; });

TEST_P(Ways, MatchesTheReferenceOnRandomLines) {
    Random random(salvaging() ? 21 : 2);
    for (int i = 0; i < (salvaging() ? 200 : 300); ++i) {
        const std::string file = random_lines_file(random, 1 + random() % (salvaging() ? 40 : 30));
        ReferenceRun run = run_of(file);
        run.capacity = capacities[random() % capacities.size()];
        expect_same(run, salvaging() ? std::vector<std::size_t>{1, 3, 81, 100, whole} : small_blocks,
                    label("random lines " + std::to_string(i)));
    }
}

// Escapes below the blank, the blank itself and those the text-mode rules
// make special (CR, LF, 0x1A, 0x00), whose pairs E E the rules for control
// characters after an escape must not take for bad escapes.
TEST_P(Ways, MatchesTheReferenceWithLowEscapes) {
    Random random(salvaging() ? 22 : 12);
    for (int i = 0; i < (salvaging() ? 100 : 200); ++i) {
        ByteMap map;
        for (auto& entry : map.entries) entry = static_cast<std::uint8_t>(random());
        map[0] = static_cast<std::uint8_t>(i % 4 == 0 ? '\r' : random() % 0x21);
        const std::string file = random_lines_file(random, 1 + random() % 30, map);
        ReferenceRun run = run_of(file);
        run.capacity = capacities[random() % capacities.size()];
        expect_same(run, salvaging() ? std::vector<std::size_t>{1, 7, 81, whole} : small_blocks,
                    label("low escape " + std::to_string(map[0]) + ", file " + std::to_string(i)));
    }
}

TEST_P(Ways, MatchesTheReferenceOnCorruptedFiles) {
    Random random(salvaging() ? 23 : 3);
    for (int i = 0; i < (salvaging() ? 60 : 80); ++i) {
        const std::string file = corrupted_file(random, random() % (salvaging() ? 6000 : 3000),
                                                static_cast<int>(random() % (salvaging() ? 12 : 4)));
        ReferenceRun run = run_of(file);
        run.capacity = capacities[random() % capacities.size()];
        expect_same(run, {1, 13, 81, whole}, label("corrupted file " + std::to_string(i)));
    }
}

// A failed read, or write, ends the run where it is met, salvaging or not.
TEST_P(Ways, MatchesTheReferenceWhenReadsOrWritesFail) {
    Random random(salvaging() ? 24 : 4);
    for (int i = 0; i < (salvaging() ? 80 : 120); ++i) {
        const std::string file =
            i % 2 ? random_lines_file(random, 1 + random() % 20)
                  : corrupted_file(random, random() % 2000, static_cast<int>(random() % (salvaging() ? 6 : 2)));
        // The source fails somewhere, or a write fails, or both.
        ReferenceRun run = run_of(std::string_view(file).substr(0, random() % 3 ? file.size() : random() % (file.size() + 1)));
        run.read_fails_at_end = random() % 2 == 0;
        run.capacity = capacities[random() % 4];
        run.failing_write = static_cast<int>(random() % 5);
        expect_same(run, {1, 7, 81, whole}, label("failure " + std::to_string(i)));
    }
}

// Lines of 80 characters with no line end between them are read as lines
// all the same; a run of them longer than any stretch is one long line to
// the workers, who hand it back to be read on a buffer at a time. Lines in
// the runs fail: plain, one, or a source that fails at its end instead of
// ending; salvaging, several.
TEST_P(Ways, MatchesTheReferenceOnLinesWithoutLineEnds) {
    Random random(salvaging() ? 25 : 8);
    for (int i = 0; i < 6; ++i) {
        std::string file = header();
        for (int part = 0; part < 3; ++part) {
            const std::size_t run = random() % 2 ? 200 + random() % 200 : random() % 5;
            for (std::size_t n = 0; n < run; ++n) {
                std::string payload(76, 'a');
                for (auto& c : payload) c = static_cast<char>('A' + random() % 26);
                file += data_line(payload);
            }
            for (int n = 0; n < 3; ++n) file += data_line(simple_payloads(random_bytes(random, 40))[0]) + "\n";
        }
        if (salvaging()) {
            const std::size_t body = file.size() - header().size();
            for (int n = 0; n < 8; ++n) {
                const std::size_t at = file.size() - 1 - random() % body;
                if (file[at] != '\n') {
                    file[at] = n % 2 ? static_cast<char>(simple_escape) : static_cast<char>(file[at] ^ 1);
                }
            }
        } else {
            // A run to the end of a source that fails there instead of ending.
            for (int n = 0; n < 50; ++n) {
                std::string payload(76, 'a');
                for (auto& c : payload) c = static_cast<char>('A' + random() % 26);
                file += data_line(payload);
            }
            if (i % 2) file[file.size() - 30 - random() % (i == 3 ? 3000 : 30000)] ^= 1;  // a line in a run fails
        }
        ReferenceRun run = run_of(file);
        run.read_fails_at_end = salvaging() ? i % 3 == 2 : i >= 2;
        run.capacity = i < 2 ? OutputBuffer::default_capacity : 1000;
        expect_same(run, {TextInput::block_size, 333, whole}, label("lines without line ends " + std::to_string(i)));
    }
}

// Long files, and long lines, with few changes; salvaging, many.
TEST_P(Ways, MatchesTheReferenceOnLongFilesAndLongLines) {
    Random random(salvaging() ? 27 : 6);
    for (int i = 0; i < (salvaging() ? 4 : 6); ++i) {
        std::string file = corrupted_file(random, 200000 + random() % 100000, salvaging() ? 20 + i * 10 : i % 3);
        if (!salvaging() && i % 2) file += std::string(100000 + random() % 1000, 'x') + "\n";
        ReferenceRun run = run_of(file);
        run.capacity = i < (salvaging() ? 2 : 3) ? OutputBuffer::default_capacity : 1000 + random() % 5000;
        expect_same(run, {TextInput::block_size, 333, whole}, label("long file " + std::to_string(i)),
                    long_threadings);
    }
}

TEST(FastPath, MatchesTheReferenceWithCrAtEveryBlockEdge) {
    // CR LF line ends, shifted by blank lines after the stamp so that a CR
    // ends the first full block read at every place in a line.
    Random random(5);
    std::string body;
    while (body.size() < TextInput::block_size + 200) {
        body += data_line(simple_payloads(random_bytes(random, 60))[0]) + "\r\n";
    }
    body += data_line("tail\r", 1) + "\r\n";  // fails last, so the report shows where it ended
    for (std::size_t shift = 0; shift < 82; ++shift) {
        std::string file = header();
        file.insert(file.find('\n', file.find('\n') + 1) + 1, std::string(shift, '\n'));
        file += body;
        expect_same({file}, {TextInput::block_size, 4097, whole}, "shift " + std::to_string(shift), long_threadings);
    }
}

// A 0x1A ends the input: nothing after it counts, though workers may
// already have decoded the stretches that follow.
TEST(FastPath, MatchesTheReferenceWhenTheInputEndsEarly) {
    Random random(9);
    for (int i = 0; i < 20; ++i) {
        std::string file = corrupted_file(random, 20000 + random() % 20000, 0);
        file.insert(file.size() / 4 + random() % (file.size() / 2), 1, '\x1a');
        // Lines after the end that would fail, were they read.
        file += data_line("after the end", 1) + "\n";
        expect_same({file}, {1, 4096, whole}, "early end " + std::to_string(i));
    }
}

// A sink that writes behind, as the restored file's does: it keeps each
// buffer it takes and gives back another, a write that fails is thrown at
// the next take or settle, and no buffer it was handed may change before
// then, when the real one may still be reading it. Writes are not logged.
struct BehindSink final : ByteSink {
    BehindSink(int failing, std::string& into) : failing_write(failing), log(into) {}
    void write(std::span<const unsigned char>) override {}
    unsigned char* take(unsigned char* buffer, std::size_t size) override {
        settle();
        if (failed) return buffer;
        if (++writes == failing_write) {
            failed = true;  // thrown once it is waited for
        } else {
            kept.append(reinterpret_cast<const char*>(buffer), size);
        }
        held = {buffer, size};
        held_copy.assign(held.begin(), held.end());
        return std::exchange(spare, buffer);
    }
    void settle() {
        if (!held.empty() && !std::equal(held.begin(), held.end(), held_copy.begin())) overwritten = true;
        held = {};
        if (failed && !reported) {
            reported = true;
            throw Failed{write_failure};
        }
    }
    int failing_write;
    std::string& log;
    std::string kept;
    int writes = 0;
    bool failed = false;
    bool reported = false;
    // As large as any buffer the tests make.
    std::vector<unsigned char> own = std::vector<unsigned char>(OutputBuffer::default_capacity);
    unsigned char* spare = own.data();
    std::span<const unsigned char> held;
    std::vector<unsigned char> held_copy;
    bool overwritten = false;
};
using BehindTarget = TestTarget<BehindSink>;

// The reference's log without its notes of buffer writes, which the sink
// that writes behind does not keep.
std::string without_writes(const std::string& log) {
    std::string out;
    for (std::size_t at = 0; at < log.size();) {
        if (log.compare(at, 7, "[write ") == 0) {
            at = log.find(']', at) + 1;
        } else {
            out += log[at++];
        }
    }
    return out;
}

// Written behind, failures and all, the run shows and keeps what the
// reference does, and no buffer changes while it may still be read.
TEST(FastPath, WritingBehindShowsAndKeepsWhatTheReferenceDoes) {
    Random random(11);
    for (int i = 0; i < 60; ++i) {
        std::string file;
        switch (i % 3) {
        case 0:
            file = corrupted_file(random, 100000 + random() % 300000, static_cast<int>(random() % 2));
            break;
        case 1:
            file = random_lines_file(random, 1 + random() % 2000);
            break;
        default:
            file = header();
            for (int n = 0; n < 3000; ++n) {
                std::string payload(76, 'a');
                for (auto& c : payload) c = static_cast<char>('A' + random() % 26);
                file += data_line(payload);
                if (random() % 500 == 0) file += "\n";
            }
        }
        ReferenceRun run{file};
        run.capacity = i % 4 == 0 ? OutputBuffer::default_capacity : 4096 + random() % 60000;
        run.failing_write = static_cast<int>(random() % 4);
        const ReferenceOutcome expected = reference_restore(run);
        for (const DecodeThreads& threads :
             {DecodeThreads{0, 0}, DecodeThreads{3, 97}, DecodeThreads{2, 4096}, DecodeThreads{3, 65536}}) {
            MemorySource source(file);
            MappedTextReader reader(source);
            std::string log;
            LogConsole console(log);
            BehindTarget target(run.capacity, run.failing_write, log);
            const int status = restore_from(reader, "IN.ASC", target, console, threads);
            const std::string label = "file " + std::to_string(i) + ", " + name_of(threads) + ", capacity " +
                                      std::to_string(run.capacity) + ", failing write " +
                                      std::to_string(run.failing_write);
            EXPECT_EQ(status, expected.status) << label;
            EXPECT_EQ(log, without_writes(expected.log)) << label;
            EXPECT_TRUE(target.kept() == expected.kept) << label;
            EXPECT_FALSE(target.sink().overwritten) << label;
        }
    }
}

// Salvaging and written behind, a write that failed before a failed line
// is the run's failure, as it is in the reference, where it comes first.
TEST(FastPath, SalvagingWrittenBehindShowsAndKeepsWhatTheReferenceDoes) {
    Random random(26);
    for (int i = 0; i < 30; ++i) {
        const std::string file = i % 2 ? corrupted_file(random, 100000 + random() % 300000, 30)
                                       : random_lines_file(random, 1 + random() % 3000);
        ReferenceRun run{file};
        run.salvage = true;
        run.capacity = i % 4 == 0 ? OutputBuffer::default_capacity : 4096 + random() % 60000;
        run.failing_write = static_cast<int>(random() % 4);
        const ReferenceOutcome expected = reference_restore(run);
        for (const DecodeThreads& threads : {DecodeThreads{0, 0}, DecodeThreads{3, 97}, DecodeThreads{2, 4096}}) {
            MemorySource source(file);
            MappedTextReader reader(source);
            std::string log;
            LogConsole console(log);
            BehindTarget target(run.capacity, run.failing_write, log);
            RestoreReport report(console, "IN.ASC");
            const int status = exit_status(restore_file(reader, target, report, RestoreOptions{threads, true}));
            const std::string label = "file " + std::to_string(i) + ", " + name_of(threads) + ", capacity " +
                                      std::to_string(run.capacity) + ", failing write " +
                                      std::to_string(run.failing_write);
            EXPECT_EQ(status, expected.status) << label;
            EXPECT_EQ(log, without_writes(expected.log)) << label;
            EXPECT_TRUE(target.kept() == expected.kept) << label;
            EXPECT_FALSE(target.sink().overwritten) << label;
        }
    }
}

// A read that fails once and then succeeds: the workers read ahead of the
// lines they decode, and a failure met there is still the run's failure,
// never passed over because a later read of the same bytes works.
class FlakySource final : public ByteSource {
public:
    FlakySource(std::string_view bytes, std::uint64_t failing_offset) : memory_(bytes), failing_(failing_offset) {}
    std::size_t read(std::span<unsigned char> into) override { return memory_.read(into); }
    bool random_access() const override { return true; }
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        if (!failed_.load() && offset <= failing_ && failing_ < offset + into.size()) {
            if (!failed_.exchange(true)) throw Failed{read_failure(EIO)};
        }
        return memory_.read_at(offset, into);
    }

private:
    MemorySource memory_;
    std::uint64_t failing_;
    std::atomic<bool> failed_{false};
};

TEST(FastPath, AReadThatFailsOnceIsReportedWithWorkers) {
    Random random(10);
    const std::string file = corrupted_file(random, 600000, 0);
    const std::string whole_run = [&] {
        ReferenceRun run{file};
        return reference_restore(run).kept;
    }();
    for (int i = 0; i < 30; ++i) {
        // Near the starts of stretches, where the workers look for line ends,
        // and anywhere.
        const std::uint64_t stretch = i % 2 ? 4096 : 128 * 1024;
        const std::uint64_t offset = i % 3 ? (1 + random() % 4) * stretch + random() % 100 : random() % file.size();
        FlakySource source(file, offset);
        MappedTextReader reader(source);
        std::string log;
        LogConsole console(log);
        LoggingTarget target(OutputBuffer::default_capacity, 0, log);
        const int status = restore_from(reader, "IN.ASC", target, console, {3, stretch});
        EXPECT_EQ(status, 1) << "failing at " << offset;
        EXPECT_NE(log.find("IN.ASC: Input/output error"), std::string::npos) << "failing at " << offset;
        EXPECT_EQ(target.kept(), whole_run.substr(0, target.kept().size())) << "failing at " << offset;
    }
}

// Each level's kernels against the plain one, straight on lines whose
// bytes past the content are random, as the next line's are in a block.
TEST(FastPath, LineDecodersAgreeAtEveryLevel) {
    Random random(7);
    for (int round = 0; round < 200; ++round) {
        ByteMap map;
        for (auto& entry : map.entries) entry = static_cast<std::uint8_t>(random());
        if (round % 4 == 0) map[0] = static_cast<std::uint8_t>(random() % 0x40);  // a low escape
        const LineDecoder plain(map, SimdLevel::portable);
        std::vector<std::pair<SimdLevel, LineDecoder>> fast;
        for (const SimdLevel level : simd_levels()) fast.emplace_back(level, LineDecoder(map, level));
        for (int i = 0; i < 500; ++i) {
            std::array<unsigned char, 80 + line_scan_reach> line;
            for (auto& c : line) c = static_cast<unsigned char>(hostile_char(random, static_cast<char>(map[0])));
            if (random() % 2) std::copy_n("12ab", 4, line.begin());
            const LineSpan span{line.data(), random() % 81, random() % 2 == 0};
            std::array<unsigned char, line_write_room> want{}, got{};
            const LineResult expected = plain.decode_line(span, want.data());
            for (const auto& [level, decoder] : fast) {
                const LineResult result = decoder.decode_line(span, got.data());
                ASSERT_EQ(result.written, expected.written) << level_name(level);
                ASSERT_EQ(result.bad_escape, expected.bad_escape) << level_name(level);
                if (!expected.bad_escape) {
                    ASSERT_EQ(result.residual, expected.residual) << level_name(level);
                }
                ASSERT_TRUE(std::equal(want.begin(), want.begin() + expected.written, got.begin()))
                    << level_name(level);
            }
        }
    }
}

// The salvaging decoding of a line gives what every level's decoding gives,
// up to an escape without a meaning, and the whole line's bytes otherwise.
TEST(FastPath, SalvagedLinesBeginWithWhatEveryLevelDecodes) {
    Random random(27);
    for (int round = 0; round < 100; ++round) {
        ByteMap map;
        for (auto& entry : map.entries) entry = static_cast<std::uint8_t>(random());
        if (round % 4 == 0) map[0] = static_cast<std::uint8_t>(random() % 0x40);
        for (const SimdLevel level : simd_levels()) {
            const LineDecoder decoder(map, level);
            for (int i = 0; i < 300; ++i) {
                std::array<unsigned char, 80 + line_scan_reach> line;
                for (auto& c : line) c = static_cast<unsigned char>(hostile_char(random, static_cast<char>(map[0])));
                const LineSpan span{line.data(), random() % 81, random() % 2 == 0};
                std::array<unsigned char, line_write_room> decoded{}, salvaged{};
                const LineResult result = decoder.decode_line(span, decoded.data());
                const std::size_t all = decoder.salvage_line(span, salvaged.data());
                ASSERT_LE(all, span.content < 4 ? 0 : span.content - 4) << level_name(level);
                if (result.bad_escape) {
                    ASSERT_GE(all, result.written + 1) << level_name(level);
                } else {
                    ASSERT_EQ(all, result.written) << level_name(level);
                }
                ASSERT_TRUE(std::equal(decoded.begin(), decoded.begin() + result.written, salvaged.begin()))
                    << level_name(level);
            }
        }
    }
}

TEST(FastPath, LineScansAgreeAtEveryLevel) {
    Random random(8);
    const LineScan plain = line_scan_for(SimdLevel::portable);
    for (int i = 0; i < 20000; ++i) {
        std::array<unsigned char, line_scan_reach> bytes;
        for (auto& b : bytes) {
            const unsigned roll = random() % 100;
            b = roll < 3 ? '\n' : roll < 5 ? 0 : roll < 8 ? '\r' : static_cast<unsigned char>(random());
        }
        const std::size_t window = random() % (max_line_window + 1);
        const LineMarks expected = plain(bytes.data(), window);
        for (const SimdLevel level : simd_levels()) {
            const LineMarks got = line_scan_for(level)(bytes.data(), window);
            ASSERT_EQ(got.line_feed, expected.line_feed) << level_name(level);
            ASSERT_EQ(got.nul, expected.nul) << level_name(level);
        }
    }
}

// The levels these tests run are every level the choice can make, and each
// one asked for is the one that scans and decodes a file, unless this
// processor lacks it: then the test says so.
TEST(FastPath, EveryLevelIsTested) {
    for (unsigned bits = 0; bits < 8; ++bits) {
        const CpuFeatures features{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
        const SimdLevel chosen = choose_simd_level(features);
        EXPECT_NE(std::find(std::begin(all_simd_levels), std::end(all_simd_levels), chosen), std::end(all_simd_levels))
            << level_name(chosen) << " can be chosen but is never tested";
    }
    std::string lacking;
    for (const SimdLevel level : all_simd_levels) {
        const std::string file = simple_file("decoded");
        MemorySource source(file);
        MappedTextReader reader(source, level);
        MemoryTarget target;
        CaptureConsole console;
        ASSERT_EQ(restore_from(reader, "IN.ASC", target, console), 0) << console.out_text;
        const LineDecoder decoder(simple_map(), level);
        if (runnable_simd_level(level) != level) {
            lacking += std::string(lacking.empty() ? "" : ", ") + level_name(level);
            EXPECT_LT(reader.simd_level(), level);
            EXPECT_LT(decoder.level(), level);
            continue;
        }
        EXPECT_EQ(reader.simd_level(), level) << level_name(level);
        EXPECT_EQ(decoder.level(), level) << level_name(level);
    }
    if (!HasFailure() && !lacking.empty()) GTEST_SKIP() << "this processor lacks " << lacking << ": not tested";
}

}  // namespace
}  // namespace dezarple::testing
