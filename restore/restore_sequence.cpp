#include "restore/restore_sequence.hpp"

#include <exception>
#include <new>

#include "format/cp437.hpp"
#include "format/format.hpp"
#include "restore/restored_name.hpp"

namespace dezarple {
namespace {

// A fault of a line, or of the writing, is told as it is met; a failure to
// read the input (or memory) only once what came before it is kept, a
// failure to keep that told first: the order the restore has always shown.
bool told_at_once(const Failure& failure) {
    return failure.kind != FailureKind::input_read_failed && failure.kind != FailureKind::out_of_memory;
}

// Keeps what was decoded, telling a failure to keep it.
void keep_decoded(RestoreTarget& target, RestoreEvents& events) {
    if (const std::optional<Failure> lost = target.abandon()) events.failed(*lost);
}

// Tells each line a salvaging restore goes on past, and keeps the first.
class Salvage final : public SalvagedLines {
public:
    Salvage(RestoreTarget& target, RestoreEvents& events) : target_(target), events_(events) {}

    void failed(const Failure& failure) override {
        // A write of the lines before it may have failed first, and that
        // ends the restore, as it would have without salvage.
        target_.wait_written();
        events_.failed(failure);
        if (lines++ == 0) first = failure;
    }

    std::optional<Failure> first;
    std::uint64_t lines = 0;

private:
    RestoreTarget& target_;
    RestoreEvents& events_;
};

// Decodes the data lines into `out`; what ends them early is returned once
// it is told, what was decoded before it kept. A salvaging restore ends
// with its first failed line, told already, once every line is read.
std::optional<Failure> decode_into(MappedTextReader& reader, OutputBuffer& out, RestoreTarget& target,
                                   RestoreEvents& events, const RestoreOptions& options, const FileStamp& stamp,
                                   RestoreOutcome& outcome) {
    Salvage salvage(target, events);
    std::optional<Failure> failure;
    bool told_already = false;
    std::exception_ptr thrown;
    try {
        reader.drop_copies(target.can_take_out());
        reader.decode_data_lines(out, options.threads, options.salvage ? &salvage : nullptr);
        if (const DataLinesEnd::Dropped& dropped = reader.data_end().dropped; dropped.line != 0) {
            target.take_out(dropped.offset, dropped.size);
        }
        outcome.failed_lines = salvage.lines;
        // Every line read: the record has its say. A failure reported as
        // success is the one thing a restore must never give.
        // The line where the data ended: before the text that follows it.
        const LineNumber trailing = reader.data_end().trailing_from;
        outcome.record_failure =
            record_failure(reader.title_record(), stamp, reader.data_end().decoded, trailing ? trailing - 1 : reader.line());
        // The title and stamp of a text found inside other text stand lower.
        if (std::optional<Failure>& header = outcome.record_failure) {
            if (header->kind == FailureKind::record_damaged) header->line = reader.stamp_line() - 1;
            if (header->kind == FailureKind::record_stamp_failed) header->line = reader.stamp_line();
        }
        if (salvage.first) {
            failure = salvage.first;
            told_already = true;
            if (outcome.record_failure) {
                target.wait_written();
                events.failed(*outcome.record_failure);
            }
        } else if (outcome.record_failure) {
            failure = outcome.record_failure;
        } else {
            return std::nullopt;
        }
    } catch (Failed& failed) {
        failure = failed.failure;
    } catch (const std::bad_alloc&) {
        failure = memory_failure();
    } catch (...) {
        thrown = std::current_exception();
    }
    outcome.failed_lines = salvage.lines;
    // A write still in flight may have failed first; then that is the
    // failure that ended the restore.
    try {
        target.wait_written();
    } catch (Failed& settled) {
        events.failed(settled.failure);
        keep_decoded(target, events);
        return settled.failure;
    }
    const bool tell_first = !told_already && failure && told_at_once(*failure);
    if (tell_first) events.failed(*failure);
    keep_decoded(target, events);
    if (thrown) std::rethrow_exception(thrown);
    if (!told_already && !tell_first) events.failed(*failure);
    return failure;
}

}  // namespace

RestoreOutcome restore_file(MappedTextReader& reader, RestoreTarget& target, RestoreEvents& events,
                            const RestoreOptions& options) {
    RestoreOutcome outcome;
    try {
        const FileStamp stamp = reader.read_stamp();
        const PackedStamp packed = pack_stamp(stamp.date);
        events.stamp_read(stamp);
        auto name = restored_file_name(stamp.name);
        if (!name) throw Failed{line_failure(FailureKind::unsafe_file_name, reader.stamp_line())};
        if (options.utf8_names && !reader.title_record().record.utf8_name) *name = cp437_name_to_utf8(*name);
        events.writing(*name);

        outcome.record = reader.title_record();
        reader.read_map();
        OutputBuffer& out = target.create(*name);
        const std::optional<Failure> failure = decode_into(reader, out, target, events, options, stamp, outcome);
        outcome.data = reader.data_end();
        outcome.lines = reader.line();
        if (failure) {
            outcome.failure = failure;
            return outcome;
        }
        target.close();
        target.apply_stamp(packed);
        return outcome;
    } catch (Failed& failed) {
        events.failed(failed.failure);
        outcome.record = reader.title_record();
        outcome.failure = failed.failure;
        return outcome;
    } catch (const std::bad_alloc&) {
        Failure failure = memory_failure();
        events.failed(failure);
        outcome.failure = failure;
        return outcome;
    }
}

}  // namespace dezarple
