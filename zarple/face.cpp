// What the mapping and the restore runs of zarple share: how failures and
// names are put in words, and where an output goes.
#include "zarple/face.hpp"

#include <array>
#include <charconv>
#include <cerrno>
#include <string>

#include "format/failure_text.hpp"
#include "format/file_stamp.hpp"
#include "format/display.hpp"
#include "format/names.hpp"
#include "platform/error_text.hpp"
#include "platform/placed_file.hpp"
#include "platform/reports.hpp"
#include "platform/source_file.hpp"
#include "platform/std_streams.hpp"

namespace dezarple {

int worse(int a, int b) {
    if (a == status_error || b == status_error) return status_error;
    return a > b ? a : b;
}

std::string shown(std::string_view name) {
    std::string text(name.size(), '\0');
    text.resize(shown_into(name, text).size());
    return text;
}

void fail(std::string_view name, std::string_view reason, int status) {
    throw ZarpleFailure{"zarple: " + shown(name), std::string(reason), status};
}

void refuse_a_terminal(const ZarpleRun& run) {
    if (run.options.force || !is_terminal(run.streams.input)) return;
    fail("standard input",
         run.options.mode == ZarpleMode::map
             ? "is a terminal; zarple maps no data typed there (-f maps it all the same)"
             : "is a terminal; zarple reads no mapped text typed there (-f reads it all the same)");
}

std::string made_from(const MadeFile& made) {
    return made.from == nullptr ? std::string() : shown(*made.from == "-" ? "standard input" : *made.from);
}

void fail_made_earlier(std::string_view output, const MadeFile& made) {
    fail(output, "was written from " + made_from(made) + " in this run; not replaced");
}

void fail(std::string_view name, const SysError& error) {
    std::array<char, 256> text;
    fail(name, error_text(error, text));
}

OutputChoice choose_output(ZarpleRun& run, const std::optional<FileIdentity>& source, std::string_view what,
                           bool from_standard_input) {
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
    if (options.to_stdout || (from_standard_input && !options.output && !options.directory)) {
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

int report_failure(ZarpleRun& run, const Failure& failure, std::string_view input, std::string_view output,
                   std::string_view stored) {
    Console& console = run.console;
    run.progress.clear();
    if (is_line_fault(failure.kind)) {
        FaultText words;
        report_err(console, {"zarple: ", input, ": ", describe_line_fault(failure, stored, words), "\n"});
        return status_error;
    }
    std::array<char, 256> text;
    const std::string_view why = failure.error_number != 0 ? error_text(failure.error_number, text) : failure.reason;
    switch (failure.kind) {
        case FailureKind::input_read_failed:
        case FailureKind::out_of_memory:
        case FailureKind::source_changed:
        case FailureKind::data_unmappable:
            report_err(console, {"zarple: ", input, ": ", why, "\n"});
            return status_error;
        case FailureKind::restored_file_refused:
            if (failure.error_number == EEXIST) {
                if (!run.options.quiet) {
                    report_err(console, {"zarple: ", output, ": already exists; not replaced without -f\n"});
                }
                return status_warning;
            }
            break;
        case FailureKind::stamp_not_applied:
            if (!run.options.quiet) report_err(console, {"zarple: ", output, ": restored, but not dated: ", why, "\n"});
            return status_warning;
        default:
            break;
    }
    report_err(console, {"zarple: ", output, ": ", why, "\n"});
    return status_error;
}

}  // namespace dezarple
