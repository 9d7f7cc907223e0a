// What the mapping and the restore runs of zarple share: how failures and
// names are put in words, and where an output goes.
#include "zarple/face.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cerrno>
#include <string>

#include "format/file_stamp.hpp"
#include "format/names.hpp"
#include "platform/error_text.hpp"
#include "platform/placed_file.hpp"
#include "platform/reports.hpp"
#include "platform/source_file.hpp"

namespace dezarple {

int worse(int a, int b) {
    if (a == status_error || b == status_error) return status_error;
    return a > b ? a : b;
}

std::string_view shown_into(std::string_view name, std::span<char> into) {
    const std::size_t n = std::min(name.size(), into.size());
    for (std::size_t i = 0; i < n; ++i) {
        into[i] = is_control_character(static_cast<unsigned char>(name[i])) ? '?' : name[i];
    }
    return {into.data(), n};
}

std::string shown(std::string_view name) {
    std::string text(name.size(), '\0');
    shown_into(name, text);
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

int report_failure(ZarpleRun& run, const Failure& failure, std::string_view input, std::string_view output,
                   std::string_view stored) {
    Console& console = run.console;
    run.progress.clear();
    char line[24];
    char residual[24];
    if (is_line_fault(failure.kind)) {
        const std::string_view at = decimal(static_cast<std::int64_t>(failure.line), line);
        switch (failure.kind) {
            case FailureKind::parity_error:
                report_err(console, {"zarple: ", input, ": line ", at, ": parity error, residual ",
                                     decimal(failure.residual, residual), "\n"});
                break;
            case FailureKind::bad_escape_code:
                report_err(console, {"zarple: ", input, ": line ", at, ": bad escape code\n"});
                break;
            case FailureKind::bad_map_entry:
                report_err(console, {"zarple: ", input, ": line ", at, ": bad map entry\n"});
                break;
            case FailureKind::bad_stamp_line:
                report_err(console, {"zarple: ", input, ": line ", at, ": bad stamp line\n"});
                break;
            case FailureKind::file_name_too_long:
                report_err(console, {"zarple: ", input, ": line ", at, ": stored name longer than ",
                                     max_name_length_text, " characters\n"});
                break;
            case FailureKind::record_bytes_missing:
            case FailureKind::record_bytes_over: {
                char bytes[24];
                const auto end = std::to_chars(bytes, bytes + sizeof bytes, failure.bytes).ptr;
                const std::string_view count(bytes, static_cast<std::size_t>(end - bytes));
                report_err(console, {"zarple: ", input, ": line ", at, ": ", count,
                                     failure.kind == FailureKind::record_bytes_missing
                                         ? " bytes missing: a line was lost or the file cut short\n"
                                         : " bytes more than recorded: a line was doubled\n"});
                break;
            }
            case FailureKind::record_crc_failed:
                report_err(console, {"zarple: ", input, ": line ", at, ": whole-file check failed: lines swapped or damaged\n"});
                break;
            case FailureKind::record_stamp_failed:
                report_err(console, {"zarple: ", input, ": line ", at, ": stamp line check failed: name or date damaged\n"});
                break;
            case FailureKind::record_damaged:
                report_err(console, {"zarple: ", input, ": line ", at, ": the record in the title line is damaged\n"});
                break;
            case FailureKind::unsafe_file_name: {
                std::array<char, 160> name;
                report_err(console, {"zarple: ", input, ": line ", at, ": unsafe stored name \"",
                                     shown_into(stored, name), "\"\n"});
                break;
            }
            default:
                report_err(console, {"zarple: ", input, ": line ", at, ": unexpected end of file\n"});
                break;
        }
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
