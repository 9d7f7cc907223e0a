#include "zarple/run.hpp"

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

#include "encode/byte_stats.hpp"
#include "encode/code_table.hpp"
#include "encode/count_behind.hpp"
#include "encode/mapped_text_writer.hpp"
#include "encode/stretch_count.hpp"
#include "format/byte_source.hpp"
#include "format/failure.hpp"
#include "format/format.hpp"
#include "format/names.hpp"
#include "format/output_buffer.hpp"
#include "platform/cpu_count.hpp"
#include "platform/error_text.hpp"
#include "platform/fd_source.hpp"
#include "platform/file_size.hpp"
#include "platform/file_writer.hpp"
#include "platform/local_time.hpp"
#include "platform/placed_file.hpp"
#include "platform/reports.hpp"
#include "platform/source_file.hpp"
#include "platform/split_read.hpp"
#include "platform/unique_fd.hpp"
#include "restore/placed_target.hpp"
#include "zarple/face.hpp"
#include "zarple/list_table.hpp"
#include "zarple/options.hpp"

namespace dezarple {
namespace {

constexpr std::size_t read_block = 256 * 1024;
// The first pass over a file counts a stretch of at least this many bytes
// on each thread, with at most this many threads.
constexpr std::uint64_t stretch_bytes = 16 * 1024 * 1024;
constexpr std::uint64_t max_stretches = 12;
constexpr std::size_t stretch_block = 64 * 1024;
// The second pass writes lines on this many workers at most, where the
// processors are free and the source is more than a few blocks.
constexpr unsigned max_line_writers = 7;
constexpr std::uint64_t shared_from = 4 * WriterThreads::default_block;
// The writer's three blocks, each with a little room before and after it,
// lie in the read block.
constexpr std::size_t line_block = 84 * 1024;
static_assert(3 * (line_block + 256) <= read_block);

std::string date_text(const DateTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", t.month, t.day, t.year, t.hour,
                  t.minute, t.second);
    return text;
}

// Hands each block of the source, read into `block`, to `use`; a failed
// read fails under `label`.
template <typename Use>
void read_blocks(FileHandle fd, std::span<unsigned char> block, const std::string& label, Use use) {
    FdSource source(fd);
    for (;;) {
        std::size_t got = 0;
        try {
            got = source.read(block);
        } catch (const Failed& failed) {
            if (!is_read_failure(failed)) throw;
            fail(label, failed_with(failed.failure.error_number));
        }
        if (got == 0) return;
        use(std::span<const unsigned char>(block.first(got)));
    }
}

// The mapped-text output: a new file put into place in full, or a stream
// written as the bytes come.
class Output {
public:
    explicit Output(OutputChoice& choice, const ZarpleRun& run, std::optional<FileIdentity> source)
        : choice_(choice) {
        if (choice.kind == OutputChoice::Kind::placed) {
            Placement placement;
            placement.directory = choice.directory;
            placement.leaf = choice.leaf;
            placement.replace = run.options.force;
            placement.input = source;
            placed_.emplace(std::move(placement));
        } else {
            stream_.emplace(choice.fd, choice.label);
        }
    }

    // The buffer the mapped text goes into, its memory made first: a run
    // without enough leaves a file of that name as it was.
    OutputBuffer& open(const std::string& name) { return target().create(name); }
    // Room for about `bytes` of a file put into place.
    void reserve(std::uint64_t bytes) {
        if (placed_) placed_->reserve(bytes);
    }

    // Puts the whole file into place; until then a failing run leaves none.
    void complete() {
        target().close();
        if (placed_) placed_->put_in_place();
    }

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
    // What the second pass reads: the source again, or the copy of it
    // that the first pass kept.
    FileHandle again_fd = no_file;
    std::string again_label;
    UniqueFd kept;
};

void open_the_source(const ZarpleRun& run, const std::string& file, Source& source) {
    source.label = file == "-" ? "standard input" : file;
    if (file == "-") {
        if (run.streams.missing.input) fail(source.label, failed_with(EBADF));
        source.fd = run.streams.input;
    } else {
        SysResult<UniqueFd> opened = open_source(file);
        if (!opened) fail(source.label, opened.error());
        source.owned = std::move(*opened);
        source.fd = source.owned.get();
    }
    const SysResult<SourceInfo> info = source_info(source.fd);
    if (!info) fail(source.label, info.error());
    if (info->directory) fail(source.label, failed_with(EISDIR));
    source.info = *info;
}

std::string the_stored_name(const ZarpleOptions& options, const std::string& file) {
    if (!options.stored_name && file == "-") {
        fail("standard input", "no name to store; give one with --name");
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

// "Wrote NAME", with its size and date when verbose; none when quiet.
std::string wrote_line(const ZarpleRun& run, const std::string& name, bool placed, std::optional<std::uint64_t> size,
                       const std::string& date) {
    if (run.options.quiet || (!placed && !run.options.verbose)) return {};
    std::string line = "Wrote " + shown(name);
    if (size) line += ": " + std::to_string(*size) + " bytes, stored as of " + date;
    return line + "\n";
}

// On standard output, unless the data go there.
void say_wrote(ZarpleRun& run, const std::string& line, bool placed) {
    if (line.empty()) return;
    if (placed) {
        run.console.out(line);
    } else {
        run.console.err(line);
    }
}

// Counts what both passes read, for the progress line.
struct Passes {
    Progress& progress;
    std::uint64_t done = 0;
    void add(std::size_t bytes) {
        done += bytes;
        progress.advance(done);
    }
};

// The first pass. A source that cannot be read twice is kept meanwhile in a
// temporary file, so that memory stays bounded.
ByteStats count_source(Source& source, std::span<unsigned char> block, Passes& passes) {
    ByteStats counted;
    if (source.info.regular) {
        // Read at offsets, in stretches counted at once.
        const SysResult<std::uint64_t> size = file_size(source.fd);
        if (!size) fail(source.label, size.error());
        const auto start = static_cast<std::uint64_t>(source.info.start);
        const std::uint64_t left = *size > start ? *size - start : 0;
        const auto stretches = static_cast<unsigned>(
            std::min<std::uint64_t>({max_stretches, usable_cpus(), 1 + left / stretch_bytes}));
        FdSource whole(source.fd);
        try {
            counted = count_in_stretches(whole, start, left, stretches, stretch_block);
        } catch (const Failed& failed) {
            if (!is_read_failure(failed)) throw;
            fail(source.label, failed_with(failed.failure.error_number));
        }
        passes.add(static_cast<std::size_t>(left));
        source.again_fd = source.fd;
        source.again_label = source.label;
    } else {
        SysResult<UniqueFd> temporary = make_temporary_file();
        if (!temporary) fail("temporary file", temporary.error());
        source.kept = std::move(*temporary);
        read_blocks(source.fd, block, source.label, [&](auto got) {
            counted.add(got);
            passes.add(got.size());
            if (const SysStatus written = write_all(source.kept.get(), got); !written) {
                fail("temporary file", written.error());
            }
        });
        source.again_fd = source.kept.get();
        source.again_label = "temporary file";
    }
    const std::int64_t start = source.kept ? 0 : source.info.start;
    if (const SysStatus rewound = rewind_source(source.again_fd, start); !rewound) {
        fail(source.again_label, rewound.error());
    }
    return counted;
}

// A little more than the mapped text of the counted bytes takes: their
// codes, a check field and line feed for each line, the header.
std::uint64_t mapped_size_about(const ByteStats& counted, const CodeTable& table) {
    std::uint64_t characters = 0;
    for (std::size_t b = 0; b < 256; ++b) characters += counted.counts[b] * table.codes[b].length;
    constexpr std::uint64_t fewest_on_a_line = format::max_line_characters - format::payload_start - 2;
    constexpr std::uint64_t header = 1024;
    return header + characters + (characters / fewest_on_a_line + 1) * (format::check_field_digits + 1);
}

// The second pass, which must meet the bytes the first one counted, in a
// file that shows no change.
void write_mapped_text(const Source& source, const ByteStats& counted, const CodeTable& table,
                       const EncodeSettings& settings, Output& output, const std::string& output_name,
                       std::span<unsigned char> block, Passes& passes) {
    OutputBuffer& buffer = output.open(output_name);
    output.reserve(mapped_size_about(counted, table));
    WriterThreads threads;
    if (!source.info.regular || counted.total >= shared_from) {
        const unsigned cpus = usable_cpus();
        threads.workers = std::min(max_line_writers, cpus > 1 ? cpus - 1 : 0);
    }
    // With workers, the source is read straight into the writer's blocks,
    // which lie in `block`, so that they cost no memory of their own.
    threads.block = line_block;
    threads.memory = block;
    MappedTextWriter writer(buffer, table, threads);
    writer.write_header(settings);
    // The bytes are counted again while they are written: by the writer's
    // workers, or beside the writer.
    std::optional<CountBehind> written;
    if (writer.counted() == nullptr) written.emplace();
    bool fits = true;
    try {
        if (written) {
            read_blocks(source.again_fd, block, source.again_label, [&](auto got) {
                passes.add(got.size());
                written->start(got);
                writer.put(got);
                written->wait();
            });
        } else {
            // The second pass reads a regular file (the source, or the copy
            // of it), so at offsets, in halves at once.
            FdSource again(source.again_fd);
            SplitRead split(again);
            std::uint64_t at = source.kept ? 0 : static_cast<std::uint64_t>(source.info.start);
            for (;;) {
                std::size_t got = 0;
                try {
                    got = split.read_at(at, writer.space());
                } catch (const Failed& failed) {
                    if (!is_read_failure(failed)) throw;
                    fail(source.again_label, failed_with(failed.failure.error_number));
                }
                if (got == 0) break;
                at += got;
                passes.add(got);
                writer.added(got);
            }
            // Standard input is left at its end, as a plain read would.
            if (const SysStatus moved = rewind_source(source.again_fd, static_cast<std::int64_t>(at)); !moved) {
                fail(source.again_label, moved.error());
            }
        }
        writer.finish();
    } catch (const Failed& failed) {
        if (failed.failure.kind != FailureKind::source_changed) throw;
        fits = false;
    }
    if (written) written->wait();
    const ByteStats& again = written ? written->stats() : *writer.counted();
    if (fits && source.info.regular) {
        const SysResult<bool> unchanged = source_unchanged(source.fd, source.info);
        if (!unchanged) fail(source.label, unchanged.error());
        fits = *unchanged;
    }
    if (!fits || !(again == counted)) {
        fail(source.label, "changed while it was being read");
    }
    output.complete();
}

void encode(ZarpleRun& run, const std::string& file) {
    const ZarpleOptions& options = run.options;
    Source source;
    open_the_source(run, file, source);
    EncodeSettings settings;
    settings.stamp.name = the_stored_name(options, file);
    settings.stamp.date = the_date(options, source);
    settings.codes = options.eight_bit ? CodeRange::any : CodeRange::printable_where_possible;
    OutputChoice choice = choose_output(run, source.info.identity, "mapped");
    const std::string output_name = the_output_name(file, settings.stamp.name);
    if (choice.kind == OutputChoice::Kind::placed && !choice.leaf) {
        const SysResult<NameHolds> holds = look_at(choice.directory, output_name);
        if (holds && holds->kind == NameHolds::Kind::regular && holds->identity == source.info.identity) {
            fail(run.directory_prefix + output_name, "is the file being mapped; name another output with -o");
        }
    }

    std::vector<unsigned char> block(read_block);  // for both passes
    run.progress.start(source.label, source.info.regular
                                         ? std::optional<std::uint64_t>(2 * static_cast<std::uint64_t>(
                                                                                source.info.size - source.info.start))
                                         : std::nullopt);
    Passes passes{run.progress};
    const ByteStats counted = count_source(source, block, passes);
    const auto table = choose_codes(counted, settings.codes);
    if (!table) {
        fail(source.label,
             "cannot be mapped with every line ending in a non-blank: all 256 byte values occur, "
             "and each one that could be the escape character has a run longer than 36 or ends "
             "the file");
    }
    Output output(choice, run, source.info.identity);
    // Put together first: once the output is kept, a lack of memory must
    // not fail the run.
    const bool placed = choice.kind == OutputChoice::Kind::placed;
    const std::string written_name =
        placed ? (choice.leaf ? choice.label : run.directory_prefix + output_name) : choice.label;
    std::string wrote = wrote_line(run, written_name, placed, std::nullopt, {});
    try {
        write_mapped_text(source, counted, *table, settings, output, output_name, block, passes);
    } catch (Failed& failed) {
        if (choice.kind == OutputChoice::Kind::standard_output && failed.failure.error_number == EPIPE) {
            throw BrokenPipe{};
        }
        const int status = report_failure(run, failed.failure, shown(source.label),
                                          placed && !choice.leaf ? shown(run.directory_prefix + output.name())
                                                                 : shown(choice.label));
        throw Reported{status};
    }
    run.progress.clear();
    if (run.options.verbose) {
        try {
            wrote = wrote_line(run, written_name, placed, output.size(), date_text(settings.stamp.date));
        } catch (const std::bad_alloc&) {
            // The file is kept; the plain line says so.
        }
    }
    say_wrote(run, wrote, placed);
}

}  // namespace

int worse(int a, int b) {
    if (a == status_error || b == status_error) return status_error;
    return a > b ? a : b;
}

std::string shown(std::string_view name) {
    std::string text(name);
    for (char& c : text) {
        if (is_control_character(static_cast<unsigned char>(c))) c = '?';
    }
    return text;
}

void fail(std::string_view name, std::string_view reason, int status) {
    throw ZarpleFailure{"zarple: " + shown(name), std::string(reason), status};
}

void fail(std::string_view name, const SysError& error) {
    std::array<char, 256> text;
    fail(name, error_text(error, text));
}

OutputChoice choose_output(ZarpleRun& run, const std::optional<FileIdentity>& source, std::string_view what) {
    const ZarpleOptions& options = run.options;
    const std::string being = std::string("is the file being ") + std::string(what);
    OutputChoice choice;
    const auto to_standard_output = [&](std::string label) {
        if (run.streams.missing.output) fail("standard output", failed_with(EBADF));
        if (source && identity_of(run.streams.output) == *source) {
            fail(label, being + "; name another output");
        }
        choice.kind = OutputChoice::Kind::standard_output;
        choice.fd = run.streams.output;
        choice.label = std::move(label);
    };
    if (options.to_stdout) {
        to_standard_output("standard output");
        return choice;
    }
    if (!options.output) {
        choice.directory = run.directory;
        return choice;
    }
    // Where the shell's "> PATH" would put the bytes.
    const std::string& path = *options.output;
    const SysResult<PathReaches> reaches = path_reaches(path);
    if (!reaches) fail(path, reaches.error());
    if (reaches->kind != PathReaches::Kind::nothing) {
        if (source && reaches->identity == *source) fail(path, being + "; name another output with -o");
        // Standard output by another name (/dev/stdout); when it was closed,
        // what took its place is no output of the user's.
        if (identity_of(run.streams.output) == reaches->identity) {
            to_standard_output(path);
            return choice;
        }
        if (reaches->kind == PathReaches::Kind::directory) fail(path, failed_with(EISDIR));
        if (reaches->kind == PathReaches::Kind::other) {
            SysResult<UniqueFd> opened = open_in_place(path);
            if (!opened) fail(path, opened.error());
            choice.kind = OutputChoice::Kind::in_place;
            choice.opened = std::move(*opened);
            choice.fd = choice.opened.get();
            choice.label = path;
            return choice;
        }
    }
    // A regular file, or none yet: a link the user names is followed, and
    // the file at its end is the one replaced.
    const SysResult<std::string> end = follow_links(path);
    if (!end) fail(path, end.error());
    const auto slash = end->find_last_of('/');
    const std::string directory = slash == std::string::npos ? "." : slash == 0 ? "/" : end->substr(0, slash);
    const std::string leaf = slash == std::string::npos ? *end : end->substr(slash + 1);
    if (leaf.empty() || leaf == "." || leaf == "..") fail(path, failed_with(EISDIR));
    SysResult<UniqueFd> opened = open_directory(directory);
    if (!opened) fail(path, opened.error());
    choice.own_directory = std::move(*opened);
    choice.directory = choice.own_directory.get();
    choice.leaf = leaf;
    choice.label = path;
    return choice;
}

int map_one(ZarpleRun& run, const std::string& file) {
    encode(run, file);
    return status_ok;
}

int run_zarple(std::span<const std::string_view> arguments, Console& console,
               ZarpleStreams streams) {
    // A lack of memory names the file once there is one; the output it
    // leaves half-written is removed on the way out, as after any failure.
    std::string subject = "zarple";
    try {
        const ParsedOptions parsed = parse_zarple_options(arguments);
        if (!parsed.options) {
            report_err(console, {"zarple: ", shown(parsed.error), "\n", usage_hint});
            return status_error;
        }
        const ZarpleOptions& options = *parsed.options;
        // What shows nothing but on standard output is lost without it.
        if (streams.missing.output && (options.help || options.version || options.mode == ZarpleMode::list)) {
            fail("standard output", failed_with(EBADF));
        }
        if (options.help) {
            console.out(zarple_usage());
            return status_ok;
        }
        if (options.version) {
            console.out(zarple_version());
            return status_ok;
        }
        Progress progress(!options.quiet && !streams.missing.error && is_terminal(streams.error), streams.error);
        ZarpleRun run{options, console, streams, progress, no_file, {}};
        UniqueFd directory;
        {
            const std::string path = options.directory ? *options.directory : ".";
            SysResult<UniqueFd> opened = open_directory(path);
            if (!opened && options.directory) fail(path, opened.error());
            if (opened) directory = std::move(*opened);
            run.directory = directory.get();
            if (options.directory) run.directory_prefix = *options.directory + (path.back() == '/' ? "" : "/");
        }
        std::vector<ListRow> rows;
        int status = status_ok;
        for (const std::string& file : options.files) {
            subject = "zarple: " + shown(file == "-" ? "standard input" : file);
            int one = status_error;
            try {
                one = options.mode == ZarpleMode::map ? map_one(run, file)
                                                      : restore_one(run, file, options.mode == ZarpleMode::list ? &rows : nullptr);
            } catch (const ZarpleFailure& failure) {
                progress.clear();
                if (failure.status == status_error || !options.quiet) {
                    report_named(console, failure.subject, failure.reason);
                }
                one = failure.status;
            } catch (const Reported& reported) {
                one = reported.status;
            } catch (const std::bad_alloc&) {
                progress.clear();
                report_system(console, subject, ENOMEM);
                one = status_error;
            }
            status = worse(status, one);
        }
        if (options.mode == ZarpleMode::list) console.out(list_table(rows));
        return status;
    } catch (const BrokenPipe&) {
        return broken_pipe_status;
    } catch (const ZarpleFailure& failure) {
        report_named(console, failure.subject, failure.reason);
        return failure.status;
    } catch (const std::bad_alloc&) {
        report_system(console, subject, ENOMEM);
        return status_error;
    }
}

}  // namespace dezarple
