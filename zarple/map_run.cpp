// zarple without -d, -t or -l: the mapping of each FILE, its two passes
// made by the encoder over the file and into its output.
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "encode/encode_source.hpp"
#include "format/byte_source.hpp"
#include "format/date_text.hpp"
#include "format/failure.hpp"
#include "format/format.hpp"
#include "format/names.hpp"
#include "format/output_buffer.hpp"
#include "platform/cpu_count.hpp"
#include "platform/error_text.hpp"
#include "platform/fd_source.hpp"
#include "platform/file_writer.hpp"
#include "platform/local_time.hpp"
#include "platform/placed_file.hpp"
#include "platform/reports.hpp"
#include "platform/source_file.hpp"
#include "platform/unique_fd.hpp"
#include "restore/placed_target.hpp"
#include "zarple/face.hpp"
#include "zarple/list_table.hpp"
#include "zarple/options.hpp"

namespace dezarple {
namespace {

// The bytes of an open file from where its reading began; a failed read
// fails under `label`.
class FileBytes final : public ByteSource {
public:
    FileBytes(FileHandle fd, bool regular, std::uint64_t start, std::string label)
        : file_(fd, regular), start_(start), label_(std::move(label)) {}
    std::size_t read(std::span<unsigned char> into) override {
        try {
            return file_.read(into);
        } catch (const Failed& failed) {
            named(failed);
        }
    }
    bool random_access() const override { return file_.random_access(); }
    std::size_t read_at(std::uint64_t offset, std::span<unsigned char> into) override {
        try {
            return file_.read_at(start_ + offset, into);
        } catch (const Failed& failed) {
            named(failed);
        }
    }

private:
    [[noreturn]] void named(const Failed& failed) const {
        if (!is_read_failure(failed)) throw;
        fail(label_, failed_with(failed.failure.error_number));
    }

    FdSource file_;
    std::uint64_t start_;
    std::string label_;
};

const std::string temporary_label = "temporary file";

// What cannot be read twice, kept in `kept` as it is read, so that memory
// stays bounded.
class KeptBytes final : public ByteSource {
public:
    KeptBytes(ByteSource& from, FileHandle kept) : from_(from), kept_(kept) {}
    std::size_t read(std::span<unsigned char> into) override {
        const std::size_t got = from_.read(into);
        if (const SysStatus written = write_all(kept_, into.first(got)); !written) {
            fail(temporary_label, written.error());
        }
        return got;
    }

private:
    ByteSource& from_;
    FileHandle kept_;
};

// The mapped-text output: a new file put into place in full, or a stream
// written as the bytes come.
class Output {
public:
    // Its memory, made before the source is read; nothing is created yet.
    Output(OutputChoice& choice, const ZarpleRun& run, std::optional<FileIdentity> source,
           std::optional<NameHolds> seen)
        : choice_(choice) {
        if (choice.kind == OutputChoice::Kind::placed) {
            Placement placement;
            placement.directory = choice.directory;
            placement.leaf = choice.leaf;
            placement.replace = run.options.force;
            placement.input = source;
            placement.made = &run.made;
            placement.seen = seen;
            placed_.emplace(std::move(placement));
        } else {
            stream_.emplace(choice.fd, choice.label);
        }
    }

    // The buffer the mapped text goes into, for about `about` bytes; its
    // memory was made first: a run without enough leaves a file of that
    // name as it was.
    OutputBuffer& open(const std::string& name, const ThreadPlan& plan, std::uint64_t about) {
        if (!plan.writes_behind(about)) target().write_in_line();
        return target().create(name);
    }
    // Room for about `bytes` of a file put into place.
    void reserve(std::uint64_t bytes) {
        if (placed_) placed_->reserve(bytes);
    }

    // Puts the whole file into place; until then a failing run leaves none.
    void complete() {
        target().close();
        if (placed_) placed_->put_in_place();
    }

    // The file put into place, if any, and the file of this run that
    // refused it.
    const PlacedTarget* placed() const { return placed_ ? &*placed_ : nullptr; }

    // The name written, for messages.
    std::string name() const { return placed_ ? placed_->name() : choice_.label; }
    std::uint64_t size() const { return placed_ ? placed_->size() : stream_->size(); }

private:
    RestoreTarget& target() {
        if (placed_) return *placed_;
        return *stream_;
    }

    OutputChoice& choice_;
    std::optional<PlacedTarget> placed_;
    std::optional<StreamTarget> stream_;
};

struct Source {
    std::string label;
    FileHandle fd = no_file;
    UniqueFd owned;
    SourceInfo info;
};

void open_the_source(const ZarpleRun& run, const std::string& file, Source& source) {
    source.label = file == "-" ? "standard input" : file;
    if (file == "-") {
        if (run.streams.missing.input) fail(source.label, failed_with(EBADF));
        refuse_a_terminal(run);
        source.fd = run.streams.input;
    } else {
        SysResult<UniqueFd> opened = open_source(file);
        if (!opened) fail(source.label, opened.error());
        source.owned = std::move(*opened);
        source.fd = source.owned.get();
    }
    const SysResult<SourceInfo> info =
        source_info(source.fd, source.owned ? ReadFrom::its_start : ReadFrom::where_it_stands);
    if (!info) fail(source.label, info.error());
    if (info->directory) fail(source.label, failed_with(EISDIR));
    source.info = *info;
}

std::string the_stored_name(const ZarpleOptions& options, const std::string& file) {
    if (!options.stored_name && file == "-") {
        fail("standard input", "mapping it needs the name to restore it under; give one with --name NAME");
    }
    const std::string name = options.stored_name ? *options.stored_name : std::string(base_name(file));
    if (const auto refusal = stored_name_refusal(name)) {
        std::string reason = "cannot be restored under this name: " + *refusal;
        if (!options.stored_name) reason += "; give another with --name";
        fail(name, reason);
    }
    return name;
}

DateTime the_date(const ZarpleOptions& options, const Source& source) {
    if (options.date) return *options.date;
    // Data from a pipe is as new as this run.
    const auto date = local_time_of(source.info.regular ? source.info.modified : now());
    if (!date || !stamp_year_fits(date->year)) {
        const std::string when = date ? " (" + date_text(*date) + ")" : "";
        fail(source.label,
             "its date" + when + " lies outside the years 1980 to 2107; give one with --date");
    }
    return *date;
}

std::string the_output_name(const std::string& file, const std::string& stored_name) {
    return file == "-" ? mapped_text_name(stored_name) : mapped_text_name(base_name(file));
}

// With -v, "Wrote NAME", with its size and date once they are known.
std::string wrote_line(const ZarpleRun& run, const std::string& name, std::optional<std::uint64_t> size,
                       const std::string& date) {
    if (!run.options.verbose) return {};
    std::string line = "Wrote " + shown(name);
    if (size) line += ": " + std::to_string(*size) + " bytes, stored as of " + date;
    return line + "\n";
}

// The source read twice: a regular file at offsets, else kept in a
// temporary file while the first pass reads it; progress on the terminal.
class SourceFile final : public SourceTwice {
public:
    SourceFile(const Source& source, Progress& progress)
        : source_(source), progress_(progress),
          bytes_(source.fd, source.info.regular, static_cast<std::uint64_t>(source.info.start), source.label) {}

    ByteSource& first_pass() override {
        if (source_.info.regular) {
            // The size as the file showed it a moment ago: should it have
            // changed since, unchanged() tells, once both passes are read.
            size_ = source_.info.size > source_.info.start
                        ? static_cast<std::uint64_t>(source_.info.size - source_.info.start)
                        : 0;
            return bytes_;
        }
        if (!kept_) {
            SysResult<UniqueFd> temporary = make_temporary_file();
            if (!temporary) fail(temporary_label, temporary.error());
            kept_ = std::move(*temporary);
            keeping_.emplace(bytes_, kept_.get());
        }
        return *keeping_;
    }
    ByteSource& second_pass() override {
        const FileHandle again = kept_ ? kept_.get() : source_.fd;
        const std::string& label = kept_ ? temporary_label : source_.label;
        // Rewound even where the first pass read only at offsets: on
        // Windows such a read moves the file's position too.
        if (const SysStatus rewound = rewind_source(again, kept_ ? 0 : source_.info.start); !rewound) {
            fail(label, rewound.error());
        }
        if (!kept_) return bytes_;
        return again_.emplace(again, true, 0, label);
    }
    std::uint64_t expected_size() const override { return size_.value_or(0); }
    bool unchanged() override {
        if (!source_.info.regular) return true;
        const SysResult<bool> unchanged = source_unchanged(source_.fd, source_.info);
        if (!unchanged) fail(source_.label, unchanged.error());
        return *unchanged;
    }
    void progressed(std::uint64_t bytes) override { progress_.advance(bytes); }

    // Standard input that is a file is left at its end, as a plain read
    // leaves it; a file this run opened is closed as it is.
    void leave_at_end(std::uint64_t bytes) {
        if (kept_ || source_.owned) return;
        const auto end = static_cast<std::int64_t>(static_cast<std::uint64_t>(source_.info.start) + bytes);
        if (const SysStatus moved = rewind_source(source_.fd, end); !moved) fail(source_.label, moved.error());
    }

private:
    const Source& source_;
    Progress& progress_;
    FileBytes bytes_;
    std::optional<std::uint64_t> size_;
    UniqueFd kept_;
    std::optional<KeptBytes> keeping_;
    std::optional<FileBytes> again_;
};

// The output, its memory made before the source is read, so that no
// thread of the first pass holds what the second needs; its file is made
// once the source is counted: a run that fails before leaves a file of
// that name as it was.
class OutputSink final : public MappedTextSink {
public:
    OutputSink(OutputChoice& choice, const ZarpleRun& run, std::optional<FileIdentity> source,
               std::optional<NameHolds> seen, std::string name)
        : run_(run), name_(std::move(name)), output_(choice, run, source, seen) {}
    OutputBuffer& open(std::uint64_t about) override {
        opened_ = true;
        OutputBuffer& buffer = output_.open(name_, run_.plan, about);
        // Room set aside for a file that one write fills gains nothing, and
        // costs two changes of its extents (the room, then its trim).
        if (about > buffer.capacity()) output_.reserve(about);
        return buffer;
    }
    // Once open() has been asked.
    Output* output() { return opened_ ? &output_ : nullptr; }

private:
    const ZarpleRun& run_;
    std::string name_;
    Output output_;
    bool opened_ = false;
};

void encode(ZarpleRun& run, const std::string& file) {
    const ZarpleOptions& options = run.options;
    Source source;
    open_the_source(run, file, source);
    EncodeSettings settings;
    settings.stamp.name = the_stored_name(options, file);
    // A name that reads as UTF-8 is marked so. On POSIX the bytes are all
    // that tells (a locale describes a terminal, not the file's name); on
    // Windows zarple made its names UTF-8 from the wide ones. Any other
    // name is code page 437, as DOS names are.
    settings.utf8_name = is_utf8_beyond_ascii(settings.stamp.name);
    settings.stamp.date = the_date(options, source);
    settings.codes = options.eight_bit ? CodeRange::any : CodeRange::printable_where_possible;
    OutputChoice choice = choose_output(run, source.info.identity, "mapped", file == "-");
    const std::string output_name = the_output_name(file, settings.stamp.name);
    std::optional<NameHolds> seen;
    if (choice.kind == OutputChoice::Kind::placed && !choice.leaf) {
        const SysResult<NameHolds> holds = look_at(choice.directory, output_name);
        if (holds && holds->kind == NameHolds::Kind::regular && holds->identity == source.info.identity) {
            fail(run.directory_prefix + output_name, "is the file being mapped; name another output with -o");
        }
        if (holds) seen = *holds;
    }

    run.progress.start(source.label,
                       source.info.regular
                           ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(source.info.size - source.info.start))
                           : std::nullopt,
                       2);
    // Put together first: once the output is kept, a lack of memory must
    // not fail the run.
    const bool placed = choice.kind == OutputChoice::Kind::placed;
    const std::string written_name =
        placed ? (choice.leaf ? choice.label : run.directory_prefix + output_name) : choice.label;
    std::string wrote = wrote_line(run, written_name, std::nullopt, {});
    MadeFile made{{}, &file};
    run.made.reserve_one_more();
    SourceFile twice(source, run.progress);
    OutputSink sink(choice, run, source.info.identity, seen, output_name);
    try {
        const EncodeResult result = encode_source(twice, sink, settings, run.plan);
        twice.leave_at_end(result.bytes);
        sink.output()->complete();
        if (const PlacedTarget* placed_file = sink.output()->placed()) {
            made.identity = placed_file->placed_identity();
            run.made.add(made);
        }
    } catch (Failed& failed) {
        if (failed.failure.kind == FailureKind::data_unmappable) {
            fail(source.label,
                 "cannot be mapped with every line ending in a non-blank: all 256 byte values occur, "
                 "and each one that could be the escape character ends the file, runs longer than 37, "
                 "or runs 37 times before a byte that would have no one-character code but the blank");
        }
        if (failed.failure.kind == FailureKind::source_changed) fail(source.label, "changed while it was being read");
        Output* output = sink.output();
        if (output == nullptr) throw;
        if (output->placed() != nullptr && output->placed()->refused_for() != nullptr) {
            fail_made_earlier(run.directory_prefix + output->name(), *output->placed()->refused_for());
        }
        if (choice.kind == OutputChoice::Kind::standard_output && failed.failure.error_number == EPIPE) {
            throw BrokenPipe{};
        }
        const int status = report_failure(run, failed.failure, shown(source.label),
                                          placed && !choice.leaf ? shown(run.directory_prefix + output->name())
                                                                 : shown(choice.label));
        throw Reported{status};
    }
    run.progress.clear();
    if (run.options.verbose) {
        try {
            wrote = wrote_line(run, written_name, sink.output()->size(), date_text(settings.stamp.date));
        } catch (const std::bad_alloc&) {
            // The file is kept; the plain line says so.
        }
    }
    if (!wrote.empty()) run.console.err(wrote);
}

}  // namespace

int map_one(ZarpleRun& run, const std::string& file) {
    encode(run, file);
    return status_ok;
}

}  // namespace dezarple
