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

#include "platform/reports.hpp"
#include "zarple/options.hpp"
#include "mapped_text/failure.hpp"
#include "mapped_text/output_buffer.hpp"
#include "mapped_text/byte_stats.hpp"
#include "mapped_text/code_table.hpp"
#include "mapped_text/mapped_text_writer.hpp"
#include "mapped_text/names.hpp"
#include "mapped_text/stretch_count.hpp"
#include "mapped_text/byte_source.hpp"
#include "platform/fd_source.hpp"
#include "platform/count_behind.hpp"
#include "platform/cpu_count.hpp"
#include "platform/error_text.hpp"
#include "platform/file_size.hpp"
#include "platform/file_writer.hpp"
#include "platform/local_time.hpp"
#include "platform/replace_file.hpp"
#include "platform/source_file.hpp"
#include "platform/unique_fd.hpp"
#include "platform/write_behind.hpp"

namespace dezarple {
namespace {

constexpr std::size_t read_block = 256 * 1024;
// The first pass over a file counts a stretch of at least this many bytes
// on each thread, with at most this many threads.
constexpr std::uint64_t stretch_bytes = 16 * 1024 * 1024;
constexpr std::uint64_t max_stretches = 4;
constexpr std::size_t stretch_block = 64 * 1024;

// A name as a message shows it: control characters would act on the terminal.
std::string shown(std::string_view name) {
    std::string text(name);
    for (char& c : text) {
        if (is_control_character(static_cast<unsigned char>(c))) c = '?';
    }
    return text;
}

// What ends a mapping early, put in words when it is met, so that the
// report of it needs no memory: "zarple: NAME: reason".
struct ZarpleFailure {
    std::string subject;  // "zarple: NAME", as the message shows it
    std::string reason;
};

[[noreturn]] void fail(std::string_view name, std::string_view reason) {
    throw ZarpleFailure{"zarple: " + shown(name), std::string(reason)};
}

[[noreturn]] void fail(std::string_view name, const SysError& error) {
    std::array<char, 256> text;
    fail(name, error_text(error, text));
}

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

// The mapped-text output: a file replaced in full, or standard output. It
// writes behind on a thread of its own where one can be started, so that
// the lines are made while the last buffer is written: it keeps the buffer
// handed on and gives back its own.
class Output final : public ByteSink {
public:
    // A file's handle comes later, with attach().
    Output(std::string name, FileHandle fd)
        : name_(std::move(name)), fd_(fd), own_(std::make_unique<unsigned char[]>(OutputBuffer::default_capacity)),
          spare_(own_.get()) {}

    void attach(UniqueFd file) {
        file_ = std::move(file);
        fd_ = file_.get();
    }

    ~Output() override {
        behind_.reset();
        // The run failed: the half-written file goes.
        if (file_) {
            (void)file_.close();
            remove_output(name_);
        }
    }

    void write(std::span<const unsigned char> bytes) override {
        if (behind_) fail_on(behind_->wait());
        fail_on(write_all(fd_, bytes));
    }

    unsigned char* take(unsigned char* buffer, std::size_t size) override {
        if (!behind_ && !tried_thread_) {
            tried_thread_ = true;
            try {
                behind_.emplace(fd_);
            } catch (const std::system_error&) {
                // No thread to spare: the writes are made in line.
            } catch (const std::bad_alloc&) {
                // Nor the memory to start one.
            }
        }
        if (!behind_) {
            write({buffer, size});
            return buffer;
        }
        // The buffer written before this one is free once start() returns.
        fail_on(behind_->start({buffer, size}));
        return std::exchange(spare_, buffer);
    }

    // Keeps the file; until then a failing run removes it.
    void complete() {
        if (behind_) fail_on(behind_->wait());
        if (!file_) return;
        const SysStatus closed = file_.close();
        if (!closed) remove_output(name_);
        fail_on(closed);
    }

private:
    void fail_on(const SysStatus& status) {
        if (!status) fail(name_, status.error());
    }

    std::string name_;
    FileHandle fd_;
    UniqueFd file_;
    std::unique_ptr<unsigned char[]> own_;
    // The buffer given back at the next take(): its own at first, then the
    // one written last.
    unsigned char* spare_;
    bool tried_thread_ = false;
    std::optional<WriteBehind> behind_;
};

// How messages name the source.
std::string source_label(const ZarpleOptions& options) {
    return options.source == "-" ? "standard input" : options.source;
}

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

void open_the_source(const ZarpleOptions& options, const ZarpleStreams& streams, Source& source) {
    source.label = source_label(options);
    if (options.source == "-") {
        source.fd = streams.input;
    } else {
        SysResult<UniqueFd> opened = open_source(options.source);
        if (!opened) fail(source.label, opened.error());
        source.owned = std::move(*opened);
        source.fd = source.owned.get();
    }
    const SysResult<SourceInfo> info = source_info(source.fd);
    if (!info) fail(source.label, info.error());
    if (info->directory) fail(source.label, failed_with(EISDIR));
    source.info = *info;
}

std::string the_stored_name(const ZarpleOptions& options) {
    if (!options.stored_name && options.source == "-") {
        fail("standard input", "no name to store; give one with --name");
    }
    const std::string name =
        options.stored_name ? *options.stored_name : std::string(base_name(options.source));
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

std::string the_output_name(const ZarpleOptions& options, const std::string& stored_name,
                            const Source& source) {
    if (options.output == "-") return "standard output";
    const std::string name = options.output ? *options.output
                             : options.source == "-"
                                 ? mapped_text_name(stored_name)
                                 : mapped_text_name(base_name(options.source));
    if (identity_of_path(name) == source.info.identity) {
        fail(name, "is the file being mapped; name another output with -o");
    }
    return name;
}

// The first pass. A source that cannot be read twice is kept meanwhile in a
// temporary file, so that memory stays bounded.
ByteStats count_source(Source& source, std::span<unsigned char> block) {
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
        source.again_fd = source.fd;
        source.again_label = source.label;
    } else {
        SysResult<UniqueFd> temporary = make_temporary_file();
        if (!temporary) fail("temporary file", temporary.error());
        source.kept = std::move(*temporary);
        read_blocks(source.fd, block, source.label, [&](auto got) {
            counted.add(got);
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

// The second pass, which must meet the bytes the first one counted. The
// output goes to `output_fd`, or when that is no_file replaces the file named.
void write_mapped_text(const Source& source, const ByteStats& counted, const CodeTable& table,
                       const EncodeSettings& settings, const std::string& output_name, FileHandle output_fd,
                       std::span<unsigned char> block) {
    // The memory first: a run without enough leaves a file of that name
    // as it was.
    Output output(output_name, output_fd);
    OutputBuffer buffer(output);
    if (output_fd == no_file) {
        SysResult<ReplacedFile> opened = open_replacing(output_name, source.info.identity);
        if (!opened) fail(output_name, opened.error());
        output.attach(std::move(opened->fd));
    }
    MappedTextWriter writer(buffer, table);
    writer.write_header(settings);
    // The bytes are counted again while they are written.
    CountBehind written;
    bool fits = true;
    try {
        read_blocks(source.again_fd, block, source.again_label, [&](auto got) {
            written.start(got);
            writer.put(got);
            written.wait();
        });
        writer.finish();
    } catch (const Failed& failed) {
        if (failed.failure.kind != FailureKind::source_changed) throw;
        fits = false;
    }
    written.wait();
    if (!fits || !(written.stats() == counted)) {
        fail(source.label, "changed while it was being read");
    }
    buffer.flush();
    output.complete();
}

int encode(const ZarpleOptions& options, const ZarpleStreams& streams, Console& console) {
    Source source;
    open_the_source(options, streams, source);
    EncodeSettings settings;
    settings.stored_name = the_stored_name(options);
    settings.date = the_date(options, source);
    const std::string output_name = the_output_name(options, settings.stored_name, source);

    std::vector<unsigned char> block(read_block);  // for both passes
    const ByteStats counted = count_source(source, block);
    const auto table = choose_codes(counted);
    if (!table) {
        fail(source.label,
             "cannot be mapped with every line ending in a non-blank: all 256 byte values occur, "
             "and each one that could be the escape character has a run longer than 36 or ends "
             "the file");
    }
    const bool to_standard_output = options.output == "-";
    // Put together first: once the output is kept, a lack of memory must
    // not fail the run.
    const std::string wrote = "Wrote " + shown(output_name) + "\n";
    write_mapped_text(source, counted, *table, settings, output_name,
                      to_standard_output ? streams.output : no_file, block);
    if (!to_standard_output) console.out(wrote);
    return 0;
}

}  // namespace

int run_zarple(std::span<const std::string_view> arguments, Console& console,
               ZarpleStreams streams) {
    // A lack of memory names the source once there is one; the output it
    // leaves half-written is removed on the way out, as after any failure.
    std::string subject = "zarple";
    try {
        const ParsedOptions parsed = parse_zarple_options(arguments);
        if (!parsed.options) {
            console.err("zarple: " + shown(parsed.error) + "\n" + zarple_usage());
            return 1;
        }
        if (parsed.options->help) {
            console.out(zarple_usage());
            return 0;
        }
        subject = "zarple: " + shown(source_label(*parsed.options));
        return encode(*parsed.options, streams, console);
    } catch (const ZarpleFailure& failure) {
        report_named(console, failure.subject, failure.reason);
        return 1;
    } catch (const std::bad_alloc&) {
        report_system(console, subject, ENOMEM);
        return 1;
    }
}

}  // namespace dezarple
