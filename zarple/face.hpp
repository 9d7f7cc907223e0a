#pragma once
// What the encoder's and the restore's runs of zarple share: their
// failures, the way messages show names, and where an output goes.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/display.hpp"
#include "format/failure.hpp"
#include "platform/console.hpp"
#include "platform/file_identity.hpp"
#include "platform/sys_result.hpp"
#include "platform/unique_fd.hpp"
#include "restore/placed_target.hpp"
#include "threads/thread_plan.hpp"
#include "zarple/options.hpp"
#include "zarple/progress.hpp"
#include "zarple/run.hpp"

namespace dezarple {

// The exit statuses, worst last but for the order 0 < 2 < 1.
inline constexpr int status_ok = 0;
inline constexpr int status_error = 1;
inline constexpr int status_warning = 2;
int worse(int a, int b);

// A name as a message shows it (format/display.hpp): control characters
// would act on the terminal.
std::string shown(std::string_view name);

// What ends one FILE's run early, put in words when it is met, so that the
// report of it needs no memory: "zarple: NAME: reason".
struct ZarpleFailure {
    std::string subject;  // "zarple: NAME", as the message shows it
    std::string reason;
    int status = status_error;
};

[[noreturn]] void fail(std::string_view name, std::string_view reason, int status = status_error);
[[noreturn]] void fail(std::string_view name, const SysError& error);

// A reader of standard output went away: the run ends there, quietly.
struct BrokenPipe {};

// A failure already reported, with its status.
struct Reported {
    int status = status_error;
};

// Everything one run of zarple shares across its FILEs.
struct ZarpleRun {
    const ZarpleOptions& options;
    Console& console;
    ZarpleStreams streams;
    Progress& progress;
    FileHandle directory = no_file;  // where outputs go: -C DIR, or this directory
    std::string directory_prefix;    // how messages show that: "DIR/", or empty
    ThreadPlan plan{1};              // how each job's work is shared
    MadeFiles made;                  // the files put into place so far, never replaced by a later FILE
};

// Where one FILE's output goes.
struct OutputChoice {
    enum class Kind { standard_output, in_place, placed };
    Kind kind = Kind::placed;
    FileHandle fd = no_file;            // standard output, or the device opened in place
    UniqueFd opened;                    // that device, owned
    FileHandle directory = no_file;     // placed: the directory it goes in
    UniqueFd own_directory;             // -o PATH's directory, owned
    std::optional<std::string> leaf;    // placed: -o PATH's own name
    std::string label;                  // how messages name the output, when known
};

// Follows -c, -o and -C; standard input goes to standard output unless -o
// or -C says otherwise. Refuses an output that is the source `source`
// (which `what` words: "mapped" or "read"), whatever path leads to it.
OutputChoice choose_output(ZarpleRun& run, const std::optional<FileIdentity>& source, std::string_view what,
                           bool from_standard_input);

// Refuses standard input on a terminal, unless forced: what is read there
// is typed, not mapped text or data.
void refuse_a_terminal(const ZarpleRun& run);

// How messages name the FILE a file of this run was made from.
std::string made_from(const MadeFile& made);

// Why a file of this run's making was not replaced, naming its source.
[[noreturn]] void fail_made_earlier(std::string_view output, const MadeFile& made);

// The mapping and the restore of one FILE: their status, once their
// failures are reported. Throw BrokenPipe.
int map_one(ZarpleRun& run, const std::string& file);
int restore_one(ZarpleRun& run, const std::string& file, std::vector<struct ListRow>* rows);

// Reports a failure of the core, without memory of its own: a fault of the
// input `input` at its line ("zarple: INPUT: line N: what"), or a failure
// of the output, named `output`; `stored` is the stored name, for an unsafe
// one. A warning is not reported with -q. Returns the status it gives.
int report_failure(ZarpleRun& run, const Failure& failure, std::string_view input, std::string_view output,
                   std::string_view stored = {});

}  // namespace dezarple
