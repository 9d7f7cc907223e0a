#include "zarple/run.hpp"

#include <algorithm>
#include <cerrno>
#include <new>
#include <string>
#include <vector>

#include "platform/arguments.hpp"
#include "platform/cpu_count.hpp"
#include "platform/error_text.hpp"
#include "platform/placed_file.hpp"
#include "platform/reports.hpp"
#include "zarple/face.hpp"
#include "zarple/list_table.hpp"
#include "threads/thread_plan.hpp"
#include "zarple/options.hpp"

namespace dezarple {
namespace {

// Where the outputs of `file` go without -C: its own directory, held open
// while they are made, and shown in messages as the FILE shows it. None
// where it cannot be opened: an output placed there then fails.
UniqueFd use_the_directory_of(ZarpleRun& run, const std::string& file) {
    const std::size_t length = file == "-" ? 0 : directory_part_length(file);
    run.directory_prefix = file.substr(0, length);
    // A drive alone ("C:") is its current directory, which "C:." names.
    const std::string path = length == 0 ? "." : run.directory_prefix.back() == ':' ? run.directory_prefix + "." : run.directory_prefix;
    SysResult<UniqueFd> opened = open_directory(path);
    return opened ? std::move(*opened) : UniqueFd();
}

}  // namespace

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
        const unsigned processors = usable_cpus();
        ZarpleRun run{options, console, streams, progress, no_file, {},
                      ThreadPlan(options.threads == 0 ? processors : std::min(options.threads, processors)), {}};
        // Outputs go into -C DIR, else beside their FILE.
        UniqueFd directory;
        if (options.directory) {
            const std::string& path = *options.directory;
            SysResult<UniqueFd> opened = open_directory(path);
            if (!opened) fail(path, opened.error());
            directory = std::move(*opened);
            run.directory_prefix = path + (directory_part_length(path) == path.size() ? "" : "/");
        }
        std::vector<ListRow> rows;
        int status = status_ok;
        for (const std::string& file : options.files) {
            subject = "zarple: " + shown(file == "-" ? "standard input" : file);
            int one = status_error;
            try {
                UniqueFd beside;
                if (!options.directory) beside = use_the_directory_of(run, file);
                run.directory = options.directory ? directory.get() : beside.get();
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
        if (options.mode == ZarpleMode::list && !rows.empty()) console.out(list_table(rows, options.verbose));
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
