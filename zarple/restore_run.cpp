// zarple -d, -t and -l: the restore of each FILE through the core that
// dezarple uses, in zarple's words.
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "decode/mapped_text_reader.hpp"
#include "format/byte_source.hpp"
#include "format/cp437.hpp"
#include "format/date_text.hpp"
#include "format/format.hpp"
#include "platform/arguments.hpp"
#include "platform/error_text.hpp"
#include "platform/fd_source.hpp"
#include "platform/reports.hpp"
#include "platform/source_file.hpp"
#include "restore/discard_target.hpp"
#include "restore/placed_target.hpp"
#include "restore/restore_sequence.hpp"
#include "restore/stray_controls.hpp"
#include "zarple/face.hpp"
#include "zarple/list_table.hpp"

namespace dezarple {
namespace {

// The input, its bytes counted for the progress line: read here, and at
// offsets from `start` by the decoding's workers.
class CountingSource final : public ByteSource {
public:
    CountingSource(ByteSource& source, std::uint64_t start, Progress& progress)
        : source_(source), start_(start), progress_(progress) {}
    std::size_t read(std::span<unsigned char> into) override { return counted(source_.read(into)); }
    bool random_access() const override { return source_.random_access(); }
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        return counted(source_.read_at(start_ + offset, into));
    }

private:
    std::size_t counted(std::size_t got) {
        progress_.advance(done_.fetch_add(got, std::memory_order_relaxed) + got);
        return got;
    }

    ByteSource& source_;
    std::uint64_t start_;
    Progress& progress_;
    std::atomic<std::uint64_t> done_{0};
};

// Lines a search for mapped text passed over: text before it, or after
// the data of the one before, named with -v.
void report_passed_over(ZarpleRun& run, const std::string& label, const PassedLines& passed) {
    if (passed.first == 0 || !run.options.verbose || run.options.quiet) return;
    char first[24];
    char last[24];
    const std::string_view from = decimal(static_cast<std::int64_t>(passed.first), first);
    if (passed.first == passed.last) {
        report_err(run.console, {"zarple: ", label, ": line ", from, ": not mapped text, passed over\n"});
    } else {
        report_err(run.console, {"zarple: ", label, ": lines ", from, "-",
                                 decimal(static_cast<std::int64_t>(passed.last), last), ": not mapped text, passed over\n"});
    }
}

// What the restore tells, reported as it comes.
class ZarpleReport final : public RestoreEvents, public RepairedLines {
public:
    ZarpleReport(ZarpleRun& run, const std::string& input, std::string output, bool to_stream,
                 const PlacedTarget* placed, const MappedTextReader& reader, bool first_text)
        : run_(run), input_(input), output_(shown(output)), to_stream_(to_stream), placed_(placed),
          reader_(reader), first_text_(first_text) {}

    void stamp_read(const FileStamp& stamp) override {
        report_passed_over(run_, input_, reader_.passed());
        if (const std::optional<Failure>& lost = reader_.passed().begun) status = worse(status, report_failure(run_, *lost, input_, {}));
        stamp_ = stamp;
        // Messages give names as the system does: a code page 437 name is
        // converted where names are UTF-8.
        if (names_are_utf8() && !reader_.title_record().record.utf8_name) stamp_->name = cp437_name_to_utf8(stamp.name);
    }
    void repaired(LineNumber line, LineRepair how) override {
        ++repairs;
        if (!run_.options.verbose || run_.options.quiet) return;
        char digits[24];
        char second[24];
        const std::string_view first = decimal(static_cast<std::int64_t>(line), digits);
        if (how == LineRepair::joined) {
            report_err(run_.console, {"zarple: ", input_, ": lines ", first, "-",
                                      decimal(static_cast<std::int64_t>(line) + 1, second), ": ", repair_words(how),
                                      "\n"});
        } else {
            report_err(run_.console, {"zarple: ", input_, ": line ", first, ": ", repair_words(how), "\n"});
        }
    }
    void writing(std::string_view name) override {
        if (output_.empty()) output_ = shown(run_.directory_prefix + std::string(name));
    }
    void failed(const Failure& failure) override {
        if (to_stream_ && failure.kind == FailureKind::restored_file_write_failed && failure.error_number == EPIPE) {
            broken = true;
            return;
        }
        if (is_line_fault(failure.kind) && !is_record_failure(failure.kind) && !first_fault) first_fault = failure.line;
        // No line of the input began a mapped text: said so, unless its
        // first lines began one that went wrong further on.
        const bool not_begun = failure.kind == FailureKind::bad_stamp_line ||
                               (failure.kind == FailureKind::unexpected_end_of_file && failure.line <= format::stamp_line);
        if (first_text_ && !stamp_ && not_begun) {
            report_err(run_.console, {"zarple: ", input_, ": no mapped text found\n"});
            status = status_error;
            return;
        }
        if (!is_line_fault(failure.kind)) other_failure = true;
        const std::string_view stored = stamp_ ? std::string_view(stamp_->name) : std::string_view();
        // A failure of the file: the name the failure gives, where it goes.
        const bool of_file = is_restored_file_failure(failure.kind);
        std::string_view output = output_;
        if (of_file && output_.empty()) output = failure.name.view();
        if (placed_ != nullptr && placed_->refused_for() != nullptr) {
            report_err(run_.console, {"zarple: ", shown(output), ": was written from ", made_from(*placed_->refused_for()),
                                      " in this run; not replaced\n"});
            status = status_error;
            return;
        }
        status = worse(status, report_failure(run_, failure, input_, output, stored));
    }

    ZarpleRun& run_;
    const std::string& input_;
    std::string output_;  // as messages show it
    bool to_stream_;
    const PlacedTarget* placed_;
    const MappedTextReader& reader_;
    bool first_text_;
    std::optional<FileStamp> stamp_;
    std::optional<LineNumber> first_fault;
    bool other_failure = false;
    std::uint64_t repairs = 0;
    bool broken = false;
    int status = status_ok;
};

// The -l column of the record: whether the file matches it.
std::string record_column(const RestoreOutcome& outcome, bool lines_ok) {
    if (outcome.record.kind == TitleRecord::Kind::none) return "no record";
    if (const std::optional<Failure>& failed = outcome.record_failure) {
        switch (failed->kind) {
        case FailureKind::record_bytes_missing:
            return std::to_string(failed->bytes) + " bytes missing";
        case FailureKind::record_bytes_over:
            return std::to_string(failed->bytes) + " bytes more";
        case FailureKind::record_crc_failed:
            return "CRC failed";
        case FailureKind::record_stamp_failed:
            return "stamp failed";
        default:
            return "damaged";
        }
    }
    // A file whose lines were not all read has not met its record.
    return lines_ok ? "ok" : "-";
}

std::string size_and_crc(const WholeFileSum& sum) {
    char crc[9];
    std::snprintf(crc, sizeof crc, "%08X", static_cast<unsigned>(sum.crc));
    return std::to_string(sum.size) + " " + crc;
}

// What zarple never writes, where the text-mode rules let it cut the
// lines short or end them: a warning with its line.
int report_stray_controls(ZarpleRun& run, const std::string& label, const RestoreOutcome& outcome) {
    const StrayControls stray = stray_controls(outcome);
    if (!run.options.quiet) {
        char line[24];
        for (std::size_t i = 0; i < stray.count; ++i) {
            report_err(run.console, {"zarple: ", label, ": line ",
                                     decimal(static_cast<std::int64_t>(stray.found[i].line), line), ": ",
                                     stray.found[i].words, "\n"});
        }
    }
    return stray.count > 0 ? status_warning : status_ok;
}


// The repairs met while looking for texts and in them, told to the report
// of the text they are of.
struct RepairsOfText final : RepairedLines {
    void repaired(LineNumber line, LineRepair how) override {
        if (to) to->repaired(line, how);
    }
    RepairedLines* to = nullptr;
};

// One mapped text of an input, restored, tested or listed.
int restore_text(ZarpleRun& run, const std::string& file, const std::string& label, const SourceInfo& source_info,
                 MappedTextReader& reader, RepairsOfText& repairs, DecodeThreads threads, bool first_text,
                 std::vector<ListRow>* rows) {
    const ZarpleOptions& options = run.options;
    const SourceInfo* info = &source_info;
    const bool writes = options.mode == ZarpleMode::decode;
    OutputChoice choice;
    std::optional<PlacedTarget> placed;
    std::optional<StreamTarget> stream;
    DiscardTarget discard;
    RestoreTarget* target = &discard;
    if (writes) {
        choice = choose_output(run, info->identity, "read", file == "-");
        if (choice.kind == OutputChoice::Kind::placed) {
            Placement placement;
            placement.directory = choice.directory;
            placement.leaf = choice.leaf;
            placement.replace = options.force;
            placement.keep_partial = options.keep_partial || options.salvage;
            placement.input = info->identity;
            placement.made = &run.made;
            target = &placed.emplace(std::move(placement));
        } else {
            target = &stream.emplace(choice.fd, choice.label);
        }
    }
    const bool to_stream = writes && choice.kind != OutputChoice::Kind::placed;
    ZarpleReport report(run, label, writes && (to_stream || choice.leaf) ? choice.label : std::string(), to_stream,
                        placed ? &*placed : nullptr, reader, first_text);

    const std::uint64_t input_size =
        info->regular && info->size > info->start ? static_cast<std::uint64_t>(info->size - info->start) : 0;
    if (!run.plan.writes_behind(info->regular ? std::optional<std::uint64_t>(input_size) : std::nullopt)) {
        target->write_in_line();
    }
    // Made first: once the file is kept, a lack of memory must not fail the run.
    MadeFile made{{}, &file};
    run.made.reserve_one_more();
    repairs.to = &report;
    const RestoreOutcome outcome =
        restore_file(reader, *target, report, RestoreOptions{threads, options.salvage, names_are_utf8()});
    repairs.to = nullptr;
    if (report.broken) {
        run.progress.clear();
        throw BrokenPipe{};
    }
    if (placed && placed->placed()) {
        made.identity = placed->placed_identity();
        run.made.add(made);
    }
    int status = report.status;
    if (outcome.failure && status == status_ok) status = status_error;
    if (rows == nullptr) status = worse(status, report_stray_controls(run, label, outcome));
    // Repairs that the record confirms are done with; without one, the
    // restored file is only as likely right as the line checks make it.
    const bool confirmed = outcome.record.kind == TitleRecord::Kind::found && !outcome.record_failure;
    if (report.repairs > 0 && !outcome.failure && !confirmed) {
        status = worse(status, status_warning);
        if (rows == nullptr && !options.quiet) {
            char count[24];
            report_err(run.console, {"zarple: ", label, ": ", decimal(static_cast<std::int64_t>(report.repairs), count),
                                     report.repairs == 1 ? " line" : " lines",
                                     " repaired with no record to confirm them\n"});
        }
    }

    const std::uint64_t size = placed ? placed->size() : stream ? stream->size() : discard.size();
    char digits[24];
    const std::string_view size_digits = decimal(static_cast<std::int64_t>(size), digits);
    if (rows != nullptr) {
        ListRow row;
        row.file = label;
        row.stored = report.stamp_ ? shown(report.stamp_->name) : "-";
        // The time the file is restored with: the packed date holds even seconds.
        if (report.stamp_) {
            DateTime restored = report.stamp_->date;
            restored.second &= ~1;
            row.date = date_text(restored);
        } else {
            row.date.assign(1, '-');
        }
        row.size = size;
        const bool lines_ok = !outcome.failure || is_record_failure(outcome.failure->kind);
        row.lines = report.first_fault && !report.stamp_ ? "not mapped text"
                    : report.first_fault                 ? "line " + std::to_string(*report.first_fault)
                    : lines_ok && report.repairs > 0     ? std::to_string(report.repairs) + " repaired"
                    : lines_ok                           ? "ok"
                                                         : "unreadable";
        row.record = record_column(outcome, lines_ok && !report.first_fault);
        if (outcome.record.kind == TitleRecord::Kind::found) row.recorded = size_and_crc(outcome.record.record.sum);
        if (lines_ok && !report.first_fault) row.found = size_and_crc(outcome.data.decoded);
        rows->push_back(std::move(row));
        return status;
    }
    if (options.salvage && outcome.failed_lines > 0 && placed && placed->placed()) {
        char lines[24];
        report_err(run.console, {"zarple: ", label, ": ", decimal(static_cast<std::int64_t>(outcome.failed_lines), lines),
                                 outcome.failed_lines == 1 ? " damaged line" : " damaged lines",
                                 " passed over; ", report.output_,
                                 " holds what every line decodes to\n"});
    }
    if (!options.verbose || outcome.failure) return status;
    if (options.mode == ZarpleMode::test) {
        report_err(run.console, {label, ": OK, ", size_digits,
                                 outcome.record.kind == TitleRecord::Kind::none ? " bytes, no record\n"
                                                                                : " bytes, record matches\n"});
    } else {
        std::string date;
        try {
            if (report.stamp_) date = date_text(report.stamp_->date);
        } catch (const std::bad_alloc&) {
            // The file is kept; the line says so without its date.
        }
        report_err(run.console, {"Wrote ", report.output_, ": ", size_digits,
                                 date.empty()  ? " bytes"
                                 : to_stream ? " bytes, stored as of "
                                             : " bytes, dated ",
                                 date, "\n"});
    }
    return status;
}

}  // namespace

int restore_one(ZarpleRun& run, const std::string& file, std::vector<ListRow>* rows) {
    const std::string label = file == "-" ? "standard input" : shown(file);
    UniqueFd owned;
    FileHandle fd = run.streams.input;
    if (file == "-") {
        if (run.streams.missing.input) fail(label, failed_with(EBADF));
        refuse_a_terminal(run);
    } else {
        SysResult<UniqueFd> opened = open_source(file);
        if (!opened) fail(file, opened.error());
        owned = std::move(*opened);
        fd = owned.get();
    }
    const SysResult<SourceInfo> info = source_info(fd, owned ? ReadFrom::its_start : ReadFrom::where_it_stands);
    if (!info) fail(label, info.error());
    if (info->directory) fail(label, failed_with(EISDIR));

    FdSource fd_source(fd, info->regular);
    CountingSource source(fd_source, static_cast<std::uint64_t>(info->start), run.progress);
    const std::uint64_t input_size =
        info->regular && info->size > info->start ? static_cast<std::uint64_t>(info->size - info->start) : 0;
    const DecodeThreads threads = decode_threads_for(run.plan, input_size);
    run.plan.spin_for(1 + threads.workers);
    run.progress.start(label, info->regular ? std::optional<std::uint64_t>(input_size) : std::nullopt);
    // Mapped text is looked for wherever it stands: after headers, before a
    // signature, one text after another. Each is read as it comes, the
    // data of each shared with the workers as a text at the input's start is.
    MappedTextReader reader(source, run.options.vector.value_or(best_simd_level()));
    reader.look_for_texts();
    RepairsOfText repairs;
    reader.repair_into(&repairs);
    int status = restore_text(run, file, label, *info, reader, repairs, threads, true, rows);
    while (reader.text_follows()) {
        const bool found = reader.find_text();
        if (!found) {
            run.progress.clear();
            report_passed_over(run, label, reader.passed());
            if (const std::optional<Failure>& lost = reader.passed().begun) {
                status = worse(status, report_failure(run, *lost, label, {}));
            }
            break;
        }
        status = worse(status, restore_text(run, file, label, *info, reader, repairs, threads, false, rows));
    }
    run.progress.clear();
    return status;
}

}  // namespace dezarple
