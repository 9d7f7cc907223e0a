// What a restore tells its face: each failure as one value (what failed,
// the line and its text, the system's error, the name), in the order met,
// and the failure that ended it; no words of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "encode/encoder.hpp"
#include "format/byte_source.hpp"
#include "mapped_text_builder.hpp"
#include "restore/discard_target.hpp"
#include "restore/memory_target.hpp"
#include "restore/restore_sequence.hpp"
#include "simd_levels.hpp"
#include "thread_starts.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

// Runs restore_file with sources and targets that fail on demand and compares the ordered list of
// events, and the failure that ended the restore, with the expected ones. Failures are turned into
// text by describe, so that one comparison covers all their fields and a mismatch prints readably.
// Recorder collects the events, FailingTarget fails a chosen write or the stamp, and EndlessSource
// fails the read after its last byte. The salvage tests build input, bytes and events from one
// list of lines and repeat the restore over vector levels, read sizes and thread sharings.
std::string describe(const Failure& f) {
    return "kind " + std::to_string(static_cast<int>(f.kind)) + ", line " + std::to_string(f.line) + ", text \"" +
           std::string(f.text.view()) + "\", residual " + std::to_string(f.residual) + ", error " +
           std::to_string(f.error_number) + ", reason \"" + std::string(f.reason) + "\", name \"" +
           std::string(f.name.view()) + "\"";
}

class Recorder final : public RestoreEvents {
public:
    explicit Recorder(bool stamps = false) : stamps_(stamps) {}
    void stamp_read(const FileStamp& stamp) override {
        if (!stamps_) return;
        const DateTime& d = stamp.date;
        told.push_back("stamp " + stamp.name + " " + std::to_string(d.month) + "/" + std::to_string(d.day) + "/" +
                       std::to_string(d.year) + " " + std::to_string(d.hour) + ":" + std::to_string(d.minute) +
                       ":" + std::to_string(d.second));
    }
    void writing(std::string_view name) override { told.push_back("writing " + std::string(name)); }
    void failed(const Failure& failure) override { told.push_back(describe(failure)); }
    std::vector<std::string> told;

private:
    bool stamps_;
};

// Its sink fails the `failing`-th write; its stamp fails when asked to.
class FailingTarget final : public RestoreTarget {
public:
    FailingTarget(int failing_write, bool stamp_fails) : sink_(failing_write), stamp_fails_(stamp_fails) {}
    OutputBuffer& create(const std::string& name) override {
        sink_.name = name;
        return buffer_.emplace(sink_, 4);
    }
    void close() override { buffer_->flush(); }
    std::optional<Failure> abandon() override {
        try {
            buffer_->flush();
        } catch (const Failed& failed) {
            return failed.failure;
        }
        return std::nullopt;
    }
    void apply_stamp(PackedStamp) override {
        if (stamp_fails_) throw Failed{file_failure(FailureKind::stamp_not_applied, sink_.name, EPERM)};
    }

private:
    struct Sink final : ByteSink {
        explicit Sink(int failing) : failing_write(failing) {}
        void write(std::span<const unsigned char>) override {
            // Writes are counted from 1, so a failing_write of 0 matches none of them. Just the
            // chosen write throws; later ones would pass.
            if (++writes == failing_write) {
                throw Failed{file_failure(FailureKind::restored_file_write_failed, name, ENOSPC)};
            }
        }
        int failing_write;
        int writes = 0;
        std::string name;
    };
    // The sink is declared before the buffer that writes to it, so it is destroyed after the
    // buffer.
    Sink sink_;
    bool stamp_fails_;
    std::optional<OutputBuffer> buffer_;
};

// Gives its bytes, then fails where the input would go on or end.
class EndlessSource final : public ByteSource {
public:
    EndlessSource(std::string bytes, bool fails) : bytes_(std::move(bytes)), fails_(fails) {}
    std::size_t read(std::span<unsigned char> into) override {
        // The end is noticed only on the read after the last byte, so a failing source has
        // delivered all its bytes before it throws. Otherwise 0 marks the normal end of the input.
        if (given_ == bytes_.size()) {
            if (fails_) throw Failed{read_failure(EIO)};
            return 0;
        }
        // A read gives no more than the span holds or than is left, and given_ carries the
        // position over to the next read.
        const std::size_t n = std::min(into.size(), bytes_.size() - given_);
        std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(given_), n, into.begin());
        given_ += n;
        return n;
    }

private:
    std::string bytes_;
    bool fails_;
    std::size_t given_ = 0;
};

Failure at_line(FailureKind kind, LineNumber line, std::string_view text = {}) {
    return line_failure(kind, line, text);
}

// The tables' headers store the name OUT.BIN, which is therefore the name a file failure has to
// carry.
Failure of_file(FailureKind kind, int error_number) { return file_failure(kind, "OUT.BIN", error_number); }

TEST(RestoreSequence, TellsEachFailureAsOneValueInTheOrderMet) {
    const std::string writing = "writing OUT.BIN";
    const std::string bad_line = data_line("cd", 3) + "\n";
    const std::string good = header() + data_line("ab") + "\n";
    // The input is followed by three switches, for the read after the last byte, for the number of
    // the write that fails and for the stamp. Then come the events in order and the failure that
    // ends the restore. That failure need not be the last one told: when a line is faulty and the
    // bytes before it then cannot be written, both are told, but the line's fault is the outcome.
    const struct {
        const char* label;
        std::string input;
        bool read_fails = false;
        int failing_write = 0;
        bool stamp_fails = false;
        std::vector<std::string> told;
        std::optional<Failure> ended;
    } cases[] = {
        {"complete", good, false, 0, false, {writing}, std::nullopt},
        {"no title", "", false, 0, false, {describe(at_line(FailureKind::unexpected_end_of_file, 1))},
         at_line(FailureKind::unexpected_end_of_file, 1)},
        {"no name in the current directory", "t\n01/02/2000 03:04:06 DIR\\\n", false, 0, false,
         {describe(at_line(FailureKind::unsafe_file_name, 2))}, at_line(FailureKind::unsafe_file_name, 2)},
        {"a pair without a digit", "t\n01/02/2000 03:04:06 OUT.BIN\n0000zz\n", false, 0, false,
         {writing, describe(at_line(FailureKind::bad_map_entry, 3, "0000zz\n"))},
         at_line(FailureKind::bad_map_entry, 3, "0000zz\n")},
        {"a data line fails its check", good + bad_line, false, 0, false,
         {writing, describe(parity_failure(3, 11, bad_line))}, parity_failure(3, 11, bad_line)},
        {"the input cannot be read", good, true, 0, false, {writing, describe(read_failure(EIO))},
         read_failure(EIO)},
        {"a write fails", good + good.substr(header().size()), false, 1, false,
         {writing, describe(of_file(FailureKind::restored_file_write_failed, ENOSPC))},
         of_file(FailureKind::restored_file_write_failed, ENOSPC)},
        {"the stamp is not applied", good, false, 0, true,
         {writing, describe(of_file(FailureKind::stamp_not_applied, EPERM))},
         of_file(FailureKind::stamp_not_applied, EPERM)},
        // Keeping the bytes before a fault fails after it is told; a read
        // that fails is told once they are kept.
        {"a fault, then what came before it cannot be kept", good + bad_line, false, 1, false,
         {writing, describe(parity_failure(3, 11, bad_line)),
          describe(of_file(FailureKind::restored_file_write_failed, ENOSPC))},
         parity_failure(3, 11, bad_line)},
        {"a read fails, and what came before it cannot be kept", good, true, 1, false,
         {writing, describe(of_file(FailureKind::restored_file_write_failed, ENOSPC)), describe(read_failure(EIO))},
         read_failure(EIO)},
    };
    for (const auto& c : cases) {
        EndlessSource source(c.input, c.read_fails);
        MappedTextReader reader(source);
        FailingTarget target(c.failing_write, c.stamp_fails);
        Recorder events;
        const RestoreOutcome outcome = restore_file(reader, target, events);
        EXPECT_EQ(events.told, c.told) << c.label;
        // This one is an ASSERT because the next step dereferences outcome.failure. If only one
        // side held a failure, the test stops here.
        ASSERT_EQ(outcome.failure.has_value(), c.ended.has_value()) << c.label;
        if (c.ended) {
            EXPECT_EQ(describe(*outcome.failure), describe(*c.ended)) << c.label;
        }
    }
}

// The stamp is told as soon as it is read, before "writing", also when the
// name it stores is refused; a stamp line that fails is not told.
TEST(RestoreSequence, TellsTheStampBeforeWriting) {
    // The fields are printed as numbers without leading zeros, so 03:04:06 in the header becomes
    // 3:4:6.
    const std::string stamp = "stamp OUT.BIN 1/2/2000 3:4:6";
    // The stamp event carries the name as stored, directory included, while "writing" carries the
    // reduced one: C:\DIR\LEAF.TXT is followed by LEAF.TXT. A name that reduces to nothing is
    // refused after its stamp was told.
    const struct {
        const char* label;
        std::string input;
        std::vector<std::string> told;
    } cases[] = {
        {"complete", header() + data_line("ab") + "\n", {stamp, "writing OUT.BIN"}},
        {"a map line fails", "t\n01/02/2000 03:04:06 OUT.BIN\n0000zz\n",
         {stamp, "writing OUT.BIN", describe(at_line(FailureKind::bad_map_entry, 3, "0000zz\n"))}},
        {"the name is refused", "t\n01/02/2000 03:04:06 DIR\\\n",
         {"stamp DIR\\ 1/2/2000 3:4:6", describe(at_line(FailureKind::unsafe_file_name, 2))}},
        {"the name is reduced to its leaf", header("12/31/1999 23:59:58 C:\\DIR\\LEAF.TXT"),
         {"stamp C:\\DIR\\LEAF.TXT 12/31/1999 23:59:58", "writing LEAF.TXT"}},
        {"the stamp line fails", "t\n2000-01-02 03:04:06 OUT.BIN\n",
         {describe(at_line(FailureKind::bad_stamp_line, 2))}},
    };
    for (const auto& c : cases) {
        MemorySource source(c.input);
        MappedTextReader reader(source);
        MemoryTarget target;
        Recorder events(true);
        restore_file(reader, target, events);
        EXPECT_EQ(events.told, c.told) << c.label;
    }
}

// Where the system reads names as UTF-8 (Windows), a name without the
// record's mark is code page 437 and converted; a marked one, and every name
// where names are bytes, is taken as stored.
TEST(RestoreSequence, AnUnmarkedNameIsConvertedOnlyWhereNamesAreUtf8) {
    const auto mapped = [](std::string name, bool marked) {
        EncodeSettings settings;
        settings.stamp = {{1, 2, 2000, 3, 4, 6}, std::move(name)};
        settings.utf8_name = marked;
        return encode_mapped_text(std::vector<unsigned char>{'x'}, settings);
    };
    const auto other_title = [](const std::string& file) { return "t" + file.substr(file.find('\n')); };
    const struct {
        std::string input;
        bool utf8_names;
        std::string restored;
    } cases[] = {
        {mapped("R\x82sum\x82.txt", false), true, "R\xC3\xA9sum\xC3\xA9.txt"},
        {mapped("R\xC3\xA9sum\xC3\xA9.txt", false), true, "R\xE2\x94\x9C\xE2\x8C\x90sum\xE2\x94\x9C\xE2\x8C\x90.txt"},
        {mapped("R\xC3\xA9sum\xC3\xA9.txt", true), true, "R\xC3\xA9sum\xC3\xA9.txt"},
        // Another encoder's title.
        {other_title(mapped("R\x82sum\x82.txt", false)), true, "R\xC3\xA9sum\xC3\xA9.txt"},
        {mapped("R\x82sum\x82.txt", false), false, "R\x82sum\x82.txt"},
        {mapped("R\xC3\xA9sum\xC3\xA9.txt", true), false, "R\xC3\xA9sum\xC3\xA9.txt"},
    };
    for (const auto& c : cases) {
        MemorySource source(c.input);
        MappedTextReader reader(source);
        MemoryTarget target;
        Recorder events;
        RestoreOptions options;
        options.utf8_names = c.utf8_names;
        const RestoreOutcome outcome = restore_file(reader, target, events, options);
        EXPECT_FALSE(outcome.failure) << c.restored;
        EXPECT_EQ(target.name, c.restored);
        EXPECT_EQ(events.told, std::vector<std::string>{"writing " + c.restored});
    }
}

// The target that keeps nothing counts every byte a restore hands on, the
// lines' bytes before a failure included, and knows the name it was given.
TEST(RestoreSequence, DiscardTargetCountsTheRestoredBytes) {
    const std::string many = std::string(300000, 'x');
    // The bytes of a line with a wrong check are counted too: "abc" and "de" make 5, and salvaging
    // goes on to "f" for 6. With a bad map line the target is never given a name, although the
    // name was read from the stamp line.
    const struct {
        const char* label;
        std::string input;
        bool salvage;
        std::uint64_t size;
        std::optional<std::string> name;
    } cases[] = {
        {"complete", header() + data_line("abc") + "\n" + data_line("de") + "\n", false, 5, "OUT.BIN"},
        {"more than the buffer holds", simple_file(many), false, many.size(), "OUT.BIN"},
        {"no data lines", header(), false, 0, "OUT.BIN"},
        {"up to a failed line", header() + data_line("abc") + "\n" + data_line("de", 1) + "\n" + data_line("f") + "\n",
         false, 5, "OUT.BIN"},
        {"salvaged past it", header() + data_line("abc") + "\n" + data_line("de", 1) + "\n" + data_line("f") + "\n",
         true, 6, "OUT.BIN"},
        {"a header that fails", "t\n01/02/2000 03:04:06 OUT.BIN\n0000zz\n", false, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        // The count has to be the same on one thread and with two workers that take stretches of
        // 64 bytes.
        for (const DecodeThreads threads : {DecodeThreads{}, DecodeThreads{2, 64}}) {
            MemorySource source(c.input, 1000);
            MappedTextReader reader(source);
            DiscardTarget target;
            Recorder events;
            restore_file(reader, target, events, RestoreOptions{threads, c.salvage});
            EXPECT_EQ(target.size(), c.size) << c.label << ", " << threads.workers << " workers";
            EXPECT_EQ(target.name(), c.name) << c.label;
        }
    }
}

// A data line of a salvaging restore's tables: its text, what it gives, and
// the failure it is told as, if any (its line number added where it stands).
struct Line {
    std::string text;   // with its line end, if it has one
    std::string bytes;  // what it restores
    std::optional<FailureKind> fails;
    // This is used only for a parity error; a bad escape is told without a residual.
    CheckWord residual = 0;
};

Line good(const std::string& payload) { return {data_line(payload) + "\n", payload, std::nullopt}; }

// The offset is what the check field is wrong by, and so also the residual told. It must not be 0,
// or the line would pass. The payload is expected in full, because a wrong check does not change
// what a line restores.
Line wrong_check(const std::string& payload, int offset) {
    return {data_line(payload, offset) + "\n", payload, FailureKind::parity_error, static_cast<CheckWord>(offset)};
}

// Under simple_map() a character other than '~' is its own byte, "~~" is
// 0x00, and a meaningless escape gives one byte all the same.
Line bad_escape(const std::string& payload, const std::string& bytes, int check_offset = 0) {
    // The expected byte follows the rule for good pairs, taken modulo 256: "~\x1f" is 0x1F - 0x20,
    // so 0xFF, and "~\x01" gives 0xE1. An escape with nothing after it gives 0x00.
    return {data_line(payload, check_offset) + "\n", bytes, FailureKind::bad_escape_code};
}

Line without_line_feed(Line line) {
    // The last character is dropped unchecked, so the line has to end in its line feed. The
    // parameter is a copy, and the caller's line stays as it was.
    line.text.pop_back();
    return line;
}

struct SalvageCase {
    std::string label;
    std::vector<Line> lines;
};

std::vector<SalvageCase> salvage_cases() {
    const std::string q76(76, 'q');
    std::vector<Line> far_apart;
    for (int i = 0; i < 400; ++i) {
        const std::string payload = "line " + std::to_string(i) + " of many, a stretch's worth";
        far_apart.push_back(i % 97 == 13 ? wrong_check(payload, i) : i % 89 == 50 ? bad_escape(payload + "~", payload + '\0')
                                                                                   : good(payload));
    }
    return {
        {"no damaged line", {good("one"), good("two")}},
        {"a wrong check", {good("one"), wrong_check("two", 3), good("three")}},
        {"an escape last in its payload", {good("one"), bad_escape("ab~", std::string("ab\0", 3)), good("three")}},
        {"an escape before a control character", {good("one"), bad_escape("c~\x1f" "d", "c\xff" "d"), good("three")}},
        // Its check is wrong as well; it is told once, as the escape.
        {"both in one line", {good("one"), bad_escape("x~\x01y", "x\xe1y", 2), good("three")}},
        {"escapes of every kind around a bad one",
         {good("one"), bad_escape("~\x10~~~ Z~A~", std::string("\xf0\0~Z!\0", 6)), good("three")}},
        {"the first data line", {wrong_check("first", 1), good("two"), good("three")}},
        {"the last data line, without a line feed", {good("one"), good("two"), without_line_feed(wrong_check("last", 5))}},
        {"a bad escape last, without a line feed", {good("one"), without_line_feed(bad_escape("z~", std::string("z\0", 2)))}},
        {"adjacent lines", {good("one"), wrong_check("two", 1), bad_escape("3~", std::string("3\0", 2)),
                            wrong_check("four", 4), good("five")}},
        {"several of both kinds",
         {wrong_check("a", 1), good("b"), bad_escape("c~\x02", "c\xe2"), good("d"), good("e"), wrong_check("f", 65535),
          good("g"), bad_escape("h~", std::string("h\0", 2), 7), good("i")}},
        {"every line", {wrong_check("a", 1), bad_escape("~", std::string(1, '\0')), wrong_check("", 9)}},
        // An 80-character piece is a line of its own: the damage is in the second.
        {"the second piece of a long line",
         {{data_line(q76), q76, std::nullopt}, wrong_check("tail", 2), good("after")}},
        {"damaged lines far apart", far_apart},
    };
}

// Workers taking stretches small and large, and stretches whose edge falls
// at the start of a damaged line, inside it, at its line end and after it.
std::vector<DecodeThreads> salvage_sharings(const std::vector<Line>& lines) {
    // Each entry is a number of workers and a stretch length in bytes. The first one, with no
    // workers, is the plain run on one thread that the others have to match.
    std::vector<DecodeThreads> sharings = {{0, 0}, {2, 1}, {2, 7}, {3, 64}, {2, 4096}};
    std::size_t offset = 0;
    for (const Line& line : lines) {
        // Damage in the very first line adds no edges, since its offset of 0 would ask for a
        // stretch of no bytes.
        if (line.fails && offset > 0) {
            // For "one" followed by a damaged "two" each line takes 4 + 3 + 1 = 8 bytes, so the
            // stretches are 8, 9, 15 and 16 bytes long.
            for (const std::size_t edge : {offset, offset + 1, offset + line.text.size() - 1, offset + line.text.size()}) {
                sharings.push_back({2, edge});
            }
        }
        // Undamaged lines count as well, since offset is the distance from the first data line.
        offset += line.text.size();
    }
    return sharings;
}

// Salvaging, every line's bytes are restored where they belong, each
// damaged line is told as it is met, in the order of the lines, and the
// restore ends with the first of them, its file kept and not dated; the
// same on one thread and with workers.
TEST(RestoreSequence, SalvageGoesOnPastDamagedLines) {
    for (const auto& c : salvage_cases()) {
        std::string input = header();
        std::string bytes;
        std::vector<std::string> told = {"writing OUT.BIN"};
        std::optional<Failure> first;
        std::uint64_t failures = 0;
        LineNumber number = 10;
        for (const Line& line : c.lines) {
            input += line.text;
            bytes += line.bytes;
            if (line.fails) {
                const std::string shown = line.text.substr(0, 80);
                // Only a parity error carries the residual. A line with both faults is listed as a
                // bad escape and so expects that single event, without the amount its check is off
                // by.
                const Failure failure = *line.fails == FailureKind::parity_error
                                            ? parity_failure(line.residual, number, shown)
                                            : line_failure(*line.fails, number, shown);
                told.push_back(describe(failure));
                // Later failures are told and counted, but the outcome has to keep the first one.
                if (!first) first = failure;
                ++failures;
            }
            number += line.text.size() > 81 ? 2 : 1;
        }
        for (const SimdLevel level : simd_levels()) {
            // Blocks of five bytes cut nearly every line between two reads, while the other size
            // sets no limit.
            for (const std::size_t chunk : {std::size_t{5}, static_cast<std::size_t>(-1)}) {
                for (const DecodeThreads threads : salvage_sharings(c.lines)) {
                    const std::string where = c.label + ", " + level_name(level) + ", blocks of " +
                                              std::to_string(chunk) + ", " + std::to_string(threads.workers) +
                                              " workers, stretches of " + std::to_string(threads.stretch);
                    MemorySource source(input, chunk);
                    MappedTextReader reader(source, level);
                    MemoryTarget target;
                    Recorder events;
                    // The counter has to exist before the restore starts, so that it sees the
                    // threads started there.
                    const ScopedThreadStarts starts;
                    const RestoreOutcome outcome = restore_file(reader, target, events, RestoreOptions{threads, true});
                    // Without this check, a restore that quietly stayed on one thread would pass
                    // all the comparisons below and the sharings would test nothing.
                    EXPECT_EQ(starts.counts().decoding, static_cast<int>(threads.workers)) << where;
                    EXPECT_EQ(std::string(target.bytes.begin(), target.bytes.end()), bytes) << where;
                    EXPECT_EQ(events.told, told) << where;
                    EXPECT_EQ(outcome.failed_lines, failures) << where;
                    ASSERT_EQ(outcome.failure.has_value(), first.has_value()) << where;
                    if (first) {
                        EXPECT_EQ(describe(*outcome.failure), describe(*first)) << where;
                    }
                    // The target is closed and stamped only after a restore without any failure. A
                    // salvaged file keeps its bytes but gets neither.
                    EXPECT_EQ(target.closed, !first) << where;
                    EXPECT_EQ(target.stamp.has_value(), !first) << where;
                }
            }
        }
    }
}

// Failures that are no one line's end a salvaging restore where they are
// met, after the lines told before them; a fault of the header as well.
TEST(RestoreSequence, SalvageStopsAtFailuresThatAreNoLines) {
    const std::string writing = "writing OUT.BIN";
    const std::string bad_11 = data_line("cd", 3) + "\n";
    const std::string bad_13 = data_line("gh", 1) + "\n";
    const std::string lines = data_line("ab") + "\n" + bad_11 + data_line("ef") + "\n" + bad_13;
    const struct {
        const char* label;
        std::string input;
        bool read_fails = false;
        int failing_write = 0;
        bool stamp_fails = false;
        std::vector<std::string> told;
        std::optional<Failure> ended;
        std::uint64_t failed_lines;
    } cases[] = {
        {"the input cannot be read after them", header() + lines, true, 0, false,
         {writing, describe(parity_failure(3, 11, bad_11)), describe(parity_failure(1, 13, bad_13)),
          describe(read_failure(EIO))},
         read_failure(EIO), 2},
        // The buffer holds four bytes: the write of "abcd" fails as "e" comes.
        {"a write fails between them", header() + lines, false, 1, false,
         {writing, describe(parity_failure(3, 11, bad_11)),
          describe(of_file(FailureKind::restored_file_write_failed, ENOSPC))},
         of_file(FailureKind::restored_file_write_failed, ENOSPC), 1},
        {"the stamp is not applied to a file with damaged lines", header() + lines, false, 0, true,
         {writing, describe(parity_failure(3, 11, bad_11)), describe(parity_failure(1, 13, bad_13))},
         parity_failure(3, 11, bad_11), 2},
        {"nor is it without them", header() + data_line("ab") + "\n", false, 0, true,
         {writing, describe(of_file(FailureKind::stamp_not_applied, EPERM))},
         of_file(FailureKind::stamp_not_applied, EPERM), 0},
        {"a map line fails", "t\n01/02/2000 03:04:06 OUT.BIN\n0001\n" + lines, false, 0, false,
         {writing, describe(parity_failure(1, 3, "0001\n"))}, parity_failure(1, 3, "0001\n"), 0},
    };
    for (const auto& c : cases) {
        EndlessSource source(c.input, c.read_fails);
        MappedTextReader reader(source);
        FailingTarget target(c.failing_write, c.stamp_fails);
        Recorder events;
        const RestoreOutcome outcome = restore_file(reader, target, events, RestoreOptions{{}, true});
        EXPECT_EQ(events.told, c.told) << c.label;
        EXPECT_EQ(outcome.failed_lines, c.failed_lines) << c.label;
        ASSERT_EQ(outcome.failure.has_value(), c.ended.has_value()) << c.label;
        // Both sides hold a failure or neither does once the ASSERT has passed, so a single test
        // covers the two dereferences.
        if (c.ended) {
            EXPECT_EQ(describe(*outcome.failure), describe(*c.ended)) << c.label;
        }
    }
}

// Texts looked for inside other text, one after another: each restored
// whole, with the data on this thread and shared among workers, which
// have read past the text's end by then and are gone on from where it ended.
TEST(RestoreSequence, TextsLookedForAreEachRestoredWithOrWithoutWorkers) {
    const auto mapped = [](const std::string& bytes, const std::string& name) {
        EncodeSettings settings;
        settings.stamp.name = name;
        settings.stamp.date = {1, 2, 2003, 4, 5, 6};
        return encode_mapped_text(std::span(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()),
                                  settings);
    };
    std::string first;
    std::string second;
    for (int i = 0; i < 30000; ++i) first += "first " + std::to_string(i * 7919 % 10007) + "\n";
    for (int i = 0; i < 2000; ++i) second += static_cast<char>(i * 31 % 251);
    const std::string input = "Subject: two files\n\n" + mapped(first, "ONE.TXT") + "-- \nsigned\n" +
                              mapped(second, "TWO.BIN") + "trailing text\n";
    for (const DecodeThreads threads : {DecodeThreads{}, DecodeThreads{2, 256}, DecodeThreads{3, 4096}}) {
        SCOPED_TRACE(threads.workers);
        MemorySource source(input);
        MappedTextReader reader(source);
        reader.look_for_texts();
        std::vector<std::pair<std::string, std::string>> restored;
        std::vector<PassedLines> passed;
        do {
            MemoryTarget target;
            Recorder events;
            const RestoreOutcome outcome = restore_file(reader, target, events, threads);
            ASSERT_FALSE(outcome.failure) << describe(*outcome.failure);
            passed.push_back(reader.passed());
            restored.emplace_back(*target.name, std::string(target.bytes.begin(), target.bytes.end()));
        } while (reader.text_follows() && reader.find_text());
        passed.push_back(reader.passed());
        ASSERT_EQ(restored.size(), 2u);
        EXPECT_EQ(restored[0].first, "ONE.TXT");
        EXPECT_TRUE(restored[0].second == first);
        EXPECT_EQ(restored[1].first, "TWO.BIN");
        EXPECT_TRUE(restored[1].second == second);
        ASSERT_EQ(passed.size(), 3u);
        EXPECT_EQ(passed[0].first, 1u);
        EXPECT_EQ(passed[0].last, 2u);
        EXPECT_GT(passed[1].first, 2u);
        EXPECT_EQ(passed[1].last, passed[1].first);  // "-- " decodes to nothing: only "signed" is not data
        EXPECT_EQ(passed[2].first, passed[2].last);
    }
}

// `source` mapped as MAIL.TXT, cut into its lines, each with its line feed.
std::vector<std::string> mail_lines(const std::string& source) {
    EncodeSettings settings;
    settings.stamp.name = "MAIL.TXT";
    settings.stamp.date = {1, 2, 2003, 4, 5, 6};
    const std::string mapped =
        encode_mapped_text(std::span(reinterpret_cast<const unsigned char*>(source.data()), source.size()), settings);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < mapped.size();) {
        const std::size_t end = mapped.find('\n', at) + 1;
        lines.push_back(mapped.substr(at, end - at));
        at = end;
    }
    return lines;
}

// Lines a mailer broke in two, joined back on this thread and where the
// workers decode the data (a repair there goes on by the line): every
// join told with its first line, the bytes those of the source. A joined
// form that fails is the failure of the first part, as without repairs.
TEST(RestoreSequence, LinesBrokenInTwoAreJoinedWithOrWithoutWorkers) {
    struct Joins final : RepairedLines {
        void repaired(LineNumber line, LineRepair how) override {
            if (how == LineRepair::joined) lines.push_back(line);
        }
        std::vector<LineNumber> lines;
    };
    std::string source;
    for (int i = 0; i < 8000; ++i) source += "line " + std::to_string(i * 7919 % 10007) + " of a mail\n";
    const std::vector<std::string> lines = mail_lines(source);
    ASSERT_GT(lines.size(), 2000u);
    struct Case {
        const char* label;
        std::vector<std::size_t> broken;  // the lines broken at 72 characters, by index
        std::optional<std::size_t> damaged;  // a broken line's second part, a character changed
    };
    const std::vector<Case> cases = {
        {"the first data line", {9}, {}},
        {"lines here and there, two of them neighbours", {10, 11, 500, 1203, 1204, 1990}, {}},
        {"every data line", {}, {}},
        {"one that fails joined", {700}, 700},
    };
    for (const Case& c : cases) {
        std::vector<std::size_t> broken = c.broken;
        if (broken.empty()) {
            for (std::size_t i = 9; i < lines.size(); ++i) broken.push_back(i);
        }
        std::string input;
        std::vector<LineNumber> expected;
        LineNumber number = 0;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const bool breaks = std::find(broken.begin(), broken.end(), i) != broken.end() && lines[i].size() > 73;
            if (!breaks) {
                input += lines[i];
                ++number;
                continue;
            }
            std::string second = lines[i].substr(72);
            if (c.damaged == i) second[0] = second[0] == '0' ? '1' : '0';
            input += lines[i].substr(0, 72) + "\n" + second;
            expected.push_back(++number);
            ++number;
        }
        for (const DecodeThreads threads : {DecodeThreads{}, DecodeThreads{2, 256}, DecodeThreads{3, 4096}}) {
            SCOPED_TRACE(std::string(c.label) + ", workers " + std::to_string(threads.workers));
            MemorySource from(input);
            MappedTextReader reader(from);
            reader.look_for_texts();
            Joins joins;
            reader.repair_into(&joins);
            MemoryTarget target;
            Recorder events;
            const RestoreOutcome outcome = restore_file(reader, target, events, threads);
            if (c.damaged) {
                ASSERT_TRUE(outcome.failure);
                EXPECT_EQ(outcome.failure->kind, FailureKind::parity_error);
                EXPECT_EQ(outcome.failure->line, expected.back());
                EXPECT_TRUE(joins.lines.empty());
                continue;
            }
            ASSERT_FALSE(outcome.failure) << describe(*outcome.failure);
            EXPECT_FALSE(outcome.record_failure);
            EXPECT_EQ(joins.lines, expected);
            EXPECT_TRUE(std::string(target.bytes.begin(), target.bytes.end()) == source);
        }
    }
}

// A line doubled next to its copy, the copy dropped where the record then
// matches, wherever it stands among the workers' stretches (the copy may
// be a stretch's first line), in text and in runs of equal lines; the
// output lets go of the copy's bytes. Dropping one of a run gives the
// same bytes whichever it is: the run's first copy is told.
TEST(RestoreSequence, ALineDoubledIsDroppedWhereverTheWorkersMeetIt) {
    struct Drops final : RepairedLines {
        void repaired(LineNumber line, LineRepair how) override {
            if (how == LineRepair::dropped) lines.push_back(line);
        }
        std::vector<LineNumber> lines;
    };
    std::string source;
    for (int i = 0; i < 3000; ++i) source += "line " + std::to_string(i * 7919 % 10007) + " of a mail\n";
    source += std::string(20000, '\0') + "between\n" + std::string(5000, '\0');
    const std::vector<std::string> lines = mail_lines(source);
    std::vector<std::size_t> doubled;  // by index
    for (std::size_t i = 9; i < lines.size(); i += 97) doubled.push_back(i);
    doubled.push_back(lines.size() - 1);
    for (const std::size_t at : doubled) {
        std::string input;
        for (std::size_t i = 0; i < lines.size(); ++i) input += i == at ? lines[i] + lines[i] : lines[i];
        // The copy told: the line after the doubled one, or the first copy of its run.
        std::size_t run = at;
        while (run > 9 && lines[run - 1] == lines[at]) --run;
        const auto told = static_cast<LineNumber>(run + 2);
        for (const DecodeThreads threads : {DecodeThreads{}, DecodeThreads{2, 256}, DecodeThreads{3, 4096}}) {
            SCOPED_TRACE("line " + std::to_string(at + 1) + ", workers " + std::to_string(threads.workers));
            MemorySource from(input);
            MappedTextReader reader(from);
            reader.look_for_texts();
            Drops drops;
            reader.repair_into(&drops);
            MemoryTarget target;
            Recorder events;
            const RestoreOutcome outcome = restore_file(reader, target, events, threads);
            ASSERT_FALSE(outcome.failure) << describe(*outcome.failure);
            EXPECT_EQ(drops.lines, std::vector<LineNumber>{told});
            EXPECT_TRUE(std::string(target.bytes.begin(), target.bytes.end()) == source);
        }
    }
}

}  // namespace
}  // namespace dezarple
