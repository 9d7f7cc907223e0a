// What a restore tells its face: each failure as one value (what failed,
// the line and its text, the system's error, the name), in the order met,
// and the failure that ended it; no words of its own.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "restore/restore_sequence.hpp"
#include "mapped_text_builder.hpp"
#include "mapped_text/byte_source.hpp"

namespace dezarple {
namespace {

using namespace dezarple::testing;

std::string describe(const Failure& f) {
    return "kind " + std::to_string(static_cast<int>(f.kind)) + ", line " + std::to_string(f.line) + ", text \"" +
           std::string(f.text.view()) + "\", residual " + std::to_string(f.residual) + ", error " +
           std::to_string(f.error_number) + ", reason \"" + std::string(f.reason) + "\", name \"" +
           std::string(f.name.view()) + "\"";
}

class Recorder final : public RestoreEvents {
public:
    void writing(std::string_view name) override { told.push_back("writing " + std::string(name)); }
    void failed(const Failure& failure) override { told.push_back(describe(failure)); }
    std::vector<std::string> told;
};

// Its sink fails the `failing`-th write; its stamp fails when asked to.
class FailingTarget final : public RestoreTarget {
public:
    FailingTarget(int failing_write, bool stamp_fails) : sink_(failing_write), stamp_fails_(stamp_fails) {}
    OutputBuffer& create(const std::string& name) override {
        sink_.name = name;
        return buffer_.emplace(sink_, 4);
    }
    void close() override { buffer_->finish(); }
    std::optional<Failure> abandon() override {
        try {
            buffer_->finish();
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
            if (++writes == failing_write) {
                throw Failed{file_failure(FailureKind::restored_file_write_failed, name, ENOSPC)};
            }
        }
        int failing_write;
        int writes = 0;
        std::string name;
    };
    Sink sink_;
    bool stamp_fails_;
    std::optional<OutputBuffer> buffer_;
};

// Gives its bytes, then fails where the input would go on or end.
class EndlessSource final : public ByteSource {
public:
    EndlessSource(std::string bytes, bool fails) : bytes_(std::move(bytes)), fails_(fails) {}
    std::size_t read(std::span<unsigned char> into) override {
        if (given_ == bytes_.size()) {
            if (fails_) throw Failed{read_failure(EIO)};
            return 0;
        }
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

Failure of_file(FailureKind kind, int error_number) { return file_failure(kind, "OUT.BIN", error_number); }

TEST(RestoreSequence, TellsEachFailureAsOneValueInTheOrderMet) {
    const std::string writing = "writing OUT.BIN";
    const std::string bad_line = data_line("cd", 3) + "\n";
    const std::string good = header() + data_line("ab") + "\n";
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
        ASSERT_EQ(outcome.failure.has_value(), c.ended.has_value()) << c.label;
        if (c.ended) {
            EXPECT_EQ(describe(*outcome.failure), describe(*c.ended)) << c.label;
        }
    }
}

}  // namespace
}  // namespace dezarple
