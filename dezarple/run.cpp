#include "dezarple/run.hpp"

#include <cerrno>
#include <new>
#include <string>

#include "dezarple/input_name.hpp"
#include "dezarple/messages.hpp"
#include "dezarple/restore_report.hpp"
#include "format/byte_source.hpp"
#include "platform/cpu_count.hpp"
#include "platform/fd_source.hpp"
#include "platform/input_file.hpp"
#include "platform/reports.hpp"
#include "platform/source_file.hpp"
#include "restore/restored_file.hpp"
#include "threads/thread_plan.hpp"

namespace dezarple {


int run(std::span<const std::string_view> arguments, Console& console, std::optional<DecodeThreads> threads) {
    std::string input_name;
    try {
        console.out(messages::startup_text());
        if (arguments.size() != 1) {
            console.out(messages::usage_text);
            return 1;
        }
        if (arguments[0] == messages::help_option) {
            console.out(messages::usage_text);
            return 0;
        }
        if (arguments[0] == messages::version_option) {
            console.out(messages::version_text());
            return 0;
        }
        // The classic look-ups miss some names that are really there (the
        // base name and directory are cut, a case-blind match must be
        // unique), so the name as typed is tried after them.
        input_name = compose_input_name(arguments[0]);
        const InputLookup lookup = open_input(input_name, typed_input_names(arguments[0]));
        input_name = lookup.name;
        if (!lookup.opened) {
            if (!lookup.several.empty()) {
                console.err(input_name + ": " + messages::several_matches(lookup.several) + "\n");
            } else {
                report_system(console, input_name, lookup.opened.error().number);
            }
            return 1;
        }
        const FileHandle input_fd = lookup.opened->get();
        console.out("Opening " + input_name + "\n");
        FdSource source(input_fd);
        MappedTextReader reader(source, best_simd_level());
        RestoredFile target(identity_of(input_fd));
        const ThreadPlan plan(usable_cpus());
        if (!threads) {
            const SysResult<SourceInfo> info = source_info(input_fd);
            const bool regular = info && info->regular;
            const std::uint64_t size =
                regular && info->size > info->start ? static_cast<std::uint64_t>(info->size - info->start) : 0;
            if (!plan.writes_behind(regular ? std::optional<std::uint64_t>(size) : std::nullopt)) {
                target.write_in_line();
            }
            threads = decode_threads_for(plan, size);
        }
        // The writer behind is seldom busy; the workers and this thread are.
        plan.spin_for(1 + threads->workers);
        return restore_from(reader, input_name, target, console, *threads);
    } catch (const std::bad_alloc&) {
        // Before there is an input to name, the program is named.
        report_system(console, input_name.empty() ? "dezarple" : input_name, ENOMEM);
        return 1;
    }
}

}  // namespace dezarple
